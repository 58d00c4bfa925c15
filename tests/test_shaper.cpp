// Waveshapers: the curves against their formulas, mix and gain, the drive and gain ramps, the
// stateful shapes (Rct, Rate), Bit and Rate at the edges of their ranges, and the declaration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "engine/voice/shaper.h"

namespace {

class ShaperTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine->sampleRate = 48000.0f;
        voice().patch = &engine->patch;
        p.on = 1.0f;
        p.mix = 1.0f;
        p.gain = 0.875f; // with no gain modulation the output gain is 0.875 + 0.125 = 1
        p.drive = 0.0f;
        shaper.start(p, voice(), true);
    }

    Voice& voice() { return engine->voices[0]; }

    // An interleaved buffer of frames pairs: left runs over -2..2, right is its negative scaled.
    static std::vector<float> ramp(int frames) {
        std::vector<float> b(2 * frames);
        for (int i = 0; i < frames; ++i) {
            b[2 * i] = -2.0f + 4.0f * static_cast<float>(i) / static_cast<float>(frames);
            b[2 * i + 1] = -0.5f * b[2 * i];
        }
        return b;
    }

    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    ShaperParams p;
    Shaper shaper;
    float mod[32] = {};
};

TEST_F(ShaperTest, CurvesFollowTheirFormulas) {
    using Curve = std::function<double(double)>;
    struct Case {
        int shape;
        Curve wet;
    } cases[] = {
        {0, [](double x) { return x / (std::fabs(x) + 0.7); }},
        {1, [](double x) { return (std::fabs(x) + 1.0) * x / (x * x + 1.0); }},
        {2, [](double x) { return x / (x * x + 0.7); }},
        {3,
         [](double x) {
             const double y = 2.0 * x, o = std::fabs(y), t = (o + 3.0) * o + 6.0;
             return t * y / (t * o + 12.0);
         }},
        {4, [](double x) { return (x - std::fabs(x) * x) / (x * x * std::fabs(x) + 0.6); }},
        {8, [](double x) { return (std::fabs(x + 0.5) - std::fabs(x - 0.5)) / 2.0; }},
    };
    for (float drive : {0.0f, 0.4f, 1.0f}) {
        for (float mix : {1.0f, 0.3f}) {
            for (const Case& c : cases) {
                p.shape = static_cast<float>(c.shape);
                p.drive = drive;
                p.mix = mix;
                shaper.start(p, voice(), true);
                std::vector<float> b = ramp(96);
                const std::vector<float> in = b;
                shaper.render(b.data(), mod, 96);
                const double m = drive * 15.0 + 1.0;
                for (size_t i = 0; i < b.size(); ++i) {
                    const double expected = mix * c.wet(m * in[i]) + (1.0 - mix) * in[i];
                    EXPECT_NEAR(b[i], expected, 2e-6 * (1.0 + std::fabs(expected)))
                        << "shape " << c.shape << " drive " << drive << " mix " << mix << " at " << i;
                }
            }
        }
    }
}

// TanH is tanh with e^(2|x|) replaced by its cubic Taylor polynomial: odd, rising, below 1.
TEST_F(ShaperTest, TanHIsOddRisingAndBounded) {
    p.shape = 3.0f;
    p.drive = 1.0f;
    shaper.start(p, voice(), true);
    std::vector<float> b = ramp(64);
    shaper.render(b.data(), mod, 64);
    for (int i = 1; i < 64; ++i) EXPECT_GT(b[2 * i], b[2 * i - 2]) << i;
    for (float v : b) EXPECT_LT(std::fabs(v), 1.0f);
    EXPECT_EQ(b[2 * 32], 0.0f);
}

TEST_F(ShaperTest, OffLeavesTheBufferBitIdentical) {
    p.on = 0.0f;
    p.shape = 1.0f;
    std::vector<float> b = ramp(64);
    b[5] = NAN;
    const std::vector<float> in = b;
    shaper.render(b.data(), mod, 64);
    EXPECT_EQ(std::memcmp(b.data(), in.data(), b.size() * sizeof(float)), 0);
    EXPECT_EQ(shaper.first, 1);
}

