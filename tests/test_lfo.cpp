// LFOs: the form tables, cycle timing in time and tempo mode, the host-synced start phase, the
// envelope (hold, attack and its cap, release), speed modulation, the free-running global LFOs,
// defined results for degenerate settings, and the declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/modulators/lfo.h"
#include "engine/modulators/tempo_division.h"
#include "engine/synth_engine.h"

namespace {

// At 32768 Hz a control step lasts 1/1024 s.
constexpr float stepRate = 32768.0f;
// 2^32, one full turn of the unsigned 32-bit phase, so phase / cycle gives the fraction of a turn
// (0.6 is about 2576980378).
constexpr double cycle = 4294967296.0;

// Every test starts from a fresh engine at 32768 Hz, 120 BPM and song position 0, with no hold, an
// immediate attack and no host sync, so the first rendered step already shows the form's table
// value.
class LfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine->sampleRate = stepRate;
        engine->tempo = 120.0f;
        engine->songPosition = 0.0f;
        p.attackTime = 0.0f; // immediate
        p.holdTime = 0.0f;
        p.hostSync = 0.0f;
    }

    // Renders n control values, 16 at a time.
    std::vector<float> take(int n, const float* speed = nullptr) {
        // Each value costs 32 frames, so at 32768 Hz there are 1024 values per second, one per
        // control step.
        std::vector<float> values;
        while (static_cast<int>(values.size()) < n) {
            // A render call writes one value per 32 frames into out, which holds 16, so chunks are
            // capped at 16; a given speed row is read from its start again for each chunk.
            const int count = std::min(16, n - static_cast<int>(values.size()));
            float out[16];
            lfo.render(out, speed, 32 * count);
            values.insert(values.end(), out, out + count);
        }
        return values;
    }

    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    LfoParams p;
    Lfo lfo;
};

TEST(LfoForms, TablesAtFourPhases) {
    struct Case {
        int form;
        // The tables hold 4096 entries, so these four indices sit at the quarter turns; a
        // tolerance of 0 demands the exact value.
        float at[4]; // entries 0, 1024, 2048 and 3072
        float tolerance;
    } cases[] = {
        {0, {0.0f, 1.0f, 0.0f, -1.0f}, 1e-6f},
        {1, {0.0f, 1.0f, 0.0f, -1.0f}, 1e-3f},
        {2, {1.0f, 1.0f, -1.0f, -1.0f}, 0.0f},
        {3, {1.0f, 0.5f, 0.0f, -0.5f}, 1e-3f},
        {6, {0.0f, 0.25f, 0.5f, 0.75f}, 1e-3f},
        {7, {1.0f, 1.0f - 0.3f / 0.45f, 1.0f - 0.6f / 0.7f, 1.0f - 0.9f / 0.95f}, 1e-3f},
        {8, {0.0f, 1.0f - 0.9f / 0.95f, 1.0f - 0.6f / 0.7f, 1.0f - 0.3f / 0.45f}, 1e-3f},
        {9, {-1.0f, -1.0f, 0.0f, 1.0f}, 1e-6f},
        {10, {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f}, 1e-6f},
        {13, {-1.0f, -1.0f + 4.0f / 15.0f * 2.0f, 1.0f / 15.0f, 9.0f / 15.0f}, 1e-6f},
        {14, {-1.0f, -0.5f, 0.0f, -0.5f}, 0.0f},
        {15, {-1.0f, -0.5f, 0.0f, -0.5f}, 0.0f},
        {17, {-1.0f, -0.5f, 0.0f, -0.5f}, 0.0f},
    };
    LfoParams p;
    for (const Case& c : cases) {
        p.buildFormTable(c.form);
        EXPECT_EQ(p.tableForm, c.form);
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(p.table[1024 * q], c.at[q], c.tolerance) << c.form << " " << q;
    }
    // StepUD 4 holds each value over a whole quarter and never reaches +1.
    p.buildFormTable(14);
    // The last entry of the first quarter still holds -1 and that of the third quarter still holds
    // 0, so each level spans its whole quarter.
    EXPECT_EQ(p.table[1023], -1.0f);
    EXPECT_EQ(p.table[3071], 0.0f);
    for (float v : p.table) EXPECT_LE(v, 0.0f);
}

