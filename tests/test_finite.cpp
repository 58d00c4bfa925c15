// Finite output under extreme settings: arithmetic that must not overflow into NaN, and the effect
// memories across changes of the effect order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"

namespace {

std::unique_ptr<SynthEngine> makeEngine() {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(48000.0f);
    return engine;
}

// Renders frames and returns the largest magnitude; finite is cleared by any non-finite sample.
float renderPeak(SynthEngine& e, int frames, bool& finite) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    e.render(left.data(), right.data(), frames, false);
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) {
        finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    return peak;
}

} // namespace

TEST(FiniteDistortion, CurveReachesItsLimitInsteadOfOverflowing) {
    // The cubes overflow above about 7e12; the curve is +-1 to float precision long before.
    const float values[] = {1e4f,
                            999999.0f,
                            1e6f,
                            1.0001e6f,
                            1e13f,
                            1e20f,
                            3e38f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity()};
    for (float v : values) {
        EXPECT_EQ(Distortion::curve(v), 1.0f) << v;
        EXPECT_EQ(Distortion::curve(-v), -1.0f) << v;
    }
}

TEST(FiniteDistortion, HugeInputsStayFiniteOnBothPaths) {
    auto e = makeEngine();
    DistortionParams& p = e->distortionParams;
    p.on = 1.0f;
    p.lfDrive = 384.0f;
    p.lfBoost = 4.0f;
    p.gain = 1.0f;
    for (float crossFreq : {4500.0f, 22400.0f}) { // crossover path, full-band path
        p.crossFreq = crossFreq;
        e->distortion.reset(*e, p);
        std::vector<float> x(2 * 256);
        for (size_t i = 0; i < x.size(); ++i) x[i] = (i % 3 ? 1e30f : -3e28f);
        e->distortion.process(x.data(), 256);
        for (float v : x) ASSERT_TRUE(std::isfinite(v)) << crossFreq;
    }
}

// The limiter's soft clip folds back towards 0. Where the fold's square overflows it answers that 0
// (signed like the sample) instead of 64 v / inf; ordinary levels keep the formula's exact values.
TEST(FiniteLimiter, HugeInputsFoldToZeroNotNaN) {
    auto e = makeEngine();
    LimiterParams& p = e->limiterParams;
    p.on = 1.0f;
    p.mix = 0.5f; // half dry: the dry part scales the raw sample
    for (float type : {0.0f, 1.0f}) {
        p.type = type;
        e->limiter.reset(*e, p);
        const float inputs[] = {
            0.5f,   -0.5f, 1e19f, -2e19f, 1e36f, -6e36f, std::numeric_limits<float>::max(),
            -3e38f, 0.25f, 0.25f};
        std::vector<float> x;
        for (float v : inputs) x.insert(x.end(), {v, v});
        e->limiter.process(x.data(), static_cast<int>(x.size() / 2));
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_TRUE(std::isfinite(x[i])) << type << " " << i;
            EXPECT_LE(std::fabs(x[i]), 4.0f) << type << " " << i;
            if (std::fabs(inputs[i / 2]) >= 1e36f) {
                EXPECT_EQ(x[i], 0.0f) << type << " " << i;
            }
        }
        EXPECT_GT(x[0], 0.0f);
        EXPECT_LT(x[2], 0.0f);
    }
}

// A sample that is not finite comes out as silence and leaves the detector as a silent sample would:
// the limiter goes on exactly as if the sample had been 0, instead of holding its gain at zero.
TEST(FiniteLimiter, NonFiniteSamplesLeaveTheDetectorAsSilenceWould) {
    for (float type : {0.0f, 1.0f}) {
        std::vector<float> runs[2];
        for (int bad = 0; bad < 2; ++bad) {
            auto e = makeEngine();
            LimiterParams& p = e->limiterParams;
            p.on = 1.0f;
            p.type = type;
            p.mix = 0.7f;
            e->limiter.reset(*e, p);
            std::vector<float> x(2 * 2000);
            for (int i = 0; i < 2000; ++i) x[2 * i] = x[2 * i + 1] = 3.0f * std::sin(0.03f * i);
            const float odd[] = {std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
            for (int k = 0; k < 3; ++k) x[2 * (500 + k)] = x[2 * (500 + k) + 1] = bad ? odd[k] : 0.0f;
            for (int start = 0; start < 2000; start += 500) e->limiter.process(x.data() + 2 * start, 500);
            runs[bad] = x;
        }
        for (size_t i = 0; i < runs[0].size(); ++i) ASSERT_EQ(runs[1][i], runs[0][i]) << type << " " << i;
        float late = 0.0f; // the sine still sounds after the odd samples
        for (int i = 1800; i < 2000; ++i)
            late = std::max(late, std::fabs(runs[1][2 * static_cast<size_t>(i)]));
        EXPECT_GT(late, 0.1f) << type;
    }
}

TEST(FiniteEffectOrder, ANewOrderStartsTheEffectsFromSilence) {
    struct Case {
        float nextOrder;
        bool tailKept;
    };
    // 0.3 rounds to the same order as 0: nothing changes; 5039 reverses the chain.
    const Case cases[] = {{0.0f, true}, {0.3f, true}, {5039.0f, false}};
    for (const Case& c : cases) {
        auto e = makeEngine();
        e->delayParams.on = 1.0f;
        e->delayParams.timeOrTempo = 0.0f;
        e->delayParams.timeLeft = e->delayParams.timeRight = 0.01f;
        e->delayParams.feedback = 0.9f;
        e->delayParams.keyDucking = 0.0f;
        e->delayParams.mix = 1.0f;
        bool finite = true;
        e->noteOn(60, 127);
        renderPeak(*e, 4096, finite);
        e->reset(false); // the voices stop at the next render, the delay keeps its echoes
        renderPeak(*e, 512, finite);
        e->fxOrder = c.nextOrder;
        const float tail = renderPeak(*e, 4096, finite);
        if (c.tailKept)
            EXPECT_GT(tail, 1e-3f) << c.nextOrder;
        else
            EXPECT_EQ(tail, 0.0f) << c.nextOrder;
        EXPECT_TRUE(finite) << c.nextOrder;
    }
}

TEST(FiniteEffectOrder, OrdersChangingBackAndForthDoNotCompoundTheGains) {
    // Equalizer bands at full boost and a delay at full feedback: in one order the delay line keeps the
    // boosted signal, in the other it passes the equalizer once more.
    auto e = makeEngine();
    EqualizerBandParams* bands[] = {&e->equalizerParams.lowShelf, &e->equalizerParams.peaking,
                                    &e->equalizerParams.highShelf};
    for (EqualizerBandParams* b : bands) *b = {1.0f, 200.0f, 36.0f, 4.0f};
    e->delayParams.on = 1.0f;
    e->delayParams.feedback = 1.0f;
    e->delayParams.keyDucking = 0.0f;
    e->delayParams.mix = 1.0f;
    e->noteOn(48, 127);
    bool finite = true;
    for (int segment = 0; segment < 4000 && finite; ++segment) {
        e->fxOrder = segment % 2 ? 5039.0f : 0.0f; // equalizer last, then first
        renderPeak(*e, 256, finite);
    }
    EXPECT_TRUE(finite);
}
