// The sample file reader: WAV formats and their extreme values, loop chunks, malformed and truncated
// files, files written by libsndfile (WAV and Ogg Vorbis) read back, and Ogg streams built page by
// page (chains, and a chain crafted to trap a seeking decoder).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "os/message.h"
#include "os/path.h"
#include "samplepool/sample_data.h"
#include "samplepool/sample_file.h"
#include "test_ogg_builder.h"
#include "test_ogg_forge.h"
#include "test_os_temp_dir.h"
#include "test_wav_builder.h"

namespace {

struct SampleFileTest : testing::Test {
    OsTempDir dir;
    std::string real(const std::string& name) const { return dir.real() + "/" + name; }
    std::string logical(const std::string& name) const { return dir.logical() + "\\" + name; }
    std::string write(const std::string& name, const WavBuilder& wav) const {
        EXPECT_TRUE(wav.write(real(name)));
        return logical(name);
    }
};

// Whether libsndfile can write Ogg Vorbis: the tests make their Ogg files with it. The Windows cross
// build of libsndfile has no Xiph codecs (they would need FLAC and Opus cross-built as well).
bool sndfileWritesOgg() {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int k = 0; k < count; ++k) {
        SF_FORMAT_INFO info{};
        info.format = k;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) return true;
    }
    return false;
}

// Writes interleaved floats through libsndfile.
bool writeSndfile(const std::string& path, int format, int channels, int rate, const std::vector<float>& v) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t frames = static_cast<sf_count_t>(v.size()) / channels;
    const bool ok = sf_writef_float(f, v.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

std::vector<float> sine(int frames, int channels, double cyclesPerFrame, float amplitude = 0.5f) {
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] =
                amplitude * static_cast<float>(std::sin(2 * M_PI * cyclesPerFrame * i + c));
    return v;
}

// Mono noise: a stream of it spans several pages, and its length is the last page's alone.
std::vector<float> noise(int frames) {
    std::vector<float> v(static_cast<size_t>(frames));
    uint32_t seed = 1;
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

} // namespace

TEST_F(SampleFileTest, StereoSixteenBitReadsInterleavedAndRefusesMono) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        WavBuilder::put16(bytes, static_cast<uint16_t>(i));
        WavBuilder::put16(bytes, static_cast<uint16_t>(-i));
    }
    SampleFile file(write("s.wav", WavBuilder().format(1, 2, 48000, 16).data(bytes)));
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.getChannelCount(), 2);
    EXPECT_EQ(file.getSampleRate(), 48000);
    EXPECT_EQ(file.getFrameCount(), 1000);
    EXPECT_EQ(file.getCues(), nullptr);
    std::vector<float> dest(10000, 7.0f);
    EXPECT_EQ(file.readStereo(dest.data(), 5000), 1000);
    EXPECT_FLOAT_EQ(dest[2 * 999], 999.0f / 32767.0f);
    EXPECT_FLOAT_EQ(dest[2 * 999 + 1], -999.0f / 32767.0f);
    EXPECT_EQ(dest[2000], 7.0f) << "nothing beyond the frames read";
    EXPECT_EQ(file.readMono(dest.data(), 10), 0);
    EXPECT_EQ(file.readStereo(dest.data(), 0), 0);
    // Every read starts again at the beginning of the audio.
    EXPECT_EQ(file.readStereo(dest.data(), 2), 2);
    EXPECT_FLOAT_EQ(dest[2], 1.0f / 32767.0f);
}

