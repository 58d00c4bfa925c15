// What the file readers cost for hostile inputs. For each reader (preset file, script, PSD, sample map,
// WAV, Ogg) and each kind of hostile input, two inputs are read, the second eight times the size of the
// first: the number of allocations, the bytes they ask for (the copying done), the peak of memory in
// use and, for the WAV reader, whose walk allocates nothing per record, the processor time of the
// reading thread must grow no faster than the input, and the memory must stay within a constant
// times the input. Nothing may grow with what an input merely claims. (The program chunk reader has
// its own tests in test_chunk_memory.cpp.)
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../test_factory_data.h"
#include "../test_ogg_forge.h"
#include "../test_wav_builder.h"
#include "allocation_counter.h"
#include "arp/arp_assembler.h"
#include "arp/arp_ops.h"
#include "editor/psd_reader.h"
#include "os/path.h"
#include "plugin/tolvar_brume.h"
#include "samplepool/sample_data.h"
#include "samplepool/sample_file.h"
#include "samplepool/sample_map_parser.h"

namespace {

constexpr size_t kGrowth = 8; // the large input is this many times the small one

struct Cost {
    size_t count = 0;
    size_t total = 0;
    size_t peak = 0;
    double seconds = 0.0; // processor time of this thread
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Cost measure(const std::function<void()>& read) {
    alloc::reset();
    const double start = threadSeconds();
    read();
    Cost cost;
    cost.seconds = threadSeconds() - start;
    cost.count = alloc::count();
    cost.total = alloc::totalBytes();
    cost.peak = alloc::peakBytes();
    return cost;
}

// A hostile input of one kind at two sizes: make(size) answers the input, read(input) reads it.
struct Hostile {
    const char* what;
    std::function<std::string(size_t)> make;
    size_t peakPerByte; // memory allowed per input byte
};

// Reads the small and the large input of each kind (the cheaper of two runs each, against stray
// costs of the first run, less what reading costs without the input: base) and checks that the large
// one costs at most about kGrowth times as much.
void expectProportional(const char* reader, size_t smallSize, const std::vector<Hostile>& kinds,
                        const std::function<void(const std::string&)>& read, bool timed = false,
                        const Cost& base = Cost()) {
    for (const Hostile& kind : kinds) {
        const std::string small = kind.make(smallSize), large = kind.make(kGrowth * smallSize);
        auto less = [](size_t a, size_t b) { return a > b ? a - b : 0; };
        auto cheapest = [&](const std::string& input) {
            Cost best = measure([&] { read(input); });
            const Cost again = measure([&] { read(input); });
            best.count = less(std::min(best.count, again.count), base.count);
            best.total = less(std::min(best.total, again.total), base.total);
            best.peak = less(std::min(best.peak, again.peak), base.peak);
            best.seconds = std::max(0.0, std::min(best.seconds, again.seconds) - base.seconds);
            return best;
        };
        const Cost s = cheapest(small), l = cheapest(large);
        const std::string name = std::string(reader) + ", " + kind.what;
        EXPECT_LE(l.count, 2 * kGrowth * s.count + 64) << name;
        EXPECT_LE(l.total, 2 * kGrowth * s.total + (1 << 20)) << name;
        EXPECT_LE(l.peak, 2 * kGrowth * s.peak + (1 << 20)) << name;
        EXPECT_LE(l.peak, kind.peakPerByte * large.size() + (1 << 20)) << name;
        // Generous: three times the input's growth, plus a tenth of a second against a busy machine.
        if (timed) {
            EXPECT_LE(l.seconds, 3 * kGrowth * s.seconds + 0.1) << name;
        }
    }
}

std::string repeat(const std::string& unit, size_t size) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() + unit.size() <= size) text += unit;
    return text;
}

void put16be(std::string& s, uint32_t v) {
    s += static_cast<char>((v >> 8) & 0xff);
    s += static_cast<char>(v & 0xff);
}
void put32be(std::string& s, uint32_t v) {
    put16be(s, v >> 16);
    put16be(s, v);
}

