// Envelope generators: segment lengths from times and velocity, the four curve shapes on every
// segment, release and fast release, level velocity, legato starts and the declarations.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/modulators/envelope.h"
#include "engine/synth_engine.h"

namespace {

// At 32768 Hz one control step lasts 1/1024 s, so a time of n/1024 s gives exactly n steps.
constexpr float stepRate = 32768.0f;
// At stepRate this is 128 frames, that is four control steps of 32 frames, so every segment set
// from it lasts exactly four values.
constexpr float fourSteps = 4.0f / 1024.0f;

class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine->sampleRate = stepRate;
        // All five segments last four steps, so in the shape test the segment boundaries fall on
        // every fourth value.
        p.attackTime = p.decay1Time = p.decay2Time = p.release1Time = p.release2Time = fourSteps;
        // With every sensitivity at zero, the velocity given to noteOn changes neither lengths nor
        // levels, so the tests can pass any velocity.
        p.attackVelocity = p.decayVelocity = p.levelVelocity = 0.0f;
    }

    // Arguments follow the segment order: attack, decay 1, decay 2, release 1, release 2.
    void setShapes(float a, float d1, float d2, float r1, float r2) {
        p.attackShape = a;
        p.decay1Shape = d1;
        p.decay2Shape = d2;
        p.release1Shape = r1;
        p.release2Shape = r2;
    }

    // Renders n control values in segments of uneven sizes (up to 16 values each), so that segment
    // boundaries fall inside the envelope's own segments.
    std::vector<float> take(int n) {
        std::vector<float> values;
        // The chunk sizes give 16, 2, 1, 5, 15 and 2 values, since a chunk of f frames yields (f +
        // 31) / 32 values (33 frames → 2).
        static const int frames[] = {512, 33, 1, 150, 480, 64};
        int next = 0;
        while (static_cast<int>(values.size()) < n) {
            int f = frames[next++ % 6];
            const int left = n - static_cast<int>(values.size());
            // A chunk that would give more values than are still wanted is cut to whole steps:
            // with 3 left, 512 frames become 96 frames and 3 values.
            if ((f + 31) / 32 > left) f = 32 * left;
            // Room for at most 16 values plus one sentinel slot.
            float out[17];
            const int count = (f + 31) / 32;
            // The sentinel sits just past the last value this render may write; the check below
            // catches an overrun.
            out[count] = 12345.0f;
            env.render(out, f);
            EXPECT_EQ(out[count], 12345.0f) << "wrote past " << count << " values for " << f << " frames";
            values.insert(values.end(), out, out + count);
        }
        return values;
    }

    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    EnvelopeParams p;
    Envelope env;
};