TEST_F(ShaperTest, GainAndDriveTargetsAndRamps) {
    p.shape = 8.0f; // Clip: small inputs pass as x
    p.mix = 0.0f;   // dry: the output is in * gain
    p.gain = 2.0f;
    shaper.start(p, voice(), true);
    std::vector<float> b(2 * 64, 1.0f);
    shaper.render(b.data(), mod, 64);
    EXPECT_FLOAT_EQ(b[0], 2.125f); // "S%dG" + 0.125
    EXPECT_FLOAT_EQ(b[127], 2.125f);

    // The first render jumps to the modulated gain; a later change ramps over 32 samples.
    float rows[32] = {};
    rows[16] = 127.0f; // +127 adds 8
    shaper.start(p, voice(), true);
    std::fill(b.begin(), b.end(), 1.0f);
    shaper.render(b.data(), rows, 32);
    EXPECT_FLOAT_EQ(b[0], 10.0f);
    rows[16] = 0.0f;
    std::fill(b.begin(), b.end(), 1.0f);
    shaper.render(b.data(), rows, 32);
    EXPECT_FLOAT_EQ(b[0], 10.0f);
    EXPECT_NEAR(b[2 * 16], 10.0f - 0.5f * 7.875f, 1e-4f);
    EXPECT_NEAR(shaper.outGain, 2.125f, 1e-5f);

    // A negative drive modulation raises the drive just as a positive one does.
    rows[0] = -127.0f;
    shaper.start(p, voice(), true);
    shaper.render(b.data(), rows, 1);
    EXPECT_FLOAT_EQ(shaper.driveMul, 16.0f);
}

// The gain row may sum many matrix slots: beyond about 2772 the gain's power of two would overflow.
TEST_F(ShaperTest, GainExponentSaturatesForRowsFarBeyondFullScale) {
    p.shape = 8.0f; // Clip: small inputs pass as x
    p.mix = 0.0f;   // dry: the output is in * gain
    p.gain = 0.0f;
    struct Case {
        float row, gain;
    } cases[] = {{127.0f, 8.0f},
                 {2771.0f, std::exp2((2771.0f / 127.0f - 0.5f) * 6.0f)},
                 {2772.0f, 4294967296.0f},
                 {4572.0f, 4294967296.0f},
                 {-4572.0f, 0.0f}};
    for (const Case& c : cases) {
        float rows[32] = {};
        std::fill(rows + 16, rows + 32, c.row);
        shaper.start(p, voice(), true);
        std::vector<float> b(2 * 64, 0.5f);
        shaper.render(b.data(), rows, 64);
        for (float v : b) ASSERT_TRUE(std::isfinite(v)) << c.row;
        EXPECT_FLOAT_EQ(b.back(), 0.5f * std::min(c.gain, 4294967296.0f)) << c.row;
    }
}

TEST_F(ShaperTest, SineAddsAParabolicRipple) {
    p.shape = 5.0f;
    p.drive = 1.0f; // m = 16: a ripple of peak 0.25
    shaper.start(p, voice(), true);
    std::vector<float> b = ramp(80);
    const std::vector<float> in = b;
    shaper.render(b.data(), mod, 80);
    for (size_t i = 0; i < b.size(); ++i) {
        const double f = 4.0 * in[i] - std::floor(4.0 * in[i]);
        const double o = 2.0 * f - 1.0;
        EXPECT_NEAR(b[i], in[i] + (o * std::fabs(o) - o) * 16.0 * 0.0625, 1e-5) << in[i];
    }
}