TEST(LfoForms, RandomTablesAreFreshAndUnknownFormsKeepTheTable) {
    LfoParams p;
    p.buildFormTable(4);
    // Form 4 is a random form: the copy lets the rebuild after form 0 be compared against a fresh
    // table.
    const std::vector<float> first(p.table, p.table + LfoParams::tableSize);
    for (float v : first) {
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
    p.buildFormTable(0);
    p.buildFormTable(4);
    EXPECT_NE(std::vector<float>(p.table, p.table + LfoParams::tableSize), first);

    p.buildFormTable(2);
    // Form 18 is past the known forms: tableForm records it, but the square table built by form 2
    // stays (+1 at the start, -1 at the end).
    p.buildFormTable(18);
    EXPECT_EQ(p.tableForm, 18);
    EXPECT_EQ(p.table[0], 1.0f);
    EXPECT_EQ(p.table[4095], -1.0f);
}

// Lengths are in whole notes (index 10, "1/4", gives 0.25); every index from 20 upwards falls back
// to 1.
TEST(TempoDivision, LengthsAndFallback) {
    EXPECT_EQ(tempoDivision(0), 0.0078125f);
    EXPECT_EQ(tempoDivision(9), 0.1875f);
    EXPECT_EQ(tempoDivision(10), 0.25f);
    EXPECT_EQ(tempoDivision(13), 0.75f);
    EXPECT_EQ(tempoDivision(17), 8.0f);
    EXPECT_EQ(tempoDivision(19), 32.0f);
    EXPECT_EQ(tempoDivision(20), 1.0f);
    EXPECT_EQ(tempoDivision(0xFFFFFFFFu), 1.0f);
}

TEST_F(LfoTest, QuarterAt120BpmLastsHalfASecond) {
    p.timeOrTempo = 1.0f;
    p.rate = 10.0f; // "1/4"
    p.form = 6.0f;  // Ramp
    lfo.restart(p, *engine);
    EXPECT_EQ(lfo.phase, 0u);
    const std::vector<float> v = take(1024);
    // A quarter at 120 BPM lasts 0.5 s, or 512 steps; 2^32 / 512 = 2^23 per step.
    EXPECT_EQ(lfo.increment, 1u << 23); // 512 steps per cycle
    // The 256th value, index 255, is half a turn into the ramp.
    EXPECT_NEAR(v[255], 0.5f, 1e-3f);   // half way after 256 steps
    EXPECT_LT(v[511], v[510]);          // the ramp wrapped after 512 steps
    EXPECT_NEAR(v[1023], v[511], 1e-6f);

    // Time mode: the period in seconds.
    p.timeOrTempo = 0.0f;
    p.period = 0.25f;
    lfo.restart(p, *engine);
    take(1);
    // A period of 0.25 s is 256 steps, and 2^32 / 256 = 2^24.
    EXPECT_EQ(lfo.increment, 1u << 24);
}

TEST_F(LfoTest, HostSyncStartsAtTheSongPosition) {
    p.timeOrTempo = 1.0f;
    p.hostSync = 1.0f;
    p.rate = 12.0f; // "1/2": a cycle of two quarter notes
    p.phase = 0.1f;
    engine->songPosition = 1.0f;
    lfo.restart(p, *engine);
    // One quarter into a two-quarter cycle is half a turn; adding the phase 0.1 gives 0.6.
    EXPECT_NEAR(lfo.phase / cycle, 0.6, 1e-6);

    // Past the end of the cycle the fraction wraps.
    engine->songPosition = 3.8f;
    p.phase = 0.5f;
    lfo.restart(p, *engine);
    // 3.8 quarters is 1.9 cycles, so 0.9 of a turn; plus 0.5 gives 1.4, which wraps to 0.4.
    EXPECT_NEAR(lfo.phase / cycle, 0.4, 1e-5);

    // Without host sync the phase parameter alone.
    p.hostSync = 0.0f;
    lfo.restart(p, *engine);
    EXPECT_NEAR(lfo.phase / cycle, 0.5, 1e-6);
}

TEST_F(LfoTest, HoldOutputsZeroThenTheAttackRuns) {
    p.form = 2.0f;                 // Square: +1 over the first half
    p.period = 1.0f;               // 1024 steps per cycle
    p.holdTime = 5.0f / 1024.0f;   // 5 steps
    p.attackTime = 9.0f / 1024.0f; // 9 steps: below the cap, a real attack
    lfo.restart(p, *engine);
    const std::vector<float> v = take(40);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], 0.0f) << i;
    // A one-pole step that reaches half way after 9 steps; since the square is +1, the first
    // attack step (index 5) outputs the coefficient itself.
    const float coef = 1.0f - std::pow(0.5f, 1.0f / 9.0f);
    EXPECT_NEAR(v[5], coef, 1e-6f);
    // After nine steps the remainder is (1 - coef)^9 = 0.5, so both checks expect 0.5.
    EXPECT_NEAR(v[5 + 8], 1.0f - std::pow(1.0f - coef, 9.0f), 1e-5f); // half way after 9 steps
    EXPECT_NEAR(v[13], 0.5f, 1e-5f);

    // An attack of 8 steps or less is above the cap: immediate.
    p.attackTime = 8.0f / 1024.0f;
    lfo.restart(p, *engine);
    // A coefficient of 1 means the level reaches the form's value within a single step.
    EXPECT_EQ(lfo.attackCoef, 1.0f);
    EXPECT_EQ(take(6)[5], 1.0f);

    // Hold 0: the first step is already in the attack.
    p.holdTime = 0.0f;
    // With hold 0 and the immediate attack kept from above, the very first value is +1.
    lfo.restart(p, *engine);
    EXPECT_EQ(take(1)[0], 1.0f);
}

