// make_fuzz_seeds: writes the seed inputs of the fuzz targets that the chunk writer, the host script and
// our own encoders can make, and a small sample map of every sample format into the fuzz build's data
// folder.
//
//   make_fuzz_seeds SEED_FOLDER DATA_FOLDER
//
// DATA_FOLDER/samples/Fuzz Tones: short samples in every format the sample reader takes (WAV of 8, 16,
// 24 and 32 bits and of floats, mono and stereo, one looped by its cue point and sampler loop; Ogg
// Vorbis mono and stereo), a few files no reader takes (text, a WAV named .ogg, an Ogg named .wav, a
// folder named .wav), and "fuzz tones.sfz", which lays the good ones over keys and velocities. The
// fuzz build's plug-ins offer it as a map of their own; the sample-map target plays its files.
// SEED_FOLDER/chunk: program chunks of every version the reader takes (the current one from the
// writer, at defaults and with every parameter moved; the older hash and text versions; the oldest
// with routing entries; one with a dictionary naming an option that no longer exists), and a
// preset file with bytes before its chunk.
// SEED_FOLDER/host: host scripts (host_script.h) that play notes, move parameters, change the rate, load
// chunks, load a program of the sample player and play it, and open the editor, whose preset browser
// loads a factory sample program on a MIDI program change.
// SEED_FOLDER/ogg: short Ogg Vorbis files of one or two audio packets a page (mono and stereo at a few
// rates, three channels, and a chained stream whose second link has another channel count): most of
// their pages hold audio, so that most page mutations reach the decoder past the headers.
// SEED_FOLDER/wav: the WAV files of "Fuzz Tones" (every sample format, the looped one included).
// SEED_FOLDER/sfz: maps over the files of "Fuzz Tones": that map, one that takes more sample slots
// than there are, one that names missing files until the slots run out and then a real one, one of
// hostile paths and one of extreme numbers.
// SEED_FOLDER/arp: an arpeggiator script that runs every operation.
#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "core/program_chunk.h"
#include "engine/synth_engine.h"
#include "factory_samples.h"
#include "host_script.h"
#include "os/path.h"
#include "samplepool/sample_file.h"
#include "samplepool/sample_map_parser.h"
#include "samplepool/sample_pool.h"
#include "set_parameter.h"
#include "vst2/aeffect.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Writes the bytes to the file; false when it cannot be written.
bool write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return out.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size())) &&
           out.flush();
}
void word(Bytes& out, uint32_t value) {
    uint8_t w[4];
    chunk::writeBigEndian32(w, value);
    out.insert(out.end(), w, w + 4);
}
void text(Bytes& out, const std::string& t) {
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
}
Bytes header(const char* version) {
    const std::string h = std::string("Quorvandelis####Brume###") + version + "Program#########";
    return Bytes(h.begin(), h.end());
}
template <typename T> void put(Bytes& out, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// The chunk seeds.
void writeChunks(const fs::path& dir, ParameterRegistry& registry) {
    write(dir / "defaults.bin", chunk::writeProgram(registry, "Defaults"));
    for (size_t i = 0; i < registry.parameters.size(); ++i) {
        const double x = 0.3 + 0.6180339887 * static_cast<double>(i);
        registry.parameters[i]->setNormalized(static_cast<float>(x - std::floor(x)));
    }
    const Bytes moved = chunk::writeProgram(registry, "Every parameter moved");
    write(dir / "moved.bin", moved);

    // A preset file: other bytes, then the chunk.
    Bytes file = {'b', 'r', 'z', 0, 1, 2, 'Q', 'u', 'o'};
    file.insert(file.end(), moved.begin(), moved.end());
    write(dir / "preset_file.brz", file);

    // Version "20080723": hashes, a 24-byte name.
    Bytes older = header("20080723");
    for (int i = 0; i < 12; ++i) word(older, registry.parameters[static_cast<size_t>(i)]->idCrc);
    word(older, 0);
    older.resize(older.size() + 24, 'n');
    for (int i = 0; i < 12; ++i) word(older, registry.parameters[static_cast<size_t>(i)]->getStoredValue());
    write(dir / "v20080723.bin", older);

    // Version "20071202": IDs and long names as texts.
    Bytes texts = header("20071202");
    for (int i = 0; i < 12; ++i) {
        const Parameter* p = registry.parameters[static_cast<size_t>(i)];
        text(texts, i % 2 ? p->id() : p->name());
    }
    text(texts, "");
    texts.resize(texts.size() + 24, 't');
    for (int i = 0; i < 12; ++i) word(texts, registry.parameters[static_cast<size_t>(i)]->getStoredValue());
    write(dir / "v20071202.bin", texts);

    // The oldest version with routing entries, two records and a dictionary behind them.
    Bytes oldest = header("########");
    const char* ids[] = {"Osc 0 Detune", "Mod Matrix O0-PITCH += LFO1", "Mod Matrix O1-AMP += EG0",
                         "Mod Matrix F0-FREQ += CC100", registry.parameters[0]->id()};
    for (const char* id : ids) text(oldest, id);
    text(oldest, "");
    for (int record = 0; record < 2; ++record) {
        oldest.resize(oldest.size() + 24, 'o');
        for (float v : {0.1f, 0.5f, -0.25f, 3.0f, 0.75f}) word(oldest, floatToBits(v));
    }
    text(oldest, "CRC-Dictionary");
    word(oldest, 5);
    text(oldest, "Gone");
    write(dir / "oldest.bin", oldest);

    // A current chunk naming an option that no longer exists, explained by its dictionary.
    Bytes missing = header("20080818");
    const Parameter* options = registry.parameters[0];
    for (const Parameter* p : registry.parameters)
        if (p->hasOptions() && !p->isPermutation) {
            options = p;
            break;
        }
    word(missing, options->idCrc);
    word(missing, 0);
    missing.resize(missing.size() + 64, 0);
    word(missing, 0x7C2B5E8Du);
    text(missing, "CRC-Dictionary");
    word(missing, 8);
    text(missing, "Vanish");
    missing.push_back(0);
    write(dir / "missing_option.bin", missing);
}

// A decaying tone of frames frames, interleaved; channel c sounds at (c + 1) * 440 Hz.
std::vector<float> tone(int channels, int rate, int frames) {
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] = static_cast<float>(
                0.5 * std::sin(6.283185307 * 440.0 * (c + 1) * i / rate) * std::exp(-3.0 * i / frames));
    return v;
}

