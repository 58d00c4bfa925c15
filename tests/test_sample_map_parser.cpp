// The sample-map parser: keys, ranges, the default path, odd but intended readings, malformed
// numbers, and the parse of a map file from the data folder.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <clocale>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "samplepool/sample_map_parser.h"
#include "test_factory_data.h"

namespace {

// Records the samples the parser loads; each path gets a handle and data with the loop points set.
class FakeLoader : public SampleMapLoader {
public:
    SampleHandle loadSample(const std::string& path, int32_t loopStart, int32_t loopEnd) override {
        loads.push_back({path, loopStart, loopEnd});
        data.emplace_back();
        data.back().loopStart = sampleLoopStart;
        data.back().loopEnd = sampleLoopEnd;
        return static_cast<SampleHandle>(data.size());
    }
    const SampleData* sample(SampleHandle handle) override {
        return handle >= 1 && handle <= static_cast<SampleHandle>(data.size())
                   ? &data[static_cast<size_t>(handle - 1)]
                   : nullptr;
    }
    bool shouldAbort() override { return abortAfter >= 0 && static_cast<int>(loads.size()) >= abortAfter; }

    struct Load {
        std::string path;
        int32_t loopStart, loopEnd;
    };
    std::vector<Load> loads;
    std::deque<SampleData> data;
    int32_t sampleLoopStart = -1, sampleLoopEnd = -1;
    int abortAfter = -1;
};

SampleRegionList parse(const std::string& text, FakeLoader& loader) {
    SampleRegionList regions;
    parseSampleMapText(loader, regions, text.data(), text.size(), "\\base\\");
    return regions;
}

std::string repeatText(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

SampleRegionList parse(const std::string& text) {
    FakeLoader loader;
    return parse(text, loader);
}

} // namespace

TEST(SampleMapParser, DefaultsAndTheSamplesOwnLoop) {
    FakeLoader loader;
    loader.sampleLoopStart = 400;
    loader.sampleLoopEnd = 800;
    const SampleRegionList r = parse("<region> sample=a.wav", loader);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].lowestKey, 0);
    EXPECT_EQ(r[0].highestKey, 127);
    EXPECT_EQ(r[0].lowestVelocity, 0);
    EXPECT_EQ(r[0].highestVelocity, 127);
    EXPECT_EQ(r[0].rootKey, 60.0f);
    EXPECT_EQ(r[0].loopStart, 400.0);
    EXPECT_EQ(r[0].loopEnd, 800.0);
    ASSERT_EQ(loader.loads.size(), 1u);
    EXPECT_EQ(loader.loads[0].path, "\\base\\a.wav");
    EXPECT_EQ(loader.loads[0].loopStart, -2);
    EXPECT_EQ(loader.loads[0].loopEnd, -2);
}

TEST(SampleMapParser, KeysRangesAndTuning) {
    struct Case {
        const char* text;
        int lo, hi;
        float root;
    };
    const Case cases[] = {
        {"<region>key=c5", 60, 60, 60.0f},
        {"<region>key=62 tune=50", 62, 62, 61.5f},
        {"<region>lokey=40 hikey=50", 40, 50, 40.0f},
        {"<region>hikey=50 lokey=40", 40, 50, 50.0f},
        {"<region>lokey=a4 hikey=C#5 pitch_keycenter=b4", 57, 61, 59.0f},
        {"<region>key=60 lokey=10 tune=-25", 10, 60, 60.25f},
    };
    for (const Case& c : cases) {
        const SampleRegionList r = parse(c.text);
        ASSERT_EQ(r.size(), 1u) << c.text;
        EXPECT_EQ(r[0].lowestKey, c.lo) << c.text;
        EXPECT_EQ(r[0].highestKey, c.hi) << c.text;
        EXPECT_FLOAT_EQ(r[0].rootKey, c.root) << c.text;
    }
    const SampleRegionList v = parse("<region>lovel=10 hivel=90 loop_start=1000 loop_end=2000.5");
    EXPECT_EQ(v[0].lowestVelocity, 10);
    EXPECT_EQ(v[0].highestVelocity, 90);
    EXPECT_EQ(v[0].loopStart, 2000.0);
    EXPECT_EQ(v[0].loopEnd, 4001.0);
}

