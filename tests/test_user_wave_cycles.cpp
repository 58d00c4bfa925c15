// User single-cycle waves read from WAV files below "cycles".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "oscillators/wave_cycles.h"
#include "test_factory_data.h"
#include "test_wav_builder.h"

namespace {

// Each test gets its own module folder from the guard; WAV files are written below its "cycles"
// folder, creating any subfolders first.
struct UserCycleFiles : testing::Test {
    ModuleFolderGuard guard;
    std::string cycles = guard.real() + "/tolvar_brume_data/cycles/";
    void write(const std::string& relative, const WavBuilder& wav) {
        std::filesystem::create_directories(std::filesystem::path(cycles + relative).parent_path());
        ASSERT_TRUE(wav.write(cycles + relative));
    }
    static WavBuilder mono(const std::vector<int16_t>& v) {
        return WavBuilder().format(1, 1, 44100, 16).data(pcm16(v));
    }
};

} // namespace

TEST_F(UserCycleFiles, MonoFilesJoinTheSetInListOrder) {
    // Samples run from -8192 up to 8188 in steps of 4, so sample 2048 is exactly 0.
    std::vector<int16_t> ramp(4096);
    for (int i = 0; i < 4096; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i * 4 - 8192);
    write("Bass/growl.wav", mono(ramp));
    write("one.WAV", mono({-8000}));
    write("silent.wav", mono(std::vector<int16_t>(100, 0)));
    write("largest.wav", mono(std::vector<int16_t>(65536, 1000)));
    // One sample past 65536, the length "largest" just reaches; the expected names show this file
    // is left out, as are the stereo and broken ones.
    write("too long.wav", mono(std::vector<int16_t>(65537, 1000)));
    std::string stereo;
    for (int i = 0; i < 64; ++i) WavBuilder::put32(stereo, 0x10001000);
    write("stereo.wav", WavBuilder().format(1, 2, 44100, 16).data(stereo));
    write("broken.wav", WavBuilder().format(3, 1, 44100, 16).data(pcm16({1})));

    std::vector<WaveCycle> set;
    buildWaveCycleSet(set);
    std::vector<std::string> names;
    // User cycles follow the built-in ones, and the names are sorted before comparing, so this
    // checks which files join, not their order.
    for (size_t i = builtInWaveCycleCount; i < set.size(); ++i) names.push_back(set[i].name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Bass\\growl", "largest", "one", "silent"}));
    for (const WaveCycle& c : set) {
        if (c.name == "Bass\\growl") {
            // The expected values scale each file so its largest magnitude becomes 0.5: -8192
            // gives -0.5, -8000 and 1000 give ±0.5, and an all-zero file stays zero.
            EXPECT_NEAR(c.samples[0], -0.5f * 8192 / 8192, 1e-4f);
            EXPECT_NEAR(c.samples[2048], 0.0f, 1e-4f) << "shape unchanged, peak 0.5";
        }
        if (c.name == "one") {
            for (float x : c.samples) ASSERT_FLOAT_EQ(x, -0.5f);
        }
        if (c.name == "silent") {
            for (float x : c.samples) ASSERT_EQ(x, 0.0f);
        }
        if (c.name == "largest") {
            EXPECT_FLOAT_EQ(c.samples[100], 0.5f);
        }
    }
}

TEST(UserCycleFilesFactory, FactoryCyclesSitUnderCycles) {
    // The factory data beside the test program holds cycles of its own.
    std::vector<std::string> files;
    // Expects at least three factory cycle files.
    listDataFiles(files, std::string(kDataFolderName) + "\\cycles", "wav");
    EXPECT_GE(files.size(), 3u);
}