// The tone with a click every 40 ms, so that the encoder mixes short blocks among the long ones.
std::vector<float> clickingTone(int channels, int rate, int frames) {
    std::vector<float> v = tone(channels, rate, frames);
    for (int at = rate / 50; at < frames; at += rate / 25)
        for (int c = 0; c < channels; ++c) v[static_cast<size_t>(at * channels + c)] = c % 2 ? -0.9f : 0.9f;
    return v;
}

// Encodes interleaved samples as an Ogg Vorbis stream of the given serial number, flushing a page after
// every packetsPerPage audio packets (an encoder that fills its pages to about 4 KB makes a short file
// of three pages, two of them headers). Empty when the encoder refuses the format.
Bytes encodeOgg(int channels, int rate, const std::vector<float>& samples, int packetsPerPage, int serial) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.3f) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "make_fuzz_seeds");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    Bytes out;
    ogg_page page;
    auto append = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, commentHeader, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codebooks);
    while (ogg_stream_flush(&stream, &page) != 0) append();

    const int frames = static_cast<int>(samples.size()) / channels;
    int packets = 0;
    for (int at = 0;;) {
        const int n = std::min(1024, frames - at);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[static_cast<size_t>((at + i) * channels + c)];
        }
        vorbis_analysis_wrote(&dsp, std::max(n, 0)); // 0: the end of the stream
        at += std::max(n, 0);
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                if (++packets % packetsPerPage == 0 || packet.e_o_s)
                    while (ogg_stream_flush(&stream, &page) != 0) append();
            }
        }
        if (n <= 0) break;
    }
    while (ogg_stream_flush(&stream, &page) != 0) append();
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// Whether the sample reader takes the file with that many channels and frames: a seed it refuses would
// never reach the conversion it is there for.
bool readsBack(const fs::path& path, int channels, int frames) {
    SampleFile file(os::toLogicalPath(path.string()));
    if (file.getChannelCount() == channels && file.getFrameCount() == frames) return true;
    std::fprintf(stderr, "make_fuzz_seeds: '%s' reads as %d channels of %d frames\n", path.string().c_str(),
                 file.getChannelCount(), file.getFrameCount());
    return false;
}