TEST_F(LfoTest, HoldSpansRenderCallsOfAnySize) {
    p.form = 2.0f;
    p.period = 1.0f;
    p.holdTime = 20.0f / 1024.0f;
    lfo.restart(p, *engine);
    float out[16];
    // The first call covers steps 1 to 16, all of them inside the 20-step hold.
    lfo.render(out, nullptr, 32 * 16);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    // The second call covers steps 17 to 21: out[0] to out[3] finish the hold, and step 21 at
    // out[4] starts the immediate attack.
    lfo.render(out, nullptr, 32 * 5);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(out[4], 1.0f);
    EXPECT_EQ(lfo.stage, Lfo::stageAttack);
    EXPECT_EQ(lfo.elapsedSteps, 21);
}

TEST_F(LfoTest, ReleaseGlidesTowardsItsTarget) {
    p.form = 2.0f;
    p.period = 100.0f;
    p.releaseTime = 10.0f / 1024.0f;
    p.releaseTarget = 5.0f;
    lfo.restart(p, *engine);
    EXPECT_EQ(take(1)[0], 1.0f);
    lfo.release();
    const std::vector<float> v = take(200);
    // The tenth value after release lies half way from 1 to the target 5: (1 + 5) / 2 = 3.
    EXPECT_NEAR(v[9], 3.0f, 1e-3f); // half way from 1 to 5 after 10 steps
    EXPECT_NEAR(v[199], 5.0f, 1e-3f);
}

TEST_F(LfoTest, SpeedRowScalesTheIncrement) {
    p.period = 1.0f;
    lfo.restart(p, *engine);
    // Speed 127 gives 16 times the increment and -127 a sixteenth of it; the zero row gives the
    // plain increment.
    float fast[16], slow[16], none[16] = {};
    for (int i = 0; i < 16; ++i) {
        fast[i] = 127.0f;
        slow[i] = -127.0f;
    }
    take(1, none);
    const uint32_t increment = lfo.increment;
    uint32_t before = lfo.phase;
    take(1, fast);
    // take(1) renders one step, so the phase moves by a single scaled increment; the tolerances
    // absorb rounding.
    EXPECT_NEAR(static_cast<double>(lfo.phase - before), 16.0 * increment, 64.0);
    before = lfo.phase;
    take(1, slow);
    EXPECT_NEAR(static_cast<double>(lfo.phase - before), increment / 16.0, 1.0);

    // Extreme and undefined speed values stay defined.
    float wild[16] = {1e30f, -1e30f, NAN, INFINITY, -INFINITY};
    // Nothing is compared here; the render must only complete with these values.
    take(16, wild);
}

TEST_F(LfoTest, PartialCallsAdvanceByTheirShareOfAStep) {
    p.period = 1.0f;
    lfo.restart(p, *engine);
    float out[2] = {7.0f, 7.0f};
    // A zero-frame call leaves the phase, the output and the step count untouched.
    lfo.render(out, nullptr, 0);
    EXPECT_EQ(lfo.phase, 0u);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(lfo.elapsedSteps, 0);
    // One frame is a 32nd of a step: the phase advances by increment / 32, and out[1] stays
    // untouched.
    lfo.render(out, nullptr, 1);
    EXPECT_EQ(out[1], 7.0f);
    EXPECT_EQ(lfo.phase, lfo.increment / 32);
    // 32 single-frame calls add up to one step (give or take the truncation of each share).
    for (int i = 0; i < 31; ++i) lfo.render(out, nullptr, 1);
    // Each share truncates by less than one unit, so 32 shares fall at most 32 units short of a
    // full increment.
    EXPECT_NEAR(static_cast<double>(lfo.phase), lfo.increment, 32.0);
}

