// The single-cycle waves: the built-in cycles' shapes and names, the process-wide set shared by the
// oscillator blocks, and the making of a user cycle from a file's samples (levelling, resampling,
// naming).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "oscillators/oscillator_shared.h"
#include "oscillators/wave_cycles.h"

namespace {

// Holds the set for one test.
struct WaveCycleFixture : testing::Test {
    std::unique_ptr<OscillatorShared> block = std::make_unique<OscillatorShared>();
    const std::vector<WaveCycle>& set = *waveCycleSet();
};

double phaseOf(int k) {
    return (k + 0.5) / 4096.0;
}

} // namespace

TEST_F(WaveCycleFixture, BuiltInCyclesHaveTheirNamesAndShapes) {
    const char* names[] = {"QZ\\Saw",  "QZ\\Square",  "QZ\\Tri",  "QZ\\Sin",
                           "QZ\\OSaw", "QZ\\OSquare", "QZ\\OTri", "QZ\\OSin"};
    ASSERT_GE(set.size(), 8u);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(set[n].name, names[n]);

    struct Point {
        int cycle;
        int k;
        double expected;
    };
    const double p1024 = phaseOf(1024);
    const Point points[] = {
        {0, 0, -0.5 + 1.0 / 8192},
        {0, 4095, 0.5 - 1.0 / 8192},
        {0, 2048, 1.0 / 8192},
        {1, 0, -0.5},
        {1, 2047, -0.5},
        {1, 2048, 0.5},
        {1, 4095, 0.5},
        {2, 0, -0.5 + 1.0 / 4096},    // rising from -0.5 ...
        {2, 2047, 0.5 - 1.0 / 4096},  // ... to the peak in the middle ...
        {2, 4095, -0.5 + 1.0 / 4096}, // ... and back
        {3, 1024, -0.5 * std::sin(2 * M_PI * p1024)},
        {3, 3072, 0.5 * std::sin(2 * M_PI * p1024)},
        {4, 0, (-0.5 + 1.0 / 8192) * (2 - (1 - 1.0 / 4096))},
        {4, 1024, (p1024 - 0.5) * (2 - std::fabs(2 * (p1024 - 0.5)))},
        {5, 0, -0.5 + 1.0 / 8192}, // first ramp from -0.5 up to 0 ...
        {5, 2047, -1.0 / 8192},
        {5, 2048, 0.5 - 1.0 / 8192}, // ... then from +0.5 down to 0
        {5, 4095, 1.0 / 8192},
        {6, 0, 0.5 - 2 * phaseOf(0) * phaseOf(0)},
        {6, 2896, std::fabs(1 - 2 * phaseOf(2896) * phaseOf(2896)) - 0.5}, // the low point at 1/sqrt(2)
        {6, 4095, std::fabs(1 - 2 * phaseOf(4095) * phaseOf(4095)) - 0.5},
        {7, 1024, -0.5}, // two parabolas, negative first
        {7, 3072, 0.5},
        {7, 2048, (1.0 / 4096) * (2 - 2.0 / 4096)},
    };
    for (const Point& pt : points) {
        EXPECT_NEAR(set[pt.cycle].samples[pt.k], pt.expected, 2e-6)
            << set[pt.cycle].name << " sample " << pt.k;
    }
    EXPECT_NEAR(set[6].samples[2896], -0.5, 1e-3);
    EXPECT_NEAR(set[7].samples[1024], -0.5, 1e-6);

    // Every built-in cycle stays within +-0.5 and reaches it.
    for (int n = 0; n < 8; ++n) {
        float peak = 0.0f;
        for (float x : set[n].samples) peak = std::max(peak, std::fabs(x));
        EXPECT_LE(peak, 0.5f) << set[n].name;
        EXPECT_GT(peak, 0.499f) << set[n].name;
    }
}