// An Ogg Vorbis file of the clicking tone, a page for every packetsPerPage audio packets; its bytes (empty
// when it cannot be written). Channels beyond two are written but not read back (the reader refuses them).
Bytes writeOgg(const fs::path& path, int channels, int rate, int frames, int packetsPerPage, int serial) {
    const Bytes bytes =
        encodeOgg(channels, rate, clickingTone(channels, rate, frames), packetsPerPage, serial);
    if (bytes.empty() || !write(path, bytes) || (channels <= 2 && !readsBack(path, channels, frames)))
        return {};
    return bytes;
}

// The Ogg seeds; false when one cannot be written.
bool writeOggSeeds(const fs::path& dir) {
    const Bytes mono = writeOgg(dir / "tone_mono_44100.ogg", 1, 44100, 6000, 1, 1);
    const Bytes stereo = writeOgg(dir / "tone_stereo_48000.ogg", 2, 48000, 6000, 1, 2);
    Bytes chained = mono;
    chained.insert(chained.end(), stereo.begin(), stereo.end());
    return !mono.empty() && !stereo.empty() && write(dir / "chained_mono_stereo.ogg", chained) &&
           !writeOgg(dir / "tone_mono_8000.ogg", 1, 8000, 4000, 1, 3).empty() &&
           !writeOgg(dir / "tone_stereo_pages.ogg", 2, 22050, 11025, 2, 4).empty() &&
           !writeOgg(dir / "tone_3_channels.ogg", 3, 22050, 3000, 1, 5).empty();
}

// "Fuzz Tones": its samples (each format once) and its map, in folder. The map's regions cover every key
// and velocity, two of them looped by the map, one by its file.
bool writeFuzzTones(const fs::path& folder) {
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / "folder.wav");
    struct Wav {
        const char* name;
        int format, channels, rate, frames;
    };
    const Wav wavs[] = {
        {"stereo 16.wav", SF_FORMAT_PCM_16, 2, 48000, 2400},
        {"mono u8.wav", SF_FORMAT_PCM_U8, 1, 22050, 1200},
        {"stereo float.wav", SF_FORMAT_FLOAT, 2, 44100, 1500},
        {"stereo 24.wav", SF_FORMAT_PCM_24, 2, 96000, 3000},
        {"mono 32.wav", SF_FORMAT_PCM_32, 1, 8000, 600},
        {"sub/deep.wav", SF_FORMAT_PCM_16, 1, 32000, 900},
    };
    for (const Wav& w : wavs)
        if (!writeWithSndfile(folder / w.name, SF_FORMAT_WAV | w.format, w.channels,
                              tone(w.channels, w.rate, w.frames), -1.0, w.rate) ||
            !readsBack(folder / w.name, w.channels, w.frames))
            return false;
    if (!writeLoopedWav(folder / "looped.wav", tone(1, 44100, 600), 100, 500) ||
        !readsBack(folder / "looped.wav", 1, 600))
        return false;
    const Bytes mono = writeOgg(folder / "mono.ogg", 1, 22050, 5000, 1, 11);
    const Bytes stereo = writeOgg(folder / "stereo.ogg", 2, 44100, 4000, 1, 12);
    std::ifstream wav(folder / "stereo 16.wav", std::ios::binary);
    const Bytes wavBytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    const std::string text = "RIFF, but a text\n";
    if (mono.empty() || stereo.empty() || !write(folder / "ogg named.wav", mono) ||
        !write(folder / "wav named.ogg", wavBytes) ||
        !write(folder / "text.wav", Bytes(text.begin(), text.end())))
        return false;
    const std::string map =
        "// Fuzz Tones: every sample format the reader takes, over keys and velocities.\n"
        "<region> sample=stereo 16.wav lokey=0 hikey=23 pitch_keycenter=12 loop_start=200 "
        "loop_end=2000\n"
        "<region> sample=mono u8.wav lokey=24 hikey=47 pitch_keycenter=c3 tune=-30\n"
        "<region> sample=stereo float.wav lokey=48 hikey=71 lovel=0 hivel=63\n"
        "<region> sample=stereo.ogg lokey=48 hikey=71 lovel=64 hivel=127 pitch_keycenter=a4\n"
        "<region> sample=stereo 24.wav lokey=72 hikey=95 pitch_keycenter=84 loop_start=100 "
        "loop_end=2900\n"
        "<region> sample=mono 32.wav lokey=96 hikey=127 pitch_keycenter=108 tune=12.5\n"
        "<region> sample=mono.ogg lokey=0 hikey=127 lovel=0 hivel=40 pitch_keycenter=69\n"
        "<region> sample=looped.wav key=60\n";
    return write(folder / "fuzz tones.sfz", Bytes(map.begin(), map.end()));
}

