// Step sequencers: the staircase in time and tempo mode, loops that keep the step's fraction, key
// step, lag, partial calls, bounds under odd loop settings, and the declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/modulators/step_sequencer.h"
#include "engine/synth_engine.h"

namespace {

// At 32768 Hz a control step lasts 1/1024 s.
constexpr float stepRate = 32768.0f;
constexpr uint32_t oneStep = 1u << 27;

class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine->sampleRate = stepRate;
        engine->tempo = 120.0f;
        p.loopBegin = 0.0f;
        p.loopEnd = 15.0f;
        p.period = 0.5f; // 512 control steps a step
    }

    // Steps valued by their index, so that the output names the step read.
    void numberSteps() {
        for (int i = 0; i < 16; ++i) p.steps[i] = static_cast<float>(i);
    }

    std::vector<float> take(int n) {
        std::vector<float> values;
        while (static_cast<int>(values.size()) < n) {
            const int count = std::min(16, n - static_cast<int>(values.size()));
            float out[16];
            seq.render(out, 32 * count);
            values.insert(values.end(), out, out + count);
        }
        return values;
    }

    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    StepSequencerParams p;
    StepSequencer seq;
};

TEST_F(SequencerTest, SineStaircaseOneStepPerPeriod) {
    seq.restart(p, *engine);
    const std::vector<float> v = take(16 * 512 + 1);
    EXPECT_EQ(seq.increment, 1 << 18);
    for (int s = 0; s < 16; ++s) {
        const float expected = static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * s / 16));
        EXPECT_NEAR(v[512 * s], expected, 1e-6f) << s;
        EXPECT_NEAR(v[512 * s + 511], expected, 1e-6f) << s;
    }
    EXPECT_FLOAT_EQ(v[16 * 512], 0.0f); // round again
}

TEST_F(SequencerTest, TempoModeQuarterAt120Bpm) {
    p.timeOrTempo = 1.0f;
    p.rate = 10.0f;  // "1/4": 0.5 s
    p.period = 3.0f; // not used for the step length
    seq.restart(p, *engine);
    take(1);
    EXPECT_EQ(seq.increment, 1 << 18);
}

TEST_F(SequencerTest, LoopKeepsTheFraction) {
    numberSteps();
    p.loopBegin = 4.0f;
    p.loopEnd = 7.0f;
    p.period = (4.0f / 3.0f) / 1024.0f; // three quarters of a step per control value
    seq.restart(p, *engine);
    seq.position = 4 * oneStep + oneStep / 8;
    const std::vector<float> v = take(12);
    // Positions 4.125, 4.875, 5.625, 6.375, 7.125, 7.875, 8.625 -> 4.625, 5.375, 6.125, 6.875, 7.625,
    // 8.375 -> 4.375: each wrap keeps the fraction.
    const float expected[] = {4, 4, 5, 6, 7, 7, 4, 5, 6, 6, 7, 4};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(v[i], expected[i]) << i;
    EXPECT_EQ(seq.position >> 27, 5u);
    EXPECT_NEAR(static_cast<double>(seq.position & (oneStep - 1)) / oneStep, 0.125, 1e-5);
}

TEST_F(SequencerTest, KeyStepWalksTheLoopAndRestartsAtZero) {
    numberSteps();
    p.keyStep = 1.0f;
    p.loopBegin = 2.0f; // the counter still restarts at 0
    p.loopEnd = 3.0f;
    const float expected[] = {0, 1, 2, 3, 0, 1};
    for (float e : expected) {
        seq.restart(p, *engine);
        EXPECT_EQ(seq.position, static_cast<uint32_t>(e) * oneStep);
        EXPECT_EQ(seq.value, e); // the reset value jumps onto the step
    }
}

TEST_F(SequencerTest, LagHalvesTheDistanceEveryPeriodTimesLag) {
    for (float& s : p.steps) s = 1.0f;
    p.steps[0] = 0.0f;
    p.lag = 1.0f;
    seq.restart(p, *engine);
    EXPECT_EQ(seq.value, 0.0f);
    const std::vector<float> v = take(1024);
    EXPECT_EQ(v[511], 0.0f);
    EXPECT_NEAR(v[1023], 0.5f, 1e-4f);

    // Without the reset value a restart keeps the output where it stood.
    p.resetValue = 0.0f;
    seq.restart(p, *engine);
    EXPECT_NEAR(seq.value, 0.5f, 1e-4f);
}