TEST(SampleMapParser, SamplePathsAndTheDefaultPath) {
    FakeLoader loader;
    parse("default_path=wav\\ sub\\\n<region> sample=my piano.wav lokey=36\n"
          "<region> sample=snare.aif lokey=36\n<region>sample=x.ogg\n<region> sample=a b.Wav lokey=3\n"
          "<region> sample=Big One.WAV key=3\n",
          loader);
    ASSERT_EQ(loader.loads.size(), 5u);
    EXPECT_EQ(loader.loads[0].path, "\\base\\wav\\ sub\\my piano.wav") << "blanks belong to both values";
    EXPECT_EQ(loader.loads[1].path, "\\base\\wav\\ sub\\snare.aif");
    EXPECT_EQ(loader.loads[2].path, "\\base\\wav\\ sub\\x.ogg");
    EXPECT_EQ(loader.loads[3].path, "\\base\\wav\\ sub\\a") << "\".Wav\" is no extension: cut at the blank";
    EXPECT_EQ(loader.loads[4].path, "\\base\\wav\\ sub\\Big One.WAV");
}

TEST(SampleMapParser, PathsLongerThanAnyFileSystemTakesAreNotLoaded) {
    // A region whose path would be longer keeps its keys but loads no sample.
    FakeLoader loader;
    const std::string fits(maxSamplePathLength - std::strlen("\\base\\") - 4, 'p');
    const SampleRegionList r =
        parse("<region>key=1 sample=" + fits + ".wav\n<region>key=2 sample=" + fits + "x.wav\n", loader);
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(loader.loads.size(), 1u);
    EXPECT_EQ(loader.loads[0].path.size(), maxSamplePathLength);
    EXPECT_EQ(r[0].sample, 1);
    EXPECT_EQ(r[1].sample, 0);
    EXPECT_EQ(r[1].lowestKey, 2);
    // The default path runs to the line's end, over every region after it on the line: no sample
    // path is built for any region of the map.
    FakeLoader none;
    const SampleRegionList all = parse(
        "<region>key=3 sample=a.wav\ndefault_path=" + repeatText("<region>key=4 sample=a.wav", 200), none);
    ASSERT_EQ(all.size(), 201u);
    EXPECT_TRUE(none.loads.empty());
    EXPECT_EQ(all[200].lowestKey, 4);
}

TEST(SampleMapParser, OddButIntendedReadings) {
    // Keys of a "<group>" (and of comments) count for the region before them; searches stay inside
    // each region.
    const SampleRegionList r = parse("lokey=99 <region> sample=a.wav <group> hivel=70 // lovel=5\n"
                                     "<region> sample=b.wav\n<region> hikey=50 lokey=40\n");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].lowestKey, 0) << "text before the first region counts only for default_path";
    EXPECT_EQ(r[0].highestVelocity, 70);
    EXPECT_EQ(r[0].lowestVelocity, 5);
    EXPECT_EQ(r[1].highestVelocity, 127);
    EXPECT_EQ(r[1].lowestVelocity, 0);
    // "key=" is found at the tail of "hikey=": all three take 50, then "lokey=" overrides its own.
    EXPECT_EQ(r[2].lowestKey, 40);
    EXPECT_EQ(r[2].highestKey, 50);
    EXPECT_EQ(r[2].rootKey, 50.0f);
    EXPECT_TRUE(parse("no regions here key=5").empty());
    // The text ends at its first NUL.
    EXPECT_EQ(parse(std::string("<region>key=5\0<region>key=6", 27)).size(), 1u);
}

TEST(SampleMapParser, MalformedNumbers) {
    FakeLoader loader;
    const SampleRegionList r =
        parse("<region>lovel=abc hivel=99999999999 tune=nan loop_start=1e400 loop_end=-1e999\n"
              "<region>tune=1e300\n<region>tune=--5 pitch_keycenter=0x10\n"
              "<region>lokey=-99999999999 hikey=+12x\n",
              loader);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].lowestVelocity, 0);
    EXPECT_EQ(r[0].highestVelocity, INT32_MAX);
    EXPECT_EQ(r[0].rootKey, 60.0f) << "a non-finite tuning reads 0";
    EXPECT_EQ(loader.loads[0].loopStart, INT32_MAX) << "loop points saturate";
    EXPECT_EQ(loader.loads[0].loopEnd, INT32_MIN);
    EXPECT_EQ(r[1].rootKey, 60.0f) << "a tuning beyond the float range reads 0";
    EXPECT_EQ(r[2].rootKey, 0.0f);
    EXPECT_EQ(r[3].lowestKey, INT32_MIN);
    EXPECT_EQ(r[3].highestKey, 12);
}