// The sample-map seeds, over the files of "Fuzz Tones" (the sample-map target plays them from a copy).
bool writeMapSeeds(const fs::path& dir, const fs::path& tones) {
    std::error_code error;
    fs::copy_file(tones / "fuzz tones.sfz", dir / "fuzz tones.sfz", fs::copy_options::overwrite_existing,
                  error);
    if (error) return false;
    // More sample slots than the pool has: one file under as many spellings (each a path of its own), then
    // another file.
    std::string full;
    for (int k = 0; k < sampleSlotCount + 8; ++k) {
        full += "<region> sample=";
        for (int bit = 0; bit < 10; ++bit) full += (k >> bit) & 1 ? ".\\\\" : ".\\";
        full += "looped.wav key=" + std::to_string(k % 128) + "\n";
    }
    full += "<region> sample=stereo 16.wav\n";
    // Missing files until the slots run out, then a real one.
    std::string missing;
    for (int k = 0; k < sampleSlotCount + 8; ++k)
        missing += "<region> sample=missing " + std::to_string(k) + ".wav\n";
    missing += "<region> sample=stereo 16.wav\n";
    // Paths that lead out of the map's folder, name no file, a folder, a file of another kind, or are too
    // long to be a path.
    const std::string hostile =
        "default_path=sub\\\n"
        "<region> sample=deep.wav key=60\n"
        "<region> sample=..\\LOOPED.WAV key=61\n"
        "<region> sample=..\\text.wav key=62\n"
        "<region> sample=..\\wav named.ogg key=63\n"
        "<region> sample=..\\ogg named.wav key=64\n"
        "<region> sample=..\\folder.wav key=65\n"
        "<region> sample=..\\fuzz tones.sfz key=66\n"
        "<region> sample=..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\dev\\zero.wav key=67\n"
        "<region> sample=C:\\Windows\\x.wav key=68\n"
        "<region> sample=\\\\server\\share\\x.wav key=69\n"
        "<region> sample=" +
        std::string(maxSamplePathLength, 'x') + ".wav key=70\n";
    // Numbers at and beyond their limits.
    const std::string numbers =
        "<region> sample=stereo 16.wav loop_start=-5 loop_end=1e30 tune=1e9\n"
        "<region> sample=mono u8.wav loop_start=nan loop_end=nan pitch_keycenter=-1000\n"
        "<region> sample=stereo float.wav loop_start=2000 loop_end=10 lokey=99999999999\n"
        "<region> sample=stereo.ogg loop_start=0x10 loop_end=inf tune=-inf lovel=-1 hivel=1e3\n"
        "<region> sample=mono.ogg key=c#9 tune=0.000001 loop_start=1 loop_end=2\n";
    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"full pool.sfz", full},
                                     {"missing then real.sfz", missing},
                                     {"hostile paths.sfz", hostile},
                                     {"extreme numbers.sfz", numbers}})
        if (!write(dir / name, Bytes(text.begin(), text.end()))) return false;
    return true;
}

// The arpeggiator seed: every operation in one script.
bool writeArpSeeds(const fs::path& dir) {
    const std::string script =
        "// every operation: registers, arithmetic, comparisons, walks, retune, offsets\n"
        "set $vel .8\nset $one 1\nset $two 2\nset $big 1e9\nset $neg -3\n"
        "@start\nlo $n\nhi $h\ninvalid $n @empty\non $n $vel\non $h $vel 12\nwait 1\n"
        "retune $n $h $vel\nwait $one\noff $h\noff $h 12\nup $n\ndown $h\n"
        "add $x $one\nsub $x $two\nmul $x $neg\ndiv $x $two\nmod $x $two\ndiv $y $zero\n"
        "lt $x $one @less\nle $x $one @less\n@less\neq $x $x @same\n@same\n"
        "gt $big $one @greater\n@greater\nge $one $one @atLeast\n@atLeast\n"
        "ne $one $two @differs\n@differs\nvalid $n @start\n@empty\nwait $two\ngoto @start\n";
    return write(dir / "every op.txt", Bytes(script.begin(), script.end()));
}

