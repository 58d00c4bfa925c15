// The WaveShaper's shaped period: time bend, mirror and wrap, amplitude fold, wrap, bit reduction and
// octave, and the interpolation of the two shape sets by the morph position.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "oscillators/morph_table.h"
#include "oscillators/oscillator_shared.h"
#include "oscillators/wave_cycles.h"

namespace {

constexpr int kPoints = 512;

// A block whose shape values sit at their lowest (as declared: counts and gains 1, the rest 0), playing
// the built-in saw (cycle 0).
struct ShapedCycleFixture : testing::Test {
    OscillatorShared block;
    std::vector<float> out = std::vector<float>(kPoints);

    ShapedCycleFixture() {
        for (float* pair : {block.timeMirror, block.timeWrap, block.ampMirror, block.ampWrap}) {
            pair[0] = 1.0f;
            pair[1] = 1.0f;
        }
    }

    const float* cycle() const { return waveCycleForForm(block.form)->samples; }
    void render(int position = 0) { renderShapedCycle(block, out.data(), kPoints, position); }
};

} // namespace

TEST_F(ShapedCycleFixture, LowestValuesResampleTheCycle) {
    for (float form : {0.0f, 1.0f, 3.0f, 6.0f}) {
        block.form = form;
        render();
        const float* c = cycle();
        for (int i = 0; i < kPoints; ++i) ASSERT_EQ(out[i], c[8 * i]) << "form " << form << " point " << i;
    }
}

TEST_F(ShapedCycleFixture, TimeMirrorPlaysBackwardsAndTimeWrapRepeats) {
    block.timeMirror[0] = 2.0f;
    render();
    // Forwards at double speed in the first half, the same points backwards in the second.
    for (int i = 0; i < kPoints / 2; ++i) {
        ASSERT_EQ(out[i], cycle()[16 * i]) << i;
        ASSERT_EQ(out[kPoints - 1 - i], out[i]) << i;
    }

    block.timeMirror[0] = 1.0f;
    block.timeWrap[0] = 2.0f;
    render();
    for (int i = 0; i < kPoints / 2; ++i) {
        ASSERT_EQ(out[i], cycle()[16 * i]) << i;
        ASSERT_EQ(out[i + kPoints / 2], out[i]) << i;
    }

    // A bend moves the early part of the period: with bend 1 the point a quarter in reads further on.
    block.timeWrap[0] = 1.0f;
    block.timeBend[0] = 1.0f;
    render();
    EXPECT_GT(out[kPoints / 4], cycle()[1024] + 0.2f);
    EXPECT_EQ(out[0], cycle()[0]);
}

TEST_F(ShapedCycleFixture, AmplitudeFoldWrapAndBitReduce) {
    // Point 448 of the saw holds 0.3751: doubled it is 0.7502, which folds to 0.2498 or wraps to -0.2498.
    const int i = 448;
    ASSERT_NEAR(cycle()[8 * i], 0.375f, 0.001f);
    struct Case {
        float mirror, wrap, expected;
    };
    for (const Case& k : {Case{2.0f, 1.0f, 0.25f}, Case{1.0f, 2.0f, -0.25f}, Case{2.0f, 2.0f, 0.5f}}) {
        block.ampMirror[0] = k.mirror;
        block.ampWrap[0] = k.wrap;
        render();
        EXPECT_NEAR(out[i], k.expected, 0.001f) << "mirror " << k.mirror << " wrap " << k.wrap;
        for (float v : out) ASSERT_LE(std::fabs(v), 0.5f + 1e-6f);
    }

    block.ampMirror[0] = 1.0f;
    block.ampWrap[0] = 1.0f;
    block.ampBitReduce[0] = 1.0f;
    block.form = 1.0f; // the square: +-0.5 rounds away from zero
    render();
    for (float v : out) ASSERT_TRUE(v == -1.0f || v == 0.0f || v == 1.0f) << v;
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[kPoints - 1], 1.0f);
}