TEST_F(WaveCycleFixture, FormValuesSelectCyclesRoundedHalfAwayAndLimited) {
    const int last = static_cast<int>(set.size()) - 1;
    struct Case {
        float form;
        int number;
    };
    const Case cases[] = {{0.0f, 0},  {0.49f, 0}, {0.5f, 1},    {2.5f, 3},
                          {-0.4f, 0}, {-3.0f, 0}, {1e9f, last}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(waveCycleForForm(c.form), &set[c.number]) << c.form;
}

TEST(WaveCycleSet, BlocksShareOneSetThatTheLastOneFrees) {
    const int before = waveCycleRefCount();
    auto first = std::make_unique<OscillatorShared>();
    const std::vector<WaveCycle>* shared = waveCycleSet();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(waveCycleRefCount(), before + 1);
    {
        auto second = std::make_unique<OscillatorShared>();
        EXPECT_EQ(waveCycleSet(), shared);
        EXPECT_EQ(waveCycleRefCount(), before + 2);
    }
    // Destroying one holder keeps the set for the other.
    EXPECT_EQ(waveCycleSet(), shared);
    EXPECT_EQ(waveCycleRefCount(), before + 1);
    first.reset();
    EXPECT_EQ(waveCycleRefCount(), before);
    if (before == 0) {
        EXPECT_EQ(waveCycleSet(), nullptr);
    }
}

TEST(WaveCycleSet, BlocksBuiltAndDestroyedOnSeveralThreadsKeepTheCount) {
    const int before = waveCycleRefCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 20; ++i) {
                OscillatorShared block;
                ASSERT_NE(waveCycleForForm(0.0f), nullptr);
                EXPECT_EQ(waveCycleForForm(0.0f)->name, "QZ\\Saw");
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(waveCycleRefCount(), before);
}

TEST(WaveCycleSet, OptionTextListsTheBuiltInNamesWithoutUserCycles) {
    OscillatorShared block;
    if (waveCycleSet()->size() == 8u) {
        EXPECT_EQ(waveCycleOptionText(),
                  "QZ\\Saw|QZ\\Square|QZ\\Tri|QZ\\Sin|QZ\\OSaw|QZ\\OSquare|QZ\\OTri|QZ\\OSin");
    }
    EXPECT_EQ(waveCycleOptionCount(), static_cast<int>(waveCycleSet()->size()));
}

TEST(UserWaveCycle, FullCycleFileKeepsItsShapeAtPeakHalf) {
    std::vector<WaveCycle> set;
    std::vector<float> samples(4096);
    for (int i = 0; i < 4096; ++i) samples[i] = 0.2f * std::sin(2.0f * 3.14159265f * i / 4096.0f) + 0.05f;
    float peak = 0.0f;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    ASSERT_TRUE(appendUserWaveCycle(set, "Bass\\growl.wav", samples.data(), 4096));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].name, "Bass\\growl");
    for (int i = 0; i < 4096; i += 97) EXPECT_NEAR(set[0].samples[i], samples[i] * 0.5f / peak, 1e-6) << i;
}

TEST(UserWaveCycle, ShortFilesAreStretchedWithWrappingInterpolation) {
    std::vector<WaveCycle> set;
    // Four frames: each source frame spans 1024 points, the last one interpolates back to the first.
    const float four[] = {1.0f, -1.0f, 0.5f, 0.0f};
    ASSERT_TRUE(appendUserWaveCycle(set, "four.wav", four, 4));
    const WaveCycle& c = set[0];
    EXPECT_FLOAT_EQ(c.samples[0], 0.5f);
    EXPECT_FLOAT_EQ(c.samples[512], 0.0f); // halfway from 1 to -1
    EXPECT_FLOAT_EQ(c.samples[1024], -0.5f);
    EXPECT_FLOAT_EQ(c.samples[3072], 0.0f);
    EXPECT_FLOAT_EQ(c.samples[3584], 0.25f); // halfway from the last frame (0) back to the first (1)
}

TEST(UserWaveCycle, LevelsFrameCountsNamesAndBadSamples) {
    std::vector<WaveCycle> set;
    // One frame of value v: a constant 0.5 v / max(|v|, 0.01).
    const float loud = -0.3f, quiet = 0.002f, silent = 0.0f;
    ASSERT_TRUE(appendUserWaveCycle(set, "a.wav", &loud, 1));
    ASSERT_TRUE(appendUserWaveCycle(set, "b.wav", &quiet, 1));
    ASSERT_TRUE(appendUserWaveCycle(set, "Pad.WAV", &silent, 1));
    EXPECT_FLOAT_EQ(set[0].samples[4000], -0.5f);
    EXPECT_FLOAT_EQ(set[1].samples[17], 0.1f); // raised by at most a factor 50
    EXPECT_EQ(set[2].samples[0], 0.0f);
    EXPECT_EQ(set[2].name, "Pad");

    // 65536 frames are accepted, 65537 (or none) are not.
    std::vector<float> big(65537, 0.25f);
    EXPECT_TRUE(appendUserWaveCycle(set, "big.wav", big.data(), 65536));
    EXPECT_FALSE(appendUserWaveCycle(set, "bigger.wav", big.data(), 65537));
    EXPECT_FALSE(appendUserWaveCycle(set, "none.wav", big.data(), 0));
    EXPECT_EQ(set.size(), 4u);

    // Non-finite samples read as 0 and leave the others' level alone.
    const float bad[] = {0.25f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), -0.25f};
    ASSERT_TRUE(appendUserWaveCycle(set, "bad.wav", bad, 4));
    for (float x : set.back().samples) ASSERT_TRUE(std::isfinite(x));
    EXPECT_FLOAT_EQ(set.back().samples[0], 0.5f);
    EXPECT_FLOAT_EQ(set.back().samples[1024], 0.0f);
    EXPECT_FLOAT_EQ(set.back().samples[3072], -0.5f);

    // A name that would come out empty keeps the whole relative path.
    EXPECT_EQ(userWaveCycleName("Strings\\cello.wav"), "Strings\\cello");
    EXPECT_EQ(userWaveCycleName("wav"), "wav");
    EXPECT_EQ(userWaveCycleName(".wav"), ".wav");
}