TEST_F(ShaperTest, BitRoundsInFloatWhateverTheInput) {
    p.shape = 7.0f;
    p.drive = 1.0f; // m = 16: a step of 0.5
    shaper.start(p, voice(), true);
    float b[] = {0.26f, -0.26f, 0.25f, -0.25f, 100.3f, -7e5f, 3e38f, -3e38f, 0.75f, 1e-30f};
    const int frames = static_cast<int>(std::size(b) / 2);
    shaper.render(b, mod, frames);
    const float expected[] = {0.5f, -0.5f, 0.5f, 0.0f, 100.5f, -7e5f, 3e38f, -3e38f, 1.0f, 0.0f};
    for (size_t i = 0; i < std::size(b); ++i) EXPECT_EQ(b[i], expected[i]) << i;
}

TEST_F(ShaperTest, RectifierRemovesItsMean) {
    p.shape = 6.0f;
    p.drive = 1.0f; // k = 2
    shaper.start(p, voice(), true);
    std::vector<float> b(2 * 512);
    float total = 0.0f;
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 512; ++i) b[2 * i] = b[2 * i + 1] = (i % 2 == 0) ? 0.25f : -0.25f;
        shaper.render(b.data(), mod, 512);
        if (block == 39)
            for (int i = 0; i < 512; ++i) total += b[2 * i];
    }
    EXPECT_NEAR(shaper.stateL, 0.5f, 1e-3f);  // |2 * 0.25|
    EXPECT_NEAR(total / 512.0f, 0.0f, 1e-3f); // mean removed
}

TEST_F(ShaperTest, RateHoldsBetweenClockTicks) {
    p.shape = 9.0f;
    p.drive = 0.0f; // 8.18 Hz: one tick in about 5900 samples
    shaper.start(p, voice(), true);
    std::vector<float> b = ramp(512);
    shaper.render(b.data(), mod, 512);
    // The first frame ticks (the accumulator starts full) and samples the input; then the output holds.
    for (int i = 1; i < 512; ++i) EXPECT_EQ(b[2 * i], b[2]) << i;

    // Far above the sample rate the clock is held at 21 kHz; below 21 kHz of sample rate the
    // accumulator stays within a period.
    for (float rate : {8000.0f, 48000.0f}) {
        engine->sampleRate = rate;
        p.drive = 1.0f;
        float rows[32] = {};
        for (int k = 0; k < 16; ++k) rows[k] = 1000.0f;
        shaper.start(p, voice(), true);
        for (int block = 0; block < 200; ++block) {
            std::vector<float> x = ramp(512);
            shaper.render(x.data(), rows, 512);
            ASSERT_LE(shaper.rateAcc, 1.0f);
            ASSERT_GE(shaper.rateAcc, 0.0f);
            for (float v : x) ASSERT_TRUE(std::isfinite(v));
        }
    }
}

TEST(ShaperDeclaration, FiveParametersAndTheOnOffPage) {
    ParameterRegistry registry;
    ShaperParams p;
    Shaper::declareParameters(p, 1, "2", registry);
    const char* const ids[] = {"S1O", "S1S", "S1D", "S1M", "S1G"};
    ASSERT_EQ(registry.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(registry[i]->id(), ids[i]);
    EXPECT_EQ(std::string(registry[1]->nameTemplate()), "Shaper 2 Shape");
    EXPECT_EQ(registry[0]->dirty, &p.tabChanged);
    EXPECT_EQ(registry[1]->optionCount(), 10);
    EXPECT_STREQ(registry[1]->optionName(9), "Rate");
    EXPECT_NEAR(registry[4]->fromNormalized(0.0f), -8.0f, 1e-6f);
    EXPECT_EQ(p.on, 0.0f);
    EXPECT_FLOAT_EQ(p.mix, 0.8f);
    EXPECT_EQ(p.gain, 1.0f);
    EXPECT_TRUE(layoutIsBalanced(registry.layout));
    bool page = false, offTab = false, onTab = false;
    for (const LayoutNode& n : registry.layout) {
        page = page || (n.kind == LayoutPage && n.name == "onOff" && n.data == &p.on);
        offTab = offTab || n.name == "S1OffTab";
        onTab = onTab || n.name == "S1OnTab";
    }
    EXPECT_TRUE(page && offTab && onTab);
}

} // namespace