TEST(SampleMapParser, ALoopPointThatIsNotANumberIsAbsent) {
    // "nan" in any spelling: no loop override reaches the pool (an override of 0 would make a
    // one-shot loop over its whole length, for every map that names the file), and the region takes
    // the sample's own loop points; a tuning that is not a number reads 0.
    FakeLoader loader;
    loader.sampleLoopStart = 10;
    loader.sampleLoopEnd = 20;
    const SampleRegionList r = parse("<region>sample=a.wav loop_end=nan\n"
                                     "<region>sample=b.wav loop_start=-nan loop_end=NAN(7)\n"
                                     "<region>sample=c.wav key=62 tune=nan loop_start=nan(x) loop_end=100\n",
                                     loader);
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(loader.loads.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_LT(loader.loads[i].loopStart, 0) << i;
        EXPECT_EQ(r[i].loopStart, 10.0) << i;
    }
    EXPECT_LT(loader.loads[0].loopEnd, 0);
    EXPECT_LT(loader.loads[1].loopEnd, 0);
    EXPECT_EQ(loader.loads[2].loopEnd, 200);
    EXPECT_EQ(r[0].loopEnd, 20.0);
    EXPECT_EQ(r[1].loopEnd, 20.0);
    EXPECT_EQ(r[2].loopEnd, 200.0);
    EXPECT_EQ(r[2].rootKey, 62.0f);
}

TEST(SampleMapParser, DecimalsReadAsTheRuntimeReadsThem) {
    // Tuning and loop points are decimals: hexadecimal, exponents and leading blanks as strtod reads
    // them; keys and velocities stay decimal integers.
    FakeLoader loader;
    const SampleRegionList r =
        parse("<region>loop_start=0x10 loop_end=1e3 tune=0x32 lovel=0x10 hivel=1e2 pitch_keycenter=0x10\n"
              "<region>loop_start=\v7.5 loop_end=.5e1x tune=-0X1p4\n",
              loader);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].loopStart, 32.0);
    EXPECT_EQ(r[0].loopEnd, 2000.0);
    EXPECT_FLOAT_EQ(r[0].rootKey, -0.5f);
    EXPECT_EQ(r[0].lowestVelocity, 0);
    EXPECT_EQ(r[0].highestVelocity, 1);
    EXPECT_EQ(loader.loads[0].loopStart, 32);
    EXPECT_EQ(r[1].loopStart, 15.0);
    EXPECT_EQ(r[1].loopEnd, 10.0);
    EXPECT_FLOAT_EQ(r[1].rootKey, 60.16f);
}

TEST(SampleMapParser, NumbersIgnoreTheProcessLocale) {
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // Where a locale with a decimal comma is installed, it is in force during the parse.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        std::setlocale(LC_NUMERIC, "de-DE"); // the Windows name
    const SampleRegionList r = parse("<region>key=60 tune=50.5");
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_FLOAT_EQ(r[0].rootKey, 59.495f);
}

TEST(SampleMapParser, NoteNumbers) {
    const std::map<std::string, int> cases = {
        {"c5", 60}, {"a4", 57}, {"60", 60}, {"db4", 0}, {"C#3", 37}, {"7", 7},  {"", 0},     {"b9", 119},
        {"c", 0},   {"cx", 0},  {"c10", 0}, {"-5", -5}, {"f#", 5},   {"G0", 7}, {" 12", 12},
    };
    for (const auto& [text, note] : cases) EXPECT_EQ(parseNoteNumber(text), note) << text;
}

TEST(SampleMapParser, AnAbortStopsBetweenRegions) {
    FakeLoader loader;
    loader.abortAfter = 2;
    const SampleRegionList r = parse("<region>key=1<region>key=2<region>key=3<region>key=4", loader);
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(loader.loads.size(), 2u);
}

TEST(SampleMapParser, MapFilesFromTheSamplesFolder) {
    ModuleFolderGuard guard;
    const std::string samples = guard.real() + "/tolvar_brume_data/samples/";
    std::filesystem::create_directories(samples + "Kit");
    FILE* f = std::fopen((samples + "Kit/kit.sfz").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = "<region> sample=kick.wav key=36\n<region> sample=snare.wav key=38\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    const std::string base = moduleFolder() + "\\tolvar_brume_data\\samples\\";

    FakeLoader loader;
    SampleRegionList regions;
    parseSampleMap(loader, regions, "Kit\\kit.sfz");
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(loader.loads[1].path, base + "Kit\\snare.wav");
    EXPECT_EQ(getSampleMapLoadProgress(), -1.0f);

    // A missing map, a folder and (where there are named pipes in the file system) a pipe all leave
    // the map without regions, at once.
    std::vector<const char*> paths = {"none.sfz", "Kit", "..\\..\\..\\..\\..\\..\\dev\\stdin"};
#ifndef _WIN32
    ASSERT_EQ(mkfifo((samples + "pipe.sfz").c_str(), 0600), 0);
    paths.push_back("pipe.sfz");
#endif
    for (const char* path : paths) {
        FakeLoader other;
        SampleRegionList none;
        parseSampleMap(other, none, path);
        EXPECT_TRUE(none.empty()) << path;
        EXPECT_EQ(getSampleMapLoadProgress(), -1.0f);
    }
}