TEST_F(ShapedCycleFixture, NegativeOctaveSubtractsTheSqueezedPeriod) {
    block.ampOctave[0] = -1.0f;
    render();
    const float* c = cycle();
    for (int j : {0, 100, 255, 256, 300, 511}) {
        const int m = j % (kPoints / 2);
        const float squeezed = (c[16 * m] + c[16 * m + 8]) * 0.5f;
        EXPECT_NEAR(out[j], c[8 * j] - squeezed, 1e-6f) << j;
    }
}

TEST_F(ShapedCycleFixture, MorphPositionInterpolatesTheTwoSets) {
    block.fundamentalBoost[0] = 0.2f;
    block.fundamentalBoost[1] = 0.8f;
    block.ampWrap[1] = 2.0f;
    block.displayChanged = 1;
    EXPECT_FLOAT_EQ(renderShapedCycle(block, out.data(), kPoints, 0), 0.2f);
    EXPECT_EQ(block.displayChanged.load(), 0);
    EXPECT_FLOAT_EQ(renderShapedCycle(block, out.data(), kPoints, 63), 0.8f);
    EXPECT_NEAR(out[448], -0.25f, 0.001f); // set 1 wraps
    EXPECT_FLOAT_EQ(renderShapedCycle(block, out.data(), kPoints, 21), 0.4f);
    // The 64-point period reads the same cycle points, eight times further apart.
    block.ampWrap[1] = 1.0f;
    std::vector<float> small(64);
    renderShapedCycle(block, small.data(), 64, 0);
    render();
    for (int i = 0; i < 64; ++i) ASSERT_EQ(small[i], out[8 * i]) << i;
}

TEST_F(ShapedCycleFixture, HighPassLowPassAndClip) {
    block.form = 1.0f; // the square: -0.5 at points 0..255, +0.5 at 256..511

    // High pass 1 (k = 0.5): two backward passes, the second starting from the first pass's final state
    // (-0.5, reached in the lower half). The first pass leaves 0.25, 0.125, 0.0625 at the top three
    // points, the second turns them into 0.375, 0.125, 0.03125.
    block.ampHighPass[0] = 1.0f;
    render();
    EXPECT_FLOAT_EQ(out[511], 0.375f);
    EXPECT_FLOAT_EQ(out[510], 0.125f);
    EXPECT_FLOAT_EQ(out[509], 0.03125f);
    block.ampHighPass[0] = 0.0f;

    // Low pass 0.4: a backward pass from x[0] with k = 0.36 * 0.99 + 0.01, then a second backward pass
    // whose coefficient rises from k by (1 - k) / 512 per point.
    block.ampLowPass[0] = 0.4f;
    render();
    {
        const double k = 0.6 * 0.6 * 0.99 + 0.01;
        std::vector<double> x(kPoints);
        for (int i = 0; i < kPoints; ++i) x[i] = i < kPoints / 2 ? -0.5 : 0.5;
        double y = x[0];
        for (int i = kPoints - 1; i >= 0; --i) x[i] = y += (x[i] - y) * k;
        double c = k;
        for (int i = kPoints - 1; i >= 0; --i, c += (1.0 - k) / kPoints) x[i] = y += (x[i] - y) * c;
        for (int i = 0; i < kPoints; ++i) ASSERT_NEAR(out[i], x[i], 1e-5) << i;
    }
    block.ampLowPass[0] = 0.0f;

    // Clip: x (S + 1) / (|x| + S) with S = 2^((0.5 - clip) 10); clip 0.5 gives S = 1, clip 1 S = 1/32.
    for (const auto& [clip, knee] : {std::pair{0.5f, 1.0f}, std::pair{1.0f, 1.0f / 32.0f}}) {
        block.ampClip[0] = clip;
        render();
        EXPECT_FLOAT_EQ(out[0], -0.5f * (knee + 1.0f) / (0.5f + knee)) << clip;
        EXPECT_FLOAT_EQ(out[300], 0.5f * (knee + 1.0f) / (0.5f + knee)) << clip;
    }
}