TEST_F(SampleFileTest, ExtremeValuesOfEveryFormat) {
    struct Case {
        int code, bits;
        std::string bytes;
        float expected;
    };
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    auto floatBytes = [&](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return le(bits, 4);
    };
    const Case cases[] = {
        {1, 8, le(255, 1), 1.0f},
        {1, 8, le(0, 1), -1.0f},
        {1, 16, le(32767, 2), 1.0f},
        {1, 16, le(0x8000, 2), static_cast<float>(-32768 * (1.0 / 32767))},
        {1, 24, le(0x7fffff, 3), 1.0f},
        {1, 24, le(0x800000, 3), static_cast<float>(-8388608 * (1.0 / 8388607))},
        {1, 24, le(0xffffff, 3), static_cast<float>(-1 * (1.0 / 8388607))},
        {1, 32, le(0x7fffffff, 4), 1.0f},
        {1, 32, le(0x80000000u, 4), static_cast<float>(-2147483648.0 / 2147483647.0)},
        {3, 32, floatBytes(0.25f), 0.25f},
        {3, 32, floatBytes(-3.5f), -3.5f},
        {3, 32, floatBytes(std::numeric_limits<float>::quiet_NaN()), 0.0f},
        {3, 32, floatBytes(-std::numeric_limits<float>::infinity()), 0.0f},
    };
    for (const Case& c : cases) {
        SampleFile file(write("x.wav", WavBuilder().format(c.code, 1, 44100, c.bits).data(c.bytes)));
        ASSERT_EQ(file.getFrameCount(), 1) << c.bits;
        float value = 99.0f;
        ASSERT_EQ(file.readMono(&value, 1), 1) << c.bits;
        EXPECT_EQ(value, c.expected) << "format " << c.code << ", " << c.bits << " bits";
    }
    EXPECT_LT(static_cast<float>(-32768 * (1.0 / 32767)), -1.0f);
}