// A PSD file: RGB, 8 bits, image resources padding it to about size bytes, then the layer records
// and their channel data as given.
std::string psd(size_t size, int layerCount, const std::string& records, const std::string& channelData) {
    std::string layerInfo;
    put16be(layerInfo, static_cast<uint32_t>(layerCount));
    layerInfo += records;
    if (layerInfo.size() & 1u) layerInfo += '\0';
    layerInfo += channelData;
    std::string layerAndMask;
    put32be(layerAndMask, static_cast<uint32_t>(layerInfo.size()));
    layerAndMask += layerInfo;
    put32be(layerAndMask, 0); // global layer mask
    std::string file = "8BPS";
    put16be(file, 1);
    file += std::string(6, '\0');
    put16be(file, 3);
    put32be(file, 100); // height
    put32be(file, 100); // width
    put16be(file, 8);
    put16be(file, 3);
    put32be(file, 0); // colour mode data
    const size_t fixed = file.size() + 4 + 4 + layerAndMask.size();
    const size_t padding = size > fixed ? size - fixed : 0;
    put32be(file, static_cast<uint32_t>(padding)); // image resources
    file += std::string(padding, '\0');
    put32be(file, static_cast<uint32_t>(layerAndMask.size()));
    file += layerAndMask;
    return file;
}

// One layer record of the rectangle (0, 0, height, width) with the given channel count and name.
std::string layerRecord(int32_t width, int32_t height, int channels, const std::string& name = "x") {
    std::string r;
    put32be(r, 0);
    put32be(r, 0);
    put32be(r, static_cast<uint32_t>(height));
    put32be(r, static_cast<uint32_t>(width));
    put16be(r, static_cast<uint32_t>(channels));
    r += std::string(6 * static_cast<size_t>(channels), '\0');
    r += "8BIMnorm";
    r += std::string("\xff\0\0\0", 4);
    put32be(r, static_cast<uint32_t>(8 + 1 + name.size()));
    put32be(r, 0); // mask
    put32be(r, 0); // blending ranges
    r += static_cast<char>(name.size());
    r += name;
    return r;
}

struct TempFolder {
    std::string real = makeTempFolder("brume_costs_");
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(real, ignored);
    }
    // Writes the bytes to name below the folder; answers the logical path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = std::filesystem::path(real) / name;
        std::filesystem::create_directories(path.parent_path());
        FILE* f = std::fopen(path.string().c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return os::toLogicalPath(path.string());
    }
};

// Loads a sample file into sample data, as the pool's loader does.
void loadSample(const std::string& logicalPath) {
    SampleData data;
    data.path = logicalPath;
    data.load(-1, -1);
}

} // namespace