// The host script seeds.
void writeScripts(const fs::path& dir, const Bytes& chunk, const Bytes& sampleChunk) {
    using namespace host_script;
    auto events = [](Bytes& s, std::vector<std::array<int32_t, 4>> list) {
        s.push_back(Events);
        put<uint16_t>(s, static_cast<uint16_t>(list.size()));
        for (const auto& [frame, status, d1, d2] : list) {
            s.push_back(1); // a MIDI event, frame within the block
            put<int32_t>(s, frame);
            s.push_back(static_cast<uint8_t>(status));
            s.push_back(static_cast<uint8_t>(d1));
            s.push_back(static_cast<uint8_t>(d2));
        }
    };
    auto render = [](Bytes& s, uint16_t frames) {
        s.push_back(Render);
        put<uint16_t>(s, frames);
    };

    Bytes notes;
    events(notes, {{0, 0x90, 60, 100}, {10, 0x90, 64, 90}, {700, 0x90, 67, 80}});
    for (int i = 0; i < 4; ++i) render(notes, 512);
    events(notes, {{5, 0x80, 60, 0}, {6, 0xB0, 1, 64}, {7, 0xE0, 0, 127}, {8, 0xB0, 64, 127}});
    render(notes, 512);
    write(dir / "notes.bin", notes);

    Bytes extremes;
    events(extremes, {{0, 0x90, 48, 127}});
    const float odd[] = {NAN, INFINITY, -INFINITY, 1e30f, -1.0f, 0.5f};
    for (int i = 0; i < 40; ++i) {
        extremes.push_back(SetParameter);
        put<int32_t>(extremes, i * 13);
        put<float>(extremes, odd[i % 6]);
    }
    render(extremes, 1024);
    extremes.push_back(SampleRate);
    put<float>(extremes, 96000.0f);
    extremes.push_back(BlockSize);
    put<int32_t>(extremes, 64);
    render(extremes, 64);
    extremes.push_back(SampleRate);
    put<float>(extremes, 8000.0f);
    render(extremes, 700);
    write(dir / "extremes.bin", extremes);

    Bytes chunks;
    events(chunks, {{0, 0x90, 60, 100}});
    render(chunks, 256);
    chunks.push_back(SetChunk);
    chunks.push_back(1);
    put<uint16_t>(chunks, static_cast<uint16_t>(chunk.size()));
    chunks.insert(chunks.end(), chunk.begin(), chunk.end());
    render(chunks, 256);
    chunks.push_back(ChunkRoundTrip);
    chunks.push_back(Suspend);
    chunks.push_back(0);
    chunks.push_back(Suspend);
    chunks.push_back(1);
    render(chunks, 256);
    write(dir / "chunks.bin", chunks);

    Bytes calls;
    for (uint8_t opcode : {2, 5, 6, 7, 8, 10, 11, 12, 23, 29, 33, 34, 35, 45, 51, 56, 59, 60, 62}) {
        calls.push_back(Dispatch);
        calls.push_back(opcode);
        put<int32_t>(calls, opcode % 2 ? -1 : 1 << 30);
        put<int32_t>(calls, opcode % 3 ? 0 : INT32_MAX);
        put<float>(calls, opcode % 4 ? NAN : 48000.0f);
        for (char c : std::string("bypass\0\0", 8)) calls.push_back(static_cast<uint8_t>(c));
        render(calls, 128);
    }
    write(dir / "dispatch.bin", calls);

    auto dispatch = [](Bytes& s, uint8_t opcode) {
        s.push_back(Dispatch);
        s.push_back(opcode);
        s.resize(s.size() + 20, 0); // index, value, opt and text
    };
    // A program of the sample player loaded as a preset, then notes over the whole keyboard at low,
    // middle and high velocities (every region of "Fuzz Tones"), held, bent and released.
    Bytes samples;
    samples.push_back(SetChunk);
    samples.push_back(1);
    put<uint16_t>(samples, static_cast<uint16_t>(sampleChunk.size()));
    samples.insert(samples.end(), sampleChunk.begin(), sampleChunk.end());
    const std::vector<std::array<int32_t, 4>> keys = {
        {0, 0x90, 12, 30}, {0, 0x90, 36, 100}, {3, 0x90, 60, 127},  {5, 0x90, 64, 50},
        {7, 0x90, 84, 90}, {9, 0x90, 100, 20}, {11, 0x90, 127, 127}};
    events(samples, keys);
    for (int i = 0; i < 3; ++i) render(samples, 1024);
    events(samples, {{0, 0xE0, 0, 127}, {1, 0xB0, 1, 100}});
    render(samples, 1024);
    std::vector<std::array<int32_t, 4>> releases = keys;
    for (auto& key : releases) key[1] = 0x80;
    events(samples, releases);
    render(samples, 2048);
    write(dir / "sample_program.bin", samples);

    // The editor opened (headless) and idled, then a bank select, a category select and a program
    // change as a host sends them, which the preset browser applies at the next idle: it loads the first
    // program of the first bank, then the first program of the factory category "samples" twice (the
    // banks keep "Kelvane" first, categories are sorted: "samples" is the ninth). The first notes after
    // the load, the deprecated editor calls, and the window closed again.
    Bytes editor;
    dispatch(editor, effEditOpen);
    dispatch(editor, effEditGetRect);
    dispatch(editor, effEditIdle);
    events(editor, {{0, 0xB0, 0, 0}, {0, 0xB0, 32, 8}, {0, 0xC0, 0, 0}});
    render(editor, 64);
    dispatch(editor, effEditIdle);
    events(editor, {{0, 0x90, 60, 100}, {0, 0x90, 67, 80}});
    for (int i = 0; i < 3; ++i) render(editor, 1024);
    for (uint8_t opcode : {effEditDraw, effEditMouse, effEditKey, effEditIdle, effEditClose})
        dispatch(editor, opcode);
    render(editor, 512);
    write(dir / "editor_browser.bin", editor);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds SEED_FOLDER DATA_FOLDER\n");
        return 2;
    }
    const fs::path root(argv[1]);
    const fs::path data = fs::absolute(argv[2]);
    for (const char* folder : {"chunk", "host", "ogg", "wav", "sfz", "arp"})
        fs::create_directories(root / folder);
    const fs::path tones = data / "samples" / "Fuzz Tones";
    if (!writeFuzzTones(tones) || !writeMapSeeds(root / "sfz", tones)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write the sample map \"Fuzz Tones\" or its seeds\n");
        return 1;
    }
    for (const auto& entry : fs::directory_iterator(tones))
        if (entry.is_regular_file() && entry.path().extension() == ".wav" &&
            entry.path().filename() != "text.wav" && entry.path().filename() != "ogg named.wav")
            fs::copy_file(entry.path(), root / "wav" / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    if (!writeOggSeeds(root / "ogg")) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write the Ogg seeds\n");
        return 1;
    }
    if (!writeArpSeeds(root / "arp")) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write the arpeggiator seed\n");
        return 1;
    }

    // The engines see the data folder, so that the sample player offers "Fuzz Tones".
    os::setModuleDirectoryOverride(os::toLogicalPath(data.parent_path().string()));
    auto engine = std::make_unique<SynthEngine>();
    const Bytes defaults = chunk::writeProgram(*engine->registry, "Defaults");
    auto player = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *player->registry;
    for (const auto& [id, value] : {std::pair<const char*, const char*>{"PC", "POLY"},
                                    {"O0On", "1"},
                                    {"O0Type", "Rompler"},
                                    {"O0R-S", "Fuzz Tones\\fuzz tones.sfz"},
                                    {"O1On", "1"},
                                    {"O1Type", "Rompler"},
                                    {"O1R-S", "Fuzz Tones\\fuzz tones.sfz"},
                                    {"O1Ocs", "2"}})
        if (!setParameterById(registry, id, value)) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot set %s to %s\n", id, value);
            return 1;
        }
    const Bytes sampleProgram = chunk::writeProgram(registry, "Fuzz Tones");
    writeChunks(root / "chunk", *engine->registry);
    writeScripts(root / "host", defaults, sampleProgram);
    return 0;
}