TEST_F(SequencerTest, PartialCallsAdvanceByTheirShare) {
    seq.restart(p, *engine);
    float out[2] = {9.0f, 9.0f};
    seq.render(out, 1);
    EXPECT_EQ(out[1], 9.0f);
    EXPECT_EQ(seq.position, static_cast<uint32_t>(seq.increment) / 32);
    seq.render(out, 0);
    EXPECT_EQ(seq.position, static_cast<uint32_t>(seq.increment) / 32);
    seq.render(out, 33);
    EXPECT_EQ(seq.position, static_cast<uint32_t>(seq.increment) / 32 * 34);
}

// The cases the sanitizer build runs through: the position never leaves steps 0..15.
TEST_F(SequencerTest, OddLoopsStayInsideTheSixteenSteps) {
    numberSteps();
    struct Case {
        float begin, end, period;
    } cases[] = {
        {10, 3, 0.5f / 1024.0f}, {15, 0, 0.3f / 1024.0f}, {12, 11, 0.9f / 1024.0f}, {4, 7, 1e-9f},
        {0, 15, 1e-9f},          {7, 7, 0.25f / 1024.0f}, {3, 100, 0.5f / 1024.0f}, {-4, -9, 0.5f / 1024.0f},
        {NAN, NAN, NAN},
    };
    for (const Case& c : cases) {
        p.loopBegin = c.begin;
        p.loopEnd = c.end;
        p.period = c.period;
        seq.restart(p, *engine);
        const std::vector<float> v = take(400);
        for (float x : v) {
            EXPECT_GE(x, 0.0f);
            EXPECT_LE(x, 15.0f);
            EXPECT_EQ(x, std::floor(x));
        }
    }

    // Loop begin above loop end: the loop runs from the begin through step 15 and on from 0 to the end.
    p.loopBegin = 13.0f;
    p.loopEnd = 1.0f;
    p.period = 1.0f / 1024.0f; // one step per control value
    seq.restart(p, *engine);
    const std::vector<float> v = take(10);
    const float expected[] = {0, 1, 13, 14, 15, 0, 1, 13, 14, 15};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], expected[i]) << i;
}

TEST_F(SequencerTest, LoopEndLoweredMidRun) {
    numberSteps();
    p.keyStep = 1.0f;
    for (int i = 0; i < 12; ++i) seq.restart(p, *engine);
    EXPECT_EQ(p.keyStepCounter, 12);
    p.loopEnd = 3.0f; // the counter is past the new end: the next restart begins at 0
    seq.restart(p, *engine);
    EXPECT_EQ(seq.position, 0u);
    EXPECT_EQ(p.keyStepCounter, 1);

    // A running position past a lowered end lands inside the loop at once, keeping its fraction.
    p.loopEnd = 15.0f;
    p.period = 1.0f / 1024.0f;
    seq.restart(p, *engine);
    seq.position = 12 * oneStep + oneStep / 2;
    p.loopBegin = 1.0f;
    p.loopEnd = 3.0f;
    const std::vector<float> v = take(4);
    const float expected[] = {3, 1, 2, 3}; // 12.5 -> 1 + (12 - 4) mod 3 = 3.5, then 4.5 -> 1.5, ...
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], expected[i]) << i;
}

TEST(SequencerDeclaration, VoiceAndGlobalParameters) {
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry registry;
    StepSequencerParams p;
    StepSequencer::declareParameters(p, 0, "1", registry, *engine);
    ASSERT_EQ(registry.size(), 7 + 16);
    const char* const ids[] = {"SQ0TT", "SQ0P", "AQ0RAT", "SQ0LAG", "SQ0KS", "SQ0LB", "SQ0LE", "SQ00"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(registry[i]->id(), ids[i]);
    EXPECT_STREQ(registry[22]->id(), "SQ0F");
    EXPECT_EQ(std::string(registry[22]->name()), "Sequencer 0 Step F");
    EXPECT_EQ(std::string(registry[22]->nameTemplate()), "Sequencer 1 Step F");
    EXPECT_EQ(registry[0]->dirty, &engine->tabsChangedFlag);
    EXPECT_EQ(registry[2]->optionCount(), 15);
    EXPECT_EQ(registry[5]->optionCount(), 16);
    EXPECT_EQ(registry[6]->stepArrows, 0);
    EXPECT_NEAR(p.period, 0.0125f, 1e-6f);
    EXPECT_EQ(p.loopEnd, 15.0f);
    EXPECT_EQ(p.timeOrTempo, 0.0f);
    EXPECT_NEAR(p.steps[4], 1.0f, 1e-6f);
    EXPECT_TRUE(layoutIsBalanced(registry.layout));

    ParameterRegistry globals;
    StepSequencerParams g;
    StepSequencer::declareParameters(g, 100, "G1", globals, *engine);
    ASSERT_EQ(globals.size(), 8 + 16);
    EXPECT_STREQ(globals[5]->id(), "SQ100RV");
    EXPECT_STREQ(globals[8]->id(), "SQ1000");
}

} // namespace