TEST_F(SampleFileTest, UnusableFilesHaveNoFrames) {
    const std::string frames = pcm16({1, 2, 3, 4});
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string shortFormat;
    WavBuilder::put16(shortFormat, 1);
    WavBuilder::put16(shortFormat, 1);
    const Case cases[] = {
        {"float of 16 bits", WavBuilder().format(3, 1, 44100, 16).data(frames).bytes()},
        {"12-bit PCM", WavBuilder().format(1, 1, 44100, 12).data(frames).bytes()},
        {"format code 2", WavBuilder().format(2, 1, 44100, 16).data(frames).bytes()},
        {"three channels", WavBuilder().format(1, 3, 44100, 16).data(frames).bytes()},
        {"no channels", WavBuilder().format(1, 0, 44100, 16).data(frames).bytes()},
        {"rate 0", WavBuilder().format(1, 1, 0, 16).data(frames).bytes()},
        {"negative rate", WavBuilder().format(1, 1, -5, 16).data(frames).bytes()},
        {"short format chunk", WavBuilder().chunk("fmt ", shortFormat).data(frames).bytes()},
        {"no format chunk", WavBuilder().data(frames).bytes()},
        {"no data", WavBuilder().format(1, 1, 44100, 16).bytes()},
        {"not RIFF", "RIFX" + WavBuilder().format(1, 1, 44100, 16).data(frames).bytes().substr(4)},
        {"empty", ""},
        {"cue chunk broken off", WavBuilder()
                                     .format(1, 1, 44100, 16)
                                     .data(frames)
                                     .chunk("cue ", std::string("\x02\0\0\0", 4) + std::string(30, 'c'))
                                     .bytes()},
    };
    for (const Case& c : cases) {
        FILE* f = std::fopen(real("bad.wav").c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        SampleFile file(logical("bad.wav"));
        EXPECT_FALSE(file.isValid()) << c.what;
        float dest[8] = {};
        EXPECT_EQ(file.readMono(dest, 4), 0) << c.what;
    }
    SampleFile missing(logical("missing.wav"));
    EXPECT_FALSE(missing.isValid());
    SampleFile folder(dir.logical());
    EXPECT_FALSE(folder.isValid());
}

TEST_F(SampleFileTest, LoopsFromEveryChunkKind) {
    const std::string frames = pcm16(std::vector<int16_t>(1000, 5));
    {
        SampleFile file(write(
            "c.wav",
            WavBuilder().format(1, 1, 44100, 16).cues({{7, 100}, {9, 20}}).labelledText(7, 50).data(frames)));
        ASSERT_TRUE(file.isValid());
        ASSERT_EQ(file.getCueCount(), 2);
        const SampleCue* cues = file.getCues();
        EXPECT_EQ(cues[0].id, 7);
        EXPECT_EQ(cues[0].start, 100);
        EXPECT_EQ(cues[0].end, 150);
        EXPECT_EQ(cues[1].start, 20);
        EXPECT_EQ(cues[1].end, -1);
    }
    {
        // A label sets the end of the first cue of its id read before it: one read before any cue
        // sets nothing, one of an id given twice the first such cue, and of two labels of one cue the
        // later wins.
        SampleFile file(write("m.wav", WavBuilder()
                                           .format(1, 1, 44100, 16)
                                           .labelledText(5, 10)
                                           .cues({{5, 100}, {7, 200}, {5, 300}})
                                           .labelledText(5, 50)
                                           .labelledText(7, 1)
                                           .labelledText(7, 2)
                                           .labelledText(9, 3)
                                           .data(frames)));
        ASSERT_EQ(file.getCueCount(), 3);
        const SampleCue* cues = file.getCues();
        EXPECT_EQ(cues[0].end, 150);
        EXPECT_EQ(cues[1].end, 202);
        EXPECT_EQ(cues[2].end, -1);
    }
    {
        SampleFile file(
            write("s.wav", WavBuilder().format(1, 1, 44100, 16).data(frames).samplerLoops({{3, 200, 900}})));
        ASSERT_TRUE(file.isValid());
        ASSERT_EQ(file.getCueCount(), 1);
        EXPECT_EQ(file.getCues()[0].id, 3);
        EXPECT_EQ(file.getCues()[0].start, 200);
        EXPECT_EQ(file.getCues()[0].end, 900);
    }
    {
        // Other lists are walked into as if their contents were top-level chunks.
        std::string info = "INFO";
        std::string inner = WavBuilder().samplerLoops({{1, 10, 20}}).bytes().substr(12);
        SampleFile file(
            write("l.wav", WavBuilder().format(1, 1, 44100, 16).chunk("LIST", info + inner).data(frames)));
        ASSERT_EQ(file.getCueCount(), 1);
        EXPECT_EQ(file.getCues()[0].end, 20);
    }
    {
        // A forged cue count reserves nothing: the records there are kept, and the file is unusable.
        std::string cue;
        WavBuilder::put32(cue, 0xffffffffu);
        SampleFile file(write("f.wav", WavBuilder().format(1, 1, 44100, 16).data(frames).chunk("cue ", cue)));
        EXPECT_FALSE(file.isValid());
    }
}

TEST_F(SampleFileTest, TruncatedAndOversizedData) {
    // A data size beyond the file is clamped to what is there.
    SampleFile clamped(write("d.wav", WavBuilder().format(1, 1, 44100, 16).data(pcm16({1, 2, 3}), 1000000)));
    ASSERT_TRUE(clamped.isValid());
    EXPECT_EQ(clamped.getFrameCount(), 3);
    float dest[3];
    EXPECT_EQ(clamped.readMono(dest, 3), 3);
    EXPECT_FLOAT_EQ(dest[2], 3.0f / 32767.0f);

    // A chunk size that walks past the end ends the walk; what came before counts.
    SampleFile walked(write(
        "w.wav", WavBuilder().format(1, 1, 44100, 16).data(pcm16({4})).chunk("junk", "ab", 0xfffffff0)));
    EXPECT_EQ(walked.getFrameCount(), 1);

    // A file that shrinks after it was examined: the short read delivers nothing.
    const std::string name =
        write("t.wav", WavBuilder().format(1, 1, 44100, 16).data(pcm16(std::vector<int16_t>(100000, 9))));
    SampleFile file(name);
    ASSERT_EQ(file.getFrameCount(), 100000);
    std::filesystem::resize_file(real("t.wav"), 60000);
    std::vector<float> buffer(100000);
    EXPECT_EQ(file.readMono(buffer.data(), 100000), 0);
}

TEST_F(SampleFileTest, LibsndfileWavFilesReadBack) {
    struct Case {
        int format, channels;
        double tolerance;
    };
    const Case cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 1.0 / 100}, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1.0 / 30000},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 1e-6},      {SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 1e-6},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 0.0},
    };
    for (const Case& c : cases) {
        const std::vector<float> original = sine(3000, c.channels, 0.01);
        ASSERT_TRUE(writeSndfile(real("snd.wav"), c.format, c.channels, 22050, original));
        SampleFile file(logical("snd.wav"));
        ASSERT_TRUE(file.isValid()) << c.format;
        EXPECT_EQ(file.getSampleRate(), 22050);
        ASSERT_EQ(file.getFrameCount(), 3000);
        std::vector<float> read(original.size());
        const int got =
            c.channels == 1 ? file.readMono(read.data(), 3000) : file.readStereo(read.data(), 3000);
        ASSERT_EQ(got, 3000);
        double worst = 0;
        for (size_t i = 0; i < read.size(); ++i)
            worst = std::max(worst, std::fabs(double(read[i]) - original[i]));
        EXPECT_LE(worst, c.tolerance + 1e-7) << std::hex << c.format;
    }
}