TEST_F(EnvelopeTest, WritesOneValuePerStartedControlStep) {
    // The last argument true restarts the envelope from zero; false keeps the present level (see
    // the legato test).
    env.noteOn(0.5f, 0.5f, p, *engine, true);
    float out[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
    env.render(out, 0);
    env.render(out, -32);
    // A render of zero frames or of a negative count writes nothing.
    EXPECT_EQ(out[0], -7.0f);
    env.render(out, 33);
    // 33 frames start two control steps, so out[0] and out[1] are written and out[2] is not.
    EXPECT_NE(out[1], -7.0f);
    EXPECT_EQ(out[2], -7.0f);
}

// Lengths are frames / 32, truncated. Example: 1 s at 44100 Hz is 1378.125 → 1378 steps. The
// 0.0015625 s attack is about 69 frames, under 2 ms, so its length is 0. The 88192 expected for
// decay sensitivity 3 is 1378 × 64.
TEST_F(EnvelopeTest, LengthsFollowTimesSampleRateAndVelocity) {
    struct Case {
        const char* what;
        float sampleRate, attackTime, decay1Time, attackVelocity, decayVelocity, velocity;
        int32_t attack, decay1;
    } cases[] = {
        {"shortest decay at 44.1 kHz", 44100.0f, 0.0015625f, 0.00390625f, 0.13f, 0.0f, 1.0f, 0, 5},
        {"shortest decay at 48 kHz", 48000.0f, 0.0015625f, 0.00390625f, 0.13f, 0.0f, 1.0f, 0, 5},
        {"attack at 2 ms is kept", 44100.0f, 0.002f, 1.0f, 0.0f, 0.0f, 1.0f, 2, 1378},
        {"attack just below 2 ms is dropped", 44100.0f, 0.00199f, 1.0f, 0.0f, 0.0f, 1.0f, 0, 1378},
        {"velocity 1, sensitivity 1: 4096 times shorter", 44100.0f, 10.0f, 1.0f, 1.0f, 0.0f, 1.0f, 3, 1378},
        {"velocity 0, sensitivity 1: 4096 times longer", 44100.0f, 10.0f, 1.0f, 1.0f, 0.0f, 0.0f, 56448000,
         1378},
        {"velocity 0.5 leaves the attack", 44100.0f, 10.0f, 1.0f, 1.0f, 0.0f, 0.5f, 13781, 1378},
        {"decay sensitivity 3, velocity 1: 64 times longer", 44100.0f, 0.001f, 1.0f, 0.0f, 3.0f, 1.0f, 0,
         88192},
        {"decay sensitivity 3, velocity 0: 64 times shorter", 44100.0f, 0.001f, 1.0f, 0.0f, 3.0f, 0.0f, 0,
         21},
        {"decay sensitivity -3, velocity 1: 64 times shorter", 44100.0f, 0.001f, 1.0f, 0.0f, -3.0f, 1.0f, 0,
         21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->sampleRate = c.sampleRate;
        p.attackTime = c.attackTime;
        p.decay1Time = c.decay1Time;
        p.decay2Time = p.release1Time = p.release2Time = 0.00390625f;
        p.attackVelocity = c.attackVelocity;
        p.decayVelocity = c.decayVelocity;
        env.noteOn(0.5f, c.velocity, p, *engine, true);
        EXPECT_EQ(env.lengths[0], c.attack);
        EXPECT_EQ(env.lengths[1], c.decay1);
        // Decay 2 and both releases ignore both sensitivities: 44100 × 0.00390625 / 32 ≈ 5.38 → 5,
        // and at 48000 Hz 5.86 → 5.
        EXPECT_EQ(env.lengths[2], static_cast<int32_t>(c.sampleRate * 0.00390625f / 32.0f));
        EXPECT_EQ(env.lengths[3], env.lengths[2]);
        EXPECT_EQ(env.lengths[4], env.lengths[2]);
    }
}

// Infinite or huge products stop at INT32_MAX - 1, while NaN rates, NaN times and negative times
// give 0. Either way, rendering and release must still give finite values.
TEST_F(EnvelopeTest, LengthsSaturateAndRenderingStillProgresses) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float sampleRate, time;
        int32_t expected;
    } cases[] = {
        {1e30f, 1.0f, INT32_MAX - 1}, {inf, 1.0f, INT32_MAX - 1}, {nan, 1.0f, 0},
        {44100.0f, nan, 0},           {44100.0f, -5.0f, 0},       {44100.0f, inf, INT32_MAX - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        SCOPED_TRACE(c.time);
        engine->sampleRate = c.sampleRate;
        p.attackTime = p.decay1Time = p.decay2Time = p.release1Time = p.release2Time = c.time;
        // Decay sensitivity 3 at velocity 1 makes decay 1 64 times longer; it must still saturate
        // rather than overflow.
        p.decayVelocity = 3.0f;
        env.noteOn(0.5f, 1.0f, p, *engine, true);
        // Only segments 1 to 4 are checked; the attack is left out.
        for (int s = 1; s < 5; ++s) EXPECT_EQ(env.lengths[s], c.expected) << s;
        const std::vector<float> values = take(40);
        env.release();
        // The release part is rendered only to check that it runs; only the values taken before
        // the release are tested.
        take(40);
        for (float v : values) EXPECT_TRUE(std::isfinite(v));
    }
}

// Each segment follows its own shape: over four rotations every segment runs every shape, and each
// segment of four steps is checked at a quarter, a half, three quarters and its whole length.
TEST_F(EnvelopeTest, EverySegmentFollowsItsShape) {
    // Each row holds a shape's value at 1/4, 1/2, 3/4 and the whole of a segment. "L" is "E"
    // mirrored: 0.0270643 = 1 - 0.9729357.
    static const float curve[4][4] = {{0.25f, 0.5f, 0.75f, 1.0f},                  // "/"
                                      {0.7931545f, 0.9594847f, 0.9943735f, 1.0f},  // "S"
                                      {0.7333896f, 0.9147395f, 0.9729357f, 1.0f},  // "E"
                                      {0.0270643f, 0.0852605f, 0.2666104f, 1.0f}}; // "L"
    p.attackLevel = 1.0f;
    p.decay1Level = -1.0f;
    p.sustainLevel = 0.5f;
    p.releaseLevel = 0.25f;
    // Each segment starts at the previous target; the attack starts at 0 because noteOn
    // retriggers.
    const float starts[5] = {0.0f, 1.0f, -1.0f, 0.5f, 0.25f};
    const float targets[5] = {1.0f, -1.0f, 0.5f, 0.25f, 0.0f};
    for (int rotation = 0; rotation < 4; ++rotation) {
        int shapes[5];
        // Segment s gets shape (s + rotation) % 4, so over the four rotations each segment runs
        // each shape once.
        for (int s = 0; s < 5; ++s) shapes[s] = (s + rotation) % 4;
        // Stored shapes come from a stepped parameter; a value a little off its step still rounds.
        setShapes(shapes[0] + 0.4f, shapes[1] - 0.4f, static_cast<float>(shapes[2]),
                  static_cast<float>(shapes[3]), static_cast<float>(shapes[4]));
        env.noteOn(0.5f, 0.5f, p, *engine, true);
        // Twelve values: attack, decay 1 and decay 2, four steps each.
        std::vector<float> values = take(12);
        // Each take(7) keeps only its last value, so three samples are spread over 21 steps of
        // sustain.
        for (int i = 0; i < 3; ++i) values.push_back(take(7).back()); // the sustain holds
        env.release(); // its one-step render reads the sustain level
        // Four values of release 1, four of release 2 and two after the end.
        std::vector<float> released = take(10);
        values.insert(values.end(), released.begin(), released.end());
        // values: attack, decay 1, decay 2 (4 each), 3 sustain samples, release 1, release 2, 2 after the
        // end.
        for (int s = 0; s < 5; ++s) {
            // Segments 0 to 2 start at values 0, 4 and 8. The releases start at 15 and 19, after
            // the three sustain samples.
            const int first = s < 3 ? 4 * s : 15 + 4 * (s - 3);
            for (int i = 0; i < 4; ++i) {
                // Example: decay 1 with "/" at step 1 gives 1 + 0.25 × (-1 - 1) = 0.5.
                const float expected = starts[s] + curve[shapes[s]][i] * (targets[s] - starts[s]);
                EXPECT_NEAR(values[first + i], expected, 2e-6f)
                    << "rotation " << rotation << " segment " << s << " step " << i + 1;
            }
        }
        for (int i = 12; i < 15; ++i) EXPECT_EQ(values[i], 0.5f);
        // Once release 2 is done the output stays exactly 0, not just near it.
        EXPECT_EQ(values[23], 0.0f);
        EXPECT_EQ(values[24], 0.0f);
        EXPECT_TRUE(env.ended());
    }
}

TEST_F(EnvelopeTest, ShapesRunFromZeroToOne) {
    // Shapes -1 and 4 lie outside the four options and still run from 0 to 1.
    for (int shape = -1; shape < 5; ++shape) {
        EXPECT_NEAR(Envelope::shapeValue(shape, 0.0f), 0.0f, 1e-6f) << shape;
        EXPECT_NEAR(Envelope::shapeValue(shape, 1.0f), 1.0f, 1e-6f) << shape;
    }
    EXPECT_EQ(Envelope::shapeValue(7, 0.3f), 0.3f); // an unknown shape is the straight line
}

TEST_F(EnvelopeTest, AttackBelowTwoMillisecondsStartsOnTheDecayCurve) {
    p.attackTime = 0.0015625f;
    p.attackLevel = 1.0f;
    p.decay1Level = 0.8f;
    env.noteOn(0.5f, 0.5f, p, *engine, true);
    // A zero-length attack goes straight to decay 1, starting from the attack level.
    EXPECT_EQ(env.lengths[0], 0);
    EXPECT_NEAR(take(1)[0], 0.95f, 1e-6f); // a quarter of the way from 1 to 0.8
}

TEST_F(EnvelopeTest, ReleaseInsideTheAttackStartsFromThePresentLevel) {
    // A 100-step linear attack, so step n reads n / 100.
    p.attackTime = 100.0f / 1024.0f;
    p.attackLevel = 1.0f;
    p.releaseLevel = 0.01f;
    env.noteOn(0.5f, 0.5f, p, *engine, true);
    const std::vector<float> attack = take(10);
    EXPECT_NEAR(attack[9], 0.10f, 1e-6f);
    env.release(); // takes the 11th attack value as its start
    // The release happens during the attack, so release 1 takes over straight away.
    EXPECT_EQ(env.stage, Envelope::stageRelease1);
    EXPECT_NEAR(env.level, 0.11f, 1e-6f);
    const std::vector<float> release = take(9);
    // Release 1 runs its four steps from 0.11 to 0.01: the first value is 0.11 - 0.025 = 0.085.
    EXPECT_NEAR(release[0], 0.11f + 0.25f * (0.01f - 0.11f), 1e-6f);
    EXPECT_NEAR(release[3], 0.01f, 1e-6f);
    // release[7] ends release 2 at 0, and the envelope reports ended on the next step.
    EXPECT_NEAR(release[7], 0.0f, 1e-6f);
    EXPECT_EQ(release[8], 0.0f);
    EXPECT_TRUE(env.ended());
}

// A fast release falls to 0 in exactly 32 control steps along the release 2 shape, whatever the
// release 2 time, from sustain, from inside release 1, and from an envelope that never started.
TEST_F(EnvelopeTest, FastReleaseReachesZeroInThirtyTwoSteps) {
    // With ten-second releases an ordinary release would be nowhere near 0 after 32 steps, so only
    // the fast release can pass.
    p.release2Time = 10.0f;
    p.release1Time = 10.0f;
    p.sustainLevel = 0.7f;
    for (int from = 0; from < 3; ++from) {
        SCOPED_TRACE(from);
        Envelope fresh;
        // Case 2 fast-releases an envelope that never got a noteOn.
        Envelope& e = from == 2 ? fresh : env;
        float start = 0.0f;
        if (from < 2) {
            env.noteOn(0.5f, 0.5f, p, *engine, true);
            // Twenty steps run past the 12 steps of attack and decays, into sustain at 0.7.
            take(20);
            if (from == 1) {
                env.release();
                // Release 1 lasts about 10240 steps, so after 100 steps it is still well above 0.
                take(100);
            }
            // Records the level and moves one step, so the fast release starts from the level that
            // follows.
            start = take(1)[0];
            ASSERT_GT(start, 0.0f);
        }
        e.fastRelease();
        float values[64];
        // Four renders of 512 frames give 16 values each, 64 in all.
        for (int i = 0; i < 4; ++i) e.render(values + 16 * i, 512);
        if (from < 2) {
            // Strictly falling from just below the level where the fast release took over.
            EXPECT_LT(values[0], start);
            EXPECT_GT(values[30], 0.0f);
            for (int i = 1; i < 32; ++i) EXPECT_LT(values[i], values[i - 1]) << i;
        }
        // The 32nd value is exactly 0, and the envelope has ended.
        EXPECT_EQ(values[31], 0.0f);
        EXPECT_TRUE(e.ended());
        for (int i = 32; i < 64; ++i) EXPECT_EQ(values[i], 0.0f);
    }
}

TEST_F(EnvelopeTest, LevelVelocityScalesEveryLevel) {
    // Sensitivity 1 makes the velocity the full gain on every level.
    p.levelVelocity = 1.0f;
    p.attackLevel = 1.0f;
    p.decay1Level = -0.8f;
    p.sustainLevel = 0.7f;
    p.releaseLevel = 0.3f;
    // Velocity 0 with sensitivity 1: silent from start to end.
    env.noteOn(0.5f, 0.0f, p, *engine, true);
    std::vector<float> values = take(20);
    env.release();
    const std::vector<float> released = take(10);
    values.insert(values.end(), released.begin(), released.end());
    for (float v : values) EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(env.ended());

    // Velocity 0.5 halves every target; velocity 1 keeps them.
    const float g[2] = {0.5f, 1.0f};
    for (int i = 0; i < 2; ++i) {
        env.noteOn(0.5f, g[i], p, *engine, true);
        const float expected[5] = {g[i] * 1.0f, g[i] * -0.8f, g[i] * 0.7f, g[i] * 0.3f, 0.0f};
        // levels[4] is the final target, which stays 0 whatever the velocity.
        for (int s = 0; s < 5; ++s) EXPECT_FLOAT_EQ(env.levels[s], expected[s]) << s;
    }
}

TEST_F(EnvelopeTest, LegatoStartRisesFromThePresentLevel) {
    p.sustainLevel = 0.7f;
    env.noteOn(0.5f, 0.5f, p, *engine, true);
    // Thirty steps run past the three four-step segments, into sustain.
    take(30);
    ASSERT_EQ(env.stage, Envelope::stageSustain);
    env.noteOn(0.5f, 0.5f, p, *engine, false);
    EXPECT_EQ(env.stage, Envelope::stageAttack);
    // A legato start keeps 0.7 and rises a quarter of the way to the attack level of 1: 0.775.
    EXPECT_NEAR(take(1)[0], 0.7f + 0.25f * (1.0f - 0.7f), 1e-6f);

    env.noteOn(0.5f, 0.5f, p, *engine, true);
    // A retriggered start drops back to 0, so its first value is 0.25.
    EXPECT_NEAR(take(1)[0], 0.25f, 1e-6f);
}

// One envelope's declaration on its own registry: parameters, ranges, defaults, change bytes and the
// panel nodes in order.
TEST(EnvelopeDeclaration, DeclaresSeventeenParametersAndTheDisplay) {
    ParameterRegistry registry;
    EnvelopeParams p;
    // Index 2 goes into ids and names; the string "3" goes into the name template.
    Envelope::declareParameters(p, 2, "3", registry);

    struct Expected {
        const char* id;
        const char* name;
        const char* unit;
        float* value;
        float lowest, highest, defaultValue;
        int width, height;
        bool dirty;
    } expected[] = {
        {"EG2AS", "Attack Shape", "shape", &p.attackShape, 0, 3, 0, 8, 8, true},
        {"EG2AT", "Attack Time", "s", &p.attackTime, 0.0015625f, 25.6f, 0.0015625f, 17, 17, true},
        {"EG2AL", "Attack Level", "", &p.attackLevel, -1, 1, 1.0f, 12, 22, true},
        {"EG2DS1", "Delay Shape 1", "shape", &p.decay1Shape, 0, 3, 0, 8, 8, true},
        {"EG2DT1", "Decay Time 1", "s", &p.decay1Time, 0.00390625f, 64, 0.00390625f, 17, 17, true},
        {"EG2DL1", "Decay Level", "", &p.decay1Level, -1, 1, 0.8f, 12, 22, true},
        {"EG2DS2", "Delay Shape 2", "shape", &p.decay2Shape, 0, 3, 0, 8, 8, true},
        {"EG2DT2", "Decay Time 2", "s", &p.decay2Time, 0.00390625f, 64, 0.00390625f, 17, 17, true},
        {"EG2S", "Sustain Level", "", &p.sustainLevel, -1, 1, 0.7f, 12, 22, true},
        {"EG2RS1", "Release Shape 1", "shape", &p.release1Shape, 0, 3, 0, 8, 8, true},
        {"EG2RT1", "Release Time 1", "s", &p.release1Time, 0.00390625f, 64, 0.00390625f, 17, 17, true},
        {"EG2RL", "Release Level", "s", &p.releaseLevel, -1, 1, 0.01f, 12, 22, true},
        {"EG2RS2", "Release Shape 2", "shape", &p.release2Shape, 0, 3, 0, 8, 8, true},
        {"EG2RT2", "Release Time 2", "s", &p.release2Time, 0.00390625f, 64, 0.00390625f, 17, 17, true},
        {"EG2AVS", "Attack Velocity Sensitivity", "", &p.attackVelocity, 0, 1, 0.13f, 12, 22, false},
        {"EG2DVS", "Decay Velocity Sensitivity", "", &p.decayVelocity, -3, 3, 0, 12, 22, false},
        {"EG2LVS", "Level Velocity Sensitivity", "", &p.levelVelocity, 0, 1, 0.5f, 12, 22, false},
    };
    ASSERT_EQ(registry.size(), 17);
    for (int i = 0; i < 17; ++i) {
        const Expected& e = expected[i];
        const Parameter& q = *registry[i];
        SCOPED_TRACE(e.id);
        EXPECT_STREQ(q.id(), e.id);
        EXPECT_EQ(std::string(q.name()), std::string("Envelope Generator 2 ") + e.name);
        EXPECT_EQ(std::string(q.nameTemplate()), std::string("Envelope Generator 3 ") + e.name);
        EXPECT_EQ(q.unit, e.unit);
        EXPECT_EQ(q.value, e.value);
        // The range ends are read back through fromNormalized. The upper end has a looser
        // tolerance because it reaches 25.6 and 64.
        EXPECT_NEAR(q.fromNormalized(0.0f), e.lowest, 1e-6f);
        EXPECT_NEAR(q.fromNormalized(1.0f), e.highest, 1e-4f);
        // Declaration writes each default into its field of p.
        EXPECT_NEAR(*e.value, e.defaultValue, 1e-6f);
        EXPECT_EQ(q.width, e.width);
        EXPECT_EQ(q.height, e.height);
        // Shapes, times and levels point their dirty flag at p.changed; the three sensitivities
        // have none.
        EXPECT_EQ(q.dirty, e.dirty ? &p.changed : nullptr);
        if (std::strcmp(e.unit, "shape") == 0) {
            ASSERT_EQ(q.optionCount(), 4);
            EXPECT_STREQ(q.optionName(0), "/");
            EXPECT_STREQ(q.optionName(3), "L");
            EXPECT_EQ(q.curve, CurveStepped);
        } else {
            EXPECT_EQ(q.optionCount(), 0);
        }
    }

    // Five columns (3, 3, 3, 3 and 2 parameters), the display, then a column holding a row of three
    // one-parameter columns.
    struct Node {
        // paramIndex counts the parameters placed before the node, so Column 0 … End 3 holds
        // parameters 0 to 2.
        int kind, paramIndex;
    } nodes[] = {{LayoutColumn, 0},  {LayoutEnd, 3},     {LayoutColumn, 3},   {LayoutEnd, 6},
                 {LayoutColumn, 6},  {LayoutEnd, 9},     {LayoutColumn, 9},   {LayoutEnd, 12},
                 {LayoutColumn, 12}, {LayoutEnd, 14},    {LayoutElement, 14}, {LayoutColumn, 14},
                 {LayoutRow, 14},    {LayoutColumn, 14}, {LayoutEnd, 15},     {LayoutColumn, 15},
                 {LayoutEnd, 16},    {LayoutColumn, 16}, {LayoutEnd, 17},     {LayoutEnd, 17},
                 {LayoutEnd, 17}};
    ASSERT_EQ(registry.layout.size(), std::size(nodes));
    for (size_t i = 0; i < std::size(nodes); ++i) {
        EXPECT_EQ(registry.layout[i].kind, nodes[i].kind) << i;
        EXPECT_EQ(registry.layout[i].paramIndex, nodes[i].paramIndex) << i;
    }
    // Node 10 is the LayoutElement between the fifth column and the nested row.
    const LayoutNode& display = registry.layout[10];
    EXPECT_EQ(display.name, "EG2AdsrDisplay");
    EXPECT_EQ(display.width, 128);
    EXPECT_EQ(display.height, 32);
    EXPECT_TRUE(layoutIsBalanced(registry.layout));

    // Writing a shape, time or level raises the change byte; a sensitivity does not.
    p.changed.store(0);
    // Index 15 is the decay velocity sensitivity, which has no dirty flag, so changed stays 0.
    registry[15]->setValue(1.0f);
    EXPECT_EQ(p.changed.load(), 0);
    // Index 10 is Release Time 1: the write raises changed and lands in p.release1Time.
    registry[10]->setValue(0.3f);
    EXPECT_EQ(p.changed.load(), 1);
    EXPECT_NEAR(p.release1Time, 0.3f, 1e-6f);
}

// Inside the engine: all eight envelopes are declared, each parameter drives its own block, and a
// new patch starts with the lowest times.
TEST(EnvelopeDeclaration, EngineDeclaresAllEightEnvelopes) {
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // The engine's envelopes are numbered 0 to 7, so their ids run from "EG0…" to "EG7…".
        EnvelopeParams& p = engine->patch.envelopes[k];
        // A new patch starts with the lowest times: attack 0.0015625 s, and 0.00390625 s for the
        // other segments.
        EXPECT_FLOAT_EQ(p.attackTime, 0.0015625f);
        EXPECT_FLOAT_EQ(p.release2Time, 0.00390625f);
        const std::string id = "EG" + std::to_string(k) + "RT1";
        const std::string display = "EG" + std::to_string(k) + "AdsrDisplay";
        int found = 0;
        for (int i = 0; i < registry.size(); ++i) {
            if (id != registry[i]->id()) continue;
            ++found;
            // Setting the value through the registry must write into patch.envelopes[k], not into
            // another envelope's block.
            registry[i]->setValue(2.0f);
            EXPECT_FLOAT_EQ(p.release1Time, 2.0f);
        }
        EXPECT_EQ(found, 1);
        int displays = 0;
        for (const LayoutNode& node : registry.layout)
            displays += node.kind == LayoutElement && node.name == display;
        // Each envelope has exactly one display element among all the layout nodes.
        EXPECT_EQ(displays, 1);
    }
}

} // namespace