TEST(ReaderCosts, PresetFiles) {
    // The start preset is read whole and searched for its program: bytes before the program, full
    // of near matches of the vendor field, cost their size and nothing per near match.
    ModuleFolderGuard module;
    const std::filesystem::path file = std::filesystem::path(module.real()) / kDataFolderName /
                                       os::toRealPath(tolvar_brume::kStartPresetPath);
    std::filesystem::create_directories(file.parent_path());
    const std::vector<uint8_t> program = emptyProgramChunk();
    const std::string programBytes(program.begin(), program.end());
    auto build = [&](const std::string& bytes) {
        FILE* f = std::fopen(file.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::unique_ptr<tolvar_brume> plugin(new tolvar_brume(nullptr));
    };
    build(programBytes); // the process-wide tables are made once, before anything is measured
    // What building the plug-in costs with the bare program; the file's part is what comes on top.
    Cost plain = measure([&] { build(programBytes); });
    const Cost again = measure([&] { build(programBytes); });
    plain.count = std::min(plain.count, again.count);
    plain.total = std::min(plain.total, again.total);
    plain.peak = std::min(plain.peak, again.peak);
    expectProportional(
        "preset file", 256 << 10,
        {{"near matches before the program",
          [&](size_t size) { return repeat("Quorvandelis###", size) + programBytes; }, 4},
         {"text before the program", [&](size_t size) { return std::string(size, 'x') + programBytes; }, 4}},
        [&](const std::string& input) { build(input); }, false, plain);
    // The program behind the near matches is found and loaded.
    build(repeat("Quorvandelis###", 1000) + programBytes);
    std::unique_ptr<tolvar_brume> plugin(new tolvar_brume(nullptr));
    char name[65];
    plugin->getProgramNameFull(name);
    EXPECT_STREQ(name, tolvar_brume::kStartPresetName);
}

TEST(ReaderCosts, Scripts) {
    std::vector<Op*> table;
    createOpTable(table);
    expectProportional(
        "script", 64 << 10,
        {{"labels, each defined and jumped to",
          [](size_t size) {
              std::string text;
              for (size_t i = 0; text.size() < size; ++i)
                  text += "@l" + std::to_string(i) + "\ngoto @l" + std::to_string(i) + "\n";
              return text;
          },
          64},
         {"jumps to labels never defined",
          [](size_t size) {
              std::string text;
              for (size_t i = 0; text.size() < size; ++i) text += "goto @u" + std::to_string(i) + "\n";
              return text;
          },
          64},
         {"one long line of words", [&](size_t size) { return "set $a " + repeat("1 ", size); }, 64},
         {"one long number", [&](size_t size) { return "wait " + std::string(size, '7'); }, 64},
         {"lines of blanks and comments", [&](size_t size) { return repeat(" \t\r\n// x\n", size); }, 64}},
        [&](const std::string& input) {
            ArpCode code;
            assembleArpScript(code, input, table, "hostile", nullptr);
        });
    for (Op* op : table) delete op;
}

TEST(ReaderCosts, PsdFiles) {
    // Layer pixels are allocated when the records are read, before any channel data: a record may
    // claim no more pixels than run-length data of the file's size could fill.
    auto claims = [](size_t size) {
        return psd(size, 2, layerRecord(4096, 4096, 0) + layerRecord(4096, 2048, 7), std::string("\0\7", 2));
    };
    auto manyLayers = [](size_t size) {
        const int count = static_cast<int>(std::min<size_t>(size / 50, 32767));
        std::string records;
        for (int i = 0; i < count; ++i) records += layerRecord(1, 1, 0);
        return psd(size, count, records, "");
    };
    // One channel of the longest runs (129 pixels in two bytes): an honest file's largest image.
    auto longRuns = [](size_t size) {
        const int32_t width = 129 * 64;
        const int32_t height = static_cast<int32_t>(size / (2 + 2 * 64));
        std::string data;
        put16be(data, 1);
        for (int32_t y = 0; y < height; ++y) put16be(data, 2 * 64);
        for (int32_t y = 0; y < height; ++y)
            for (int k = 0; k < 64; ++k) data += "\x80\x7f";
        return psd(size, 1, layerRecord(width, height, 1), data);
    };
    expectProportional("PSD", 16 << 10,
                       {{"large claimed layers", claims, 260},
                        {"many layers", manyLayers, 260},
                        {"long runs", longRuns, 260}},
                       [](const std::string& input) {
                           psdlite::PsdDocument document;
                           document.parse(reinterpret_cast<const uint8_t*>(input.data()), input.size());
                       });
    // The long runs are an honest file: they are read.
    psdlite::PsdDocument document;
    const std::string honest = longRuns(16 << 10);
    EXPECT_EQ(document.parse(reinterpret_cast<const uint8_t*>(honest.data()), honest.size()),
              psdlite::kPsdOk);
    ASSERT_EQ(document.layers.size(), 1u);
    EXPECT_EQ(document.layers[0].image.at(129 * 64 - 1, 0), 0x7f000000u);
}

namespace {

// Counts the samples the parser asks for; loads nothing.
class CountingLoader : public SampleMapLoader {
public:
    SampleHandle loadSample(const std::string&, int32_t, int32_t) override { return ++loads; }
    const SampleData* sample(SampleHandle) override { return &data; }
    bool shouldAbort() override { return false; }
    int32_t loads = 0;
    SampleData data;
};

} // namespace

TEST(ReaderCosts, SampleMaps) {
    expectProportional(
        "sample map", 64 << 10,
        {// The default path runs to the end of its line, regions and all: no sample path can be that
         // long, and no region may copy it.
         {"a default path holding every region",
          [](size_t size) { return "default_path=" + repeat("<region>sample=a.wav", size); }, 16},
         {"many regions", [](size_t size) { return repeat("<region>key=c4 sample=a b.wav tune=5\n", size); },
          16},
         {"long values",
          [](size_t size) {
              return "<region>sample=" + std::string(size / 2, 's') + " tune=" + std::string(size / 2, '9');
          },
          16}},
        [](const std::string& input) {
            CountingLoader loader;
            SampleRegionList regions;
            parseSampleMapText(loader, regions, input.data(), input.size(), "\\base\\");
        });
}

TEST(ReaderCosts, WavFiles) {
    TempFolder folder;
    // Half cue points, half labels that match none of them: each label looks its cue up.
    auto cuesAndLabels = [](size_t size) {
        const size_t n = size / 40;
        std::vector<std::pair<int32_t, int32_t>> points;
        for (size_t i = 0; i < n; ++i) points.emplace_back(static_cast<int32_t>(i), 10);
        std::string labels = "adtl";
        for (size_t i = 0; i < n; ++i) {
            labels += "ltxt";
            WavBuilder::put32(labels, 8);
            WavBuilder::put32(labels, static_cast<uint32_t>(n + i));
            WavBuilder::put32(labels, 5);
        }
        return WavBuilder()
            .format(1, 1, 44100, 16)
            .cues(points)
            .chunk("LIST", labels)
            .data("\1\0\2\0")
            .bytes();
    };
    // A cue count far beyond the records there are, which fill the rest of the file.
    auto forgedCount = [](size_t size) {
        std::string cue;
        WavBuilder::put32(cue, 0xffffffffu);
        cue += std::string(size, '\7');
        return WavBuilder().format(1, 1, 44100, 16).data("\1\0\2\0").chunk("cue ", cue).bytes();
    };
    auto tinyChunks = [](size_t size) {
        WavBuilder wav;
        wav.format(1, 2, 44100, 8);
        for (size_t i = 0; i < size / 8; ++i) wav.chunk("junk", "");
        return wav.data("\1\2").bytes();
    };
    auto audio = [](size_t size) {
        return WavBuilder().format(1, 1, 44100, 8).data(std::string(size, '\x90')).bytes();
    };
    const auto read = [&](const std::string& input) { loadSample(folder.write("h.wav", input)); };
    expectProportional("WAV", 256 << 10, {{"cues and labels", cuesAndLabels, 64}}, read, true);
    expectProportional("WAV", 128 << 10,
                       {{"a forged cue count", forgedCount, 64},
                        {"tiny chunks", tinyChunks, 64},
                        {"8-bit audio", audio, 64}},
                       read, true);
}

namespace {

// Mono noise of the given length as Ogg Vorbis (noise, so that the stream spans many pages).
std::string oggNoise(const TempFolder& folder, int frames) {
    std::vector<float> noise(static_cast<size_t>(frames));
    uint32_t seed = 7;
    for (float& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    const std::string path = folder.real + "/noise.ogg";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return std::string();
    sf_writef_float(f, noise.data(), frames);
    sf_close(f);
    std::string bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
    return bytes;
}

// The stream with its last page claiming a length of 2^40 frames.
std::string forgeLength(std::string file) {
    forgeLastGranule(file, uint64_t{1} << 40);
    return file;
}

} // namespace

TEST(ReaderCosts, OggFiles) {
    TempFolder folder;
    if (oggNoise(folder, 100).empty()) GTEST_SKIP() << "this libsndfile cannot write Ogg Vorbis";
    // This noise takes about a quarter to a third of a byte per frame: four frames per byte of size.
    auto honest = [&](size_t size) { return oggNoise(folder, static_cast<int>(4 * size)); };
    auto forged = [&](size_t size) { return forgeLength(honest(size)); };
    auto read = [&](const std::string& input) { loadSample(folder.write("h.ogg", input)); };
    expectProportional("Ogg", 16 << 10, {{"honest", honest, 200}, {"a forged length", forged, 200}}, read);
    // A forged length costs what the honest stream costs.
    const std::string stream = honest(128 << 10);
    const Cost plain = measure([&] { read(stream); });
    const Cost claimed = measure([&] { read(forgeLength(stream)); });
    EXPECT_LE(claimed.peak, plain.peak + plain.peak / 2 + (64 << 10));
}