TEST_F(LfoTest, RandomFormsStepAtEachCycle) {
    p.form = 4.0f;
    // 16 steps per turn: 64 steps are four turns, each one holding a single table value.
    p.period = 16.0f / 1024.0f; // 16 steps per cycle
    lfo.restart(p, *engine);
    const std::vector<float> v = take(64);
    const uint32_t index = lfo.randomIndex;
    for (int i = 0; i < 15; ++i) EXPECT_EQ(v[i], v[0]);
    // randomIndex advances one entry per wrap, so the second turn (v[16]) uses the entry three
    // before the index reached after the fourth turn; & 4095 keeps it inside the table.
    EXPECT_EQ(v[16], p.table[(index - 3) & 4095]);
    EXPECT_EQ(v[63], p.table[index & 4095]);

    // Random Smooth passes through the table values at the wraps and between them smoothly.
    p.form = 5.0f;
    lfo.restart(p, *engine);
    const std::vector<float> s = take(32);
    // The smooth form keeps adjacent steps less than 0.5 apart.
    for (int i = 1; i < 32; ++i) EXPECT_LT(std::fabs(s[i] - s[i - 1]), 0.5f) << i;
}

TEST_F(LfoTest, DegenerateSettingsGiveDefinedResults) {
    struct Case {
        float period, tempo, rate, time, form;
    } cases[] = {
        {0.0f, 120.0f, 0.0f, 0.0f, 0.0f},     {NAN, 120.0f, 0.0f, 0.0f, 1.0f},
        {INFINITY, 120.0f, 0.0f, 0.0f, 5.0f}, {-1.0f, 120.0f, 0.0f, 0.0f, 4.0f},
        {1.0f, 0.0f, 10.0f, 1.0f, 0.0f},      {1.0f, 1e30f, 0.0f, 1.0f, 5.0f},
        {1.0f, 120.0f, -5.0f, 1.0f, 0.0f},    {1.0f, 120.0f, 1e20f, 1.0f, NAN},
        {1e-30f, 120.0f, 0.0f, 0.0f, -3.0f},
    };
    for (const Case& c : cases) {
        LfoParams q;
        q.period = c.period;
        q.timeOrTempo = c.time;
        q.rate = c.rate;
        q.form = c.form;
        // NaN and infinite envelope times join each case's odd period, tempo, rate or form, with
        // host sync on and a negative song position.
        q.holdTime = NAN;
        q.attackTime = INFINITY;
        q.releaseTime = NAN;
        engine->tempo = c.tempo;
        engine->songPosition = -7.5f;
        q.hostSync = 1.0f;
        Lfo l;
        l.restart(q, *engine);
        float out[16];
        // 512 frames make 16 full steps; 511 frames after the release make 15 full steps and a
        // 31-frame share, and all 16 entries of out must be finite.
        l.render(out, nullptr, 512);
        l.release();
        l.render(out, nullptr, 511);
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(out[i])) << c.period << " " << c.tempo;
    }
}

TEST(LfoEngine, FreeGlobalLfoRunsWithoutVoices) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(48000.0f);
    std::vector<float> left(4096), right(4096);
    engine->render(left.data(), right.data(), 4096, false); // the play mode's kill request
    // Global LFO 0 runs free and LFO 1 does not; both restart before the render under test so
    // their phases can be compared.
    engine->globalLfoParams[0].phaseFree = 1.0f;
    engine->globalLfoParams[1].phaseFree = 0.0f;
    engine->globalLfos[0].restart(engine->globalLfoParams[0], *engine);
    engine->globalLfos[1].restart(engine->globalLfoParams[1], *engine);
    const uint32_t free0 = engine->globalLfos[0].phase;
    const uint32_t held1 = engine->globalLfos[1].phase;
    ASSERT_EQ(engine->voiceHighWater, 0);
    // No voice, but the output still rings (the peak followers are up), so segments run.
    engine->peakL = 1.0f;
    // With no voice the output still rings because peakL is up, so segments run: the free LFO
    // advances while the other keeps its phase.
    engine->render(left.data(), right.data(), 4096, false);
    EXPECT_NE(engine->globalLfos[0].phase, free0);
    EXPECT_EQ(engine->globalLfos[1].phase, held1);

    // A restart of a free global LFO keeps its phase.
    const uint32_t running = engine->globalLfos[0].phase;
    // Restarting the free global LFO keeps its running phase.
    engine->globalLfos[0].restart(engine->globalLfoParams[0], *engine);
    EXPECT_EQ(engine->globalLfos[0].phase, running);
    // Global LFOs have no hold and an immediate attack.
    float out[1];
    // One 32-frame step is enough for the global LFO's level to reach 1.
    engine->globalLfos[1].render(out, nullptr, 32);
    EXPECT_EQ(engine->globalLfos[1].level, 1.0f);
}