TEST_F(SampleFileTest, OggVorbisReadsThroughVorbisfile) {
    if (!sndfileWritesOgg()) GTEST_SKIP() << "this libsndfile cannot write the Ogg test files";
    const std::vector<float> original = sine(20000, 2, 440.0 / 44100, 0.5f);
    ASSERT_TRUE(writeSndfile(real("tone.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, original));
    SampleFile file(logical("tone.ogg"));
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.getChannelCount(), 2);
    EXPECT_EQ(file.getSampleRate(), 44100);
    ASSERT_EQ(file.getFrameCount(), 20000);
    std::vector<float> read(original.size(), 0.0f);
    EXPECT_EQ(file.readMono(read.data(), 100), 0) << "a stereo stream is not mono";
    ASSERT_EQ(file.readStereo(read.data(), 20000), 20000);
    double error = 0, energy = 0;
    for (size_t i = 2000; i < read.size() - 2000; ++i) {
        error += (read[i] - original[i]) * (read[i] - original[i]);
        energy += original[i] * original[i];
    }
    EXPECT_LT(error / energy, 1e-3) << "lossy, but close";

    // Every read starts again at the beginning of the audio: the audio decoded when the file was
    // opened, which the first whole read takes, and the audio decoded anew for later reads agree.
    std::vector<float> all, again;
    ASSERT_EQ(file.readAll(all), 20000);
    ASSERT_EQ(file.readAll(again), 20000);
    EXPECT_EQ(all, read);
    EXPECT_EQ(again, read);
    // A vector with room for the audio keeps its storage and holds the audio alone.
    std::vector<float> roomy(50000, 7.0f);
    const float* storage = roomy.data();
    ASSERT_EQ(file.readAll(roomy), 20000);
    EXPECT_EQ(roomy, read);
    EXPECT_EQ(roomy.data(), storage);

    // Fewer frames than there are: reads stop at the count.
    std::vector<float> part(200, 5.0f);
    EXPECT_EQ(file.readStereo(part.data(), 50), 50);
    EXPECT_EQ(part[100], 5.0f);

    // A name ending in "ogg" (any case) is read as Ogg Vorbis whatever it holds.
    const std::string wavInOgg = write("sound.OGG", WavBuilder().format(1, 1, 44100, 16).data(pcm16({1, 2})));
    EXPECT_FALSE(SampleFile(wavInOgg).isValid());
    std::filesystem::copy_file(real("tone.ogg"), real("tone2.OgG"));
    EXPECT_EQ(SampleFile(logical("tone2.OgG")).getFrameCount(), 20000);
}

TEST_F(SampleFileTest, OggLengthsAreCountedNotBelieved) {
    if (!sndfileWritesOgg()) GTEST_SKIP() << "this libsndfile cannot write the Ogg test files";
    ASSERT_TRUE(writeSndfile(real("real.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, noise(30000)));
    std::string bytes;
    {
        FILE* f = std::fopen(real("real.ogg").c_str(), "rb");
        bytes = osReadAll(f);
    }
    auto writeForged = [&](const std::string& name, uint64_t granule) {
        std::string forged = bytes;
        forgeLastGranule(forged, granule);
        FILE* f = std::fopen(real(name).c_str(), "wb");
        std::fwrite(forged.data(), 1, forged.size(), f);
        std::fclose(f);
        return logical(name);
    };

    // A stream whose last page claims more than it holds: its length is the frames it decodes (its
    // last packet, no longer trimmed to the claim, whole), and a read delivers exactly those, leaving
    // the rest of the destination as it was.
    SampleFile longer(writeForged("longer.ogg", 40000));
    ASSERT_TRUE(longer.isValid());
    const int counted = longer.getFrameCount();
    EXPECT_GE(counted, 30000);
    ASSERT_LE(counted, 30000 + 2048);
    std::vector<float> read(40000, 9.0f);
    EXPECT_EQ(longer.readMono(read.data(), 40000), counted);
    EXPECT_EQ(read[static_cast<size_t>(counted)], 9.0f);

    // An absurd claim changes nothing more.
    EXPECT_EQ(SampleFile(writeForged("forged.ogg", uint64_t{1} << 50)).getFrameCount(), counted);
}

// Honest streams (real headers, every page checksummed, true lengths) of one-byte packets: a stream
// that decodes to more than its file may hold is refused whole, with a message that names the file;
// one inside both bounds reads to its end.
TEST_F(SampleFileTest, OggStreamsDecodingToMoreThanTheirFileMayHoldAreRefused) {
    struct Case {
        const char* name;
        int channels, pages, blockBits;
        bool usable;
    };
    // Blocks of 8192 samples: 4096 frames per byte-long packet, about 1950 frames per byte of the
    // file (13 pages: a 7 KB file of 13.5 million frames). Blocks of 256 samples: about 60 frames per
    // byte, refused only for their total.
    const int totalPages = static_cast<int>(maxOggFrames / (255 * test_ogg::framesPerPacket(8)));
    const Case cases[] = {
        {"dense.ogg", 2, 13, 13, false},
        {"dense mono.ogg", 1, 1, 13, false},
        {"sparse.ogg", 2, 3, 8, true},
        {"just below the total.ogg", 1, totalPages, 8, true},
        {"past the total.ogg", 1, totalPages + 1, 8, false},
    };
    os::takeShownMessages();
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        const std::string stream = test_ogg::silentStream(1, c.channels, 44100, c.pages, 255, c.blockBits);
        dir.writeFile(c.name, stream);
        const int64_t frames = (int64_t{c.pages} * 255 - 1) * test_ogg::framesPerPacket(c.blockBits);
        const int64_t bound =
            std::min<int64_t>(maxOggFrames, static_cast<int64_t>(stream.size()) * oggFramesPerFileByte);
        ASSERT_EQ(frames <= bound, c.usable) << c.name << ": the case is where it should be";
        SampleFile file(logical(c.name));
        EXPECT_EQ(file.isValid(), c.usable) << c.name;
        EXPECT_EQ(file.getFrameCount(), c.usable ? frames : 0) << c.name;
        std::vector<float> all;
        EXPECT_EQ(file.readAll(all), c.usable ? frames : 0) << c.name;
        EXPECT_EQ(all.size(), static_cast<size_t>(c.usable ? frames * c.channels : 0)) << c.name;
        const std::vector<std::string> shown = os::takeShownMessages();
        if (c.usable) {
            EXPECT_TRUE(shown.empty()) << c.name;
        } else {
            ASSERT_EQ(shown.size(), 1u) << c.name;
            EXPECT_NE(shown[0].find(os::displayPath(logical(c.name))), std::string::npos) << shown[0];
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(SampleFileTest, AForgedOggLengthCostsNoMemoryForTheClaim) {
    if (!sndfileWritesOgg()) GTEST_SKIP() << "this libsndfile cannot write the Ogg test files";
    ASSERT_TRUE(writeSndfile(real("honest.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, noise(20000)));
    std::string bytes;
    {
        FILE* f = std::fopen(real("honest.ogg").c_str(), "rb");
        bytes = osReadAll(f);
    }
    forgeLastGranule(bytes, uint64_t{1} << 40);
    {
        FILE* f = std::fopen(real("forged.ogg").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // The whole read holds what the stream delivers, exactly, whatever it claims.
    SampleFile honest(logical("honest.ogg"));
    std::vector<float> all;
    ASSERT_EQ(honest.readAll(all), 20000);
    EXPECT_EQ(all.capacity(), 20000u);
    SampleFile forged(logical("forged.ogg"));
    // Without the true length the last packet is no longer trimmed: a few more frames arrive.
    std::vector<float> delivered;
    const int frames = forged.readAll(delivered);
    ASSERT_GE(frames, 20000);
    ASSERT_LE(frames, 20000 + 2048);
    EXPECT_EQ(forged.getFrameCount(), frames);
    EXPECT_EQ(delivered.size(), static_cast<size_t>(frames));
    EXPECT_EQ(delivered.capacity(), delivered.size());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), delivered.begin()));

    // The sample data built from it are sized by the audio there is.
    SampleData sample;
    sample.path = logical("forged.ogg");
    sample.load(-1, 0);
    EXPECT_EQ(sample.levels[0].size(), 2 * static_cast<size_t>(frames) + 128);
    EXPECT_EQ(sample.loopEnd, 2 * frames);
}

namespace {

// Runs work on a thread of its own and answers whether it returned within the limit, so that a reader
// that never returns fails its test instead of hanging the suite (the thread is then left behind; it
// holds all it uses). notStarted: the platform could not start a thread, which says nothing of the
// reader.
enum class Returned { yes, no, notStarted };
template <typename Work> Returned returnsWithin(std::chrono::seconds limit, Work work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    for (int attempt = 1;; ++attempt) {
        try {
            std::thread([done, work]() mutable {
                work();
                done->set_value();
            }).detach();
            break;
        } catch (const std::system_error&) {
            if (attempt == 5) return Returned::notStarted;
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
        }
    }
    return returned.wait_for(limit) == std::future_status::ready ? Returned::yes : Returned::no;
}

// What the reader made of a file, gathered on the worker thread.
struct OggReading {
    bool valid = false;
    int channels = 0, rate = 0, frames = 0, readAll = 0, readMono = 0, readStereo = 0;
};

OggReading readOgg(const std::string& path) {
    OggReading r;
    SampleFile file(path);
    r.valid = file.isValid();
    r.channels = file.getChannelCount();
    r.rate = file.getSampleRate();
    r.frames = file.getFrameCount();
    std::vector<float> all;
    r.readAll = file.readAll(all);
    std::vector<float> dest(2 * static_cast<size_t>(r.frames) + 2);
    r.readMono = file.readMono(dest.data(), r.frames + 1);
    r.readStereo = file.readStereo(dest.data(), r.frames + 1);
    return r;
}

} // namespace

// A chain whose second link hides inside a page of the first: a seeking decoder finds the hidden
// link when it bisects the file for the links' lengths, then looks back for the link's last page,
// never sees it (the page around it is taken whole), and walks back to the start of the file, where
// vorbisfile 1.3.7 loops for ever without reading or seeking. Read through from start to end, the
// file is the first link: its headers, one packet (the page holding the hidden link's header pages
// past the middle of the file), eight more packets, then bytes that are no page and a stream that is
// no Vorbis, where the audio ends.
TEST_F(SampleFileTest, AChainCraftedToTrapASeekingDecoderReadsInBoundedTime) {
    using namespace test_ogg;
    OggPages first(0xA), hidden(0xC), other(0xD);
    std::string file = first.headers(1, 44100);
    std::string packet(64000, '\0');
    const std::string hiddenHeaders = hidden.headers(1, 44100);
    packet.replace(40000, hiddenHeaders.size(), hiddenHeaders);
    file += first.page({packet}, 0);
    file += first.page(std::vector<std::string>(8, std::string(1, '\0')), 8 * framesPerPacket());
    file += std::string(2000, 'x');
    file += other.page({std::string(1, '\0')}, 0);
    dir.writeFile("trap.ogg", file);

    auto reading = std::make_shared<OggReading>();
    const std::string path = logical("trap.ogg");
    const Returned returned =
        returnsWithin(std::chrono::seconds(30), [reading, path] { *reading = readOgg(path); });
    if (returned == Returned::notStarted) GTEST_SKIP() << "no thread could be started for the reader";
    ASSERT_EQ(returned, Returned::yes) << "the reader did not return";
    EXPECT_TRUE(reading->valid);
    EXPECT_EQ(reading->channels, 1);
    EXPECT_EQ(reading->frames, 8 * framesPerPacket());
    EXPECT_EQ(reading->readAll, reading->frames);
    EXPECT_EQ(reading->readMono, reading->frames);
}

// A chain is read link after link, at the first link's rate; a read stops at a link with fewer
// channels than the first has, and the length counts what a read delivers.
TEST_F(SampleFileTest, OggChainsReadLinkAfterLink) {
    using test_ogg::silentStream;
    const int64_t packet = test_ogg::framesPerPacket();
    struct Case {
        const char* what;
        std::string bytes;
        int channels, rate;
        int64_t frames;
    };
    const Case cases[] = {
        {"mono, mono", silentStream(1, 1, 44100, 3, 10) + silentStream(2, 1, 44100, 2, 5), 1, 44100,
         (29 + 9) * packet},
        // A first link of a single page of audio (which vorbisfile's seeking reader skipped).
        {"one page, then another link", silentStream(1, 1, 44100, 1, 10) + silentStream(2, 1, 44100, 2, 5), 1,
         44100, (9 + 9) * packet},
        {"mono, stereo", silentStream(1, 1, 44100, 2, 10) + silentStream(2, 2, 44100, 2, 5), 1, 44100,
         (19 + 9) * packet},
        {"stereo, mono, stereo",
         silentStream(1, 2, 44100, 2, 10) + silentStream(2, 1, 44100, 2, 5) + silentStream(3, 2, 44100, 1, 8),
         2, 44100, 19 * packet},
        {"stereo at two rates", silentStream(1, 2, 48000, 2, 10) + silentStream(2, 2, 22050, 3, 4), 2, 48000,
         (19 + 11) * packet},
        {"three channels, stereo", silentStream(1, 3, 44100, 2, 10) + silentStream(2, 2, 44100, 1, 5), 3,
         44100, 19 * packet},
    };
    for (const Case& c : cases) {
        dir.writeFile("chain.ogg", c.bytes);
        const OggReading r = readOgg(logical("chain.ogg"));
        EXPECT_TRUE(r.valid) << c.what;
        EXPECT_EQ(r.channels, c.channels) << c.what;
        EXPECT_EQ(r.rate, c.rate) << c.what;
        EXPECT_EQ(r.frames, c.frames) << c.what;
        const bool readable = c.channels <= 2;
        EXPECT_EQ(r.readAll, readable ? c.frames : 0) << c.what;
        EXPECT_EQ(r.readMono, c.channels == 1 ? c.frames : 0) << c.what;
        EXPECT_EQ(r.readStereo, c.channels == 2 ? c.frames : 0) << c.what;
    }
}
