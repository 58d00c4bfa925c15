// make_fuzz_seeds: writes the seed inputs of the fuzz targets that the chunk writer and the host
// script can make.
//
//   make_fuzz_seeds SEED_FOLDER
//
// SEED_FOLDER/chunk: program chunks of every version the reader takes (the current one from the
// writer, at defaults and with every parameter moved; the older hash and text versions; the oldest
// with routing entries; one with a dictionary naming an option that no longer exists), and a
// preset file with bytes before its chunk.
// SEED_FOLDER/host: host scripts (host_script.h) that play notes, move parameters, change the
// rate and load chunks.
// SEED_FOLDER/ogg: short Ogg Vorbis files written through libsndfile (mono and stereo at a few rates,
// one of several pages, three channels, and a chained stream whose second link has another channel
// count); the Ogg reader's target decodes these many times faster than the factory samples.
// SEED_FOLDER/wav: a short looped WAV written as the factory's looped samples are (a cue point, its
// labelled-text length and a sampler loop), for the same reason.
#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "core/program_chunk.h"
#include "engine/synth_engine.h"
#include "factory_samples.h"
#include "host_script.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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

// The tone as an Ogg Vorbis file; its bytes (empty when it cannot be written).
Bytes writeOgg(const fs::path& path, int channels, int rate, int frames) {
    if (!writeWithSndfile(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, channels, tone(channels, rate, frames),
                          -1.0, rate))
        return {};
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Ogg seeds; false when libsndfile cannot write Ogg Vorbis.
bool writeOggSeeds(const fs::path& dir) {
    const Bytes mono = writeOgg(dir / "tone_mono_44100.ogg", 1, 44100, 1500);
    const Bytes stereo = writeOgg(dir / "tone_stereo_48000.ogg", 2, 48000, 1500);
    Bytes chained = mono;
    chained.insert(chained.end(), stereo.begin(), stereo.end());
    write(dir / "chained_mono_stereo.ogg", chained);
    return !mono.empty() && !stereo.empty() && !writeOgg(dir / "tone_mono_8000.ogg", 1, 8000, 400).empty() &&
           !writeOgg(dir / "tone_stereo_pages.ogg", 2, 44100, 44100).empty() &&
           !writeOgg(dir / "tone_3_channels.ogg", 3, 22050, 300).empty();
}

// The host script seeds.
void writeScripts(const fs::path& dir, const Bytes& chunk) {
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
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds SEED_FOLDER\n");
        return 2;
    }
    const fs::path root(argv[1]);
    fs::create_directories(root / "chunk");
    fs::create_directories(root / "host");
    fs::create_directories(root / "ogg");
    fs::create_directories(root / "wav");
    auto engine = std::make_unique<SynthEngine>();
    const Bytes defaults = chunk::writeProgram(*engine->registry, "Defaults");
    writeChunks(root / "chunk", *engine->registry);
    writeScripts(root / "host", defaults);
    if (!writeOggSeeds(root / "ogg")) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write the Ogg seeds\n");
        return 1;
    }
    if (!writeLoopedWav(root / "wav" / "looped.wav", tone(1, 44100, 600), 100, 500)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write the WAV seed\n");
        return 1;
    }
    return 0;
}