TEST(LfoDeclaration, VoiceAndGlobalParameters) {
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry registry;
    LfoParams voice, global;
    // Index 2 goes into the ids and the name; the string "3" goes into the name template only.
    Lfo::declareParameters(voice, 2, "3", registry, *engine);
    const char* const voiceIds[] = {"LF2F",  "LF2PH", "LF2PHF", "LF2TT", "LF2PRD", "LF2RAT",
                                    "LF2HS", "LF2HT", "LF2AT",  "LF2RT", "LF2RO"};
    // A voice LFO declares 11 parameters, including hold, attack, release and release target.
    ASSERT_EQ(registry.size(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_STREQ(registry[i]->id(), voiceIds[i]);
    EXPECT_EQ(std::string(registry[0]->name()), "Low Frequency Oscillator 2 Form");
    EXPECT_EQ(std::string(registry[0]->nameTemplate()), "Low Frequency Oscillator 3 Form");
    EXPECT_EQ(registry[0]->optionCount(), 18);
    EXPECT_STREQ(registry[0]->optionName(14), "StepUD 4");
    EXPECT_NE(registry[0]->options[7].shortNameCrc, 0u);
    EXPECT_EQ(registry[0]->options[8].shortNameCrc, 0u);
    EXPECT_EQ(registry[5]->optionCount(), 20);
    EXPECT_STREQ(registry[5]->optionName(7), "1/16 .");
    // Parameter 3 (LF2TT) marks the engine's tabsChangedFlag when it changes.
    EXPECT_EQ(registry[3]->dirty, &engine->tabsChangedFlag);
    EXPECT_EQ(voice.globalLfo, 0);
    EXPECT_EQ(voice.hostSync, 1.0f);
    EXPECT_NEAR(voice.period, 0.1666666f, 1e-6f);
    EXPECT_NEAR(voice.attackTime, 0.125f, 1e-6f);
    EXPECT_NEAR(voice.releaseTime, 1.5f, 1e-6f);
    // The period ranges from 0.0078125 to 32, and the release target (parameter 10) from -1 to 5.
    EXPECT_NEAR(registry[4]->fromNormalized(0.0f), 0.0078125f, 1e-7f);
    EXPECT_NEAR(registry[4]->fromNormalized(1.0f), 32.0f, 1e-4f);
    EXPECT_NEAR(registry[10]->fromNormalized(0.0f), -1.0f, 1e-6f);
    EXPECT_NEAR(registry[10]->fromNormalized(1.0f), 5.0f, 1e-6f);
    EXPECT_TRUE(layoutIsBalanced(registry.layout));

    ParameterRegistry globals;
    // Global index 101 declares 8 parameters: it adds LF101PHT and drops hold time, attack,
    // release and release target.
    Lfo::declareParameters(global, 101, "G2", globals, *engine);
    const char* const globalIds[] = {"LF101F",  "LF101PH",  "LF101PHF", "LF101PHT",
                                     "LF101TT", "LF101PRD", "LF101RAT", "LF101HS"};
    ASSERT_EQ(globals.size(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(globals[i]->id(), globalIds[i]);
    EXPECT_EQ(std::string(globals[0]->nameTemplate()), "Low Frequency Oscillator G2 Form");
    EXPECT_EQ(global.globalLfo, 1);
    EXPECT_EQ(global.attackTime, 0.0f);
    // Declaring a global LFO leaves its attack at 0 and tableForm at -1, so no table has been
    // built yet.
    EXPECT_EQ(global.tableForm, -1);
    EXPECT_TRUE(layoutIsBalanced(globals.layout));
    // The layout must contain both the time and the tempo tab, each named after the LFO's index.
    bool timeTab = false, tempoTab = false;
    for (const LayoutNode& n : globals.layout) {
        timeTab = timeTab || n.name == "LF101TimeTab";
        tempoTab = tempoTab || n.name == "LF101TempoTab";
    }
    EXPECT_TRUE(timeTab && tempoTab);
}

} // namespace
