// Keyboard glide in its three modes, the detached-note reset, the mode kept for a whole glide, the
// MIDI controller sources and the keyboard declaration.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/modulators/controller_source.h"
#include "engine/modulators/keyboard_glide.h"
#include "engine/synth_engine.h"

namespace {

// At 32768 Hz a control step lasts 1/1024 s, so a glide time of n/1024 s gives n steps.
constexpr float stepRate = 32768.0f;
constexpr float semitone = 1.0f / 127.0f;

class GlideTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine->sampleRate = stepRate;
        voice().patch = &engine->patch;
        p.glideOn = 1.0f;
        p.resetDetached = 1.0f;
        p.velocitySensitivity = 0.0f;
        engine->lastKey = 60.0f * semitone;
        engine->lastHeldIndex = 1; // another key is held: legato playing glides
    }

    Voice& voice() { return engine->voices[0]; }

    void start(float mode, float steps, float note = 72.0f) {
        p.mode = mode;
        p.glideTime = steps / 1024.0f;
        glide.noteOn(note * semitone, 0.5f, p, voice(), false);
    }

    std::vector<float> take(int n) {
        std::vector<float> values;
        while (static_cast<int>(values.size()) < n) {
            const int count = std::min(16, n - static_cast<int>(values.size()));
            float out[16];
            glide.render(out, 32 * count);
            values.insert(values.end(), out, out + count);
        }
        return values;
    }

    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    KeyboardGlideParams p;
    KeyboardGlide glide;
};

TEST_F(GlideTest, ExpHalvesTheDistanceEveryNSteps) {
    start(0.0f, 10.0f);
    const std::vector<float> v = take(40);
    EXPECT_NEAR(v[9], 66.0f * semitone, 1e-5f);
    EXPECT_NEAR(v[19], 69.0f * semitone, 1e-5f);
    EXPECT_EQ(glide.currentPitch(), 72.0f * semitone);
}

// In single precision current += (target - current) * step stops moving once the step is below half an
// ulp of the key, further from the target than the arrival test; the glide must still arrive.
TEST_F(GlideTest, ExpArrivesExactlyAtHighRatesAndSlowVelocities) {
    struct Case {
        float rate, sensitivity, velocity, from, to;
    } cases[] = {{44100.0f, 0.0f, 0.5f, 60.0f, 72.0f},
                 {44100.0f, 1.0f, 1.0f / 127.0f, 60.0f, 72.0f},
                 {96000.0f, 0.0f, 0.5f, 72.0f, 60.0f},
                 {192000.0f, 0.0f, 0.5f, 60.0f, 72.0f},
                 {192000.0f, 1.0f, 1.0f / 127.0f, 100.0f, 3.0f}};
    for (const Case& c : cases) {
        engine->sampleRate = c.rate;
        engine->lastKey = c.from * semitone;
        p.mode = 0.0f;
        p.glideTime = 0.1f;
        p.velocitySensitivity = c.sensitivity;
        glide.noteOn(c.to * semitone, c.velocity, p, voice(), false);
        // Far more steps than the glide needs to come within float resolution of its target.
        const std::vector<float> v = take(400000);
        EXPECT_EQ(v.back(), c.to * semitone) << c.rate << " Hz, velocity " << c.velocity;
    }
}

TEST_F(GlideTest, ConstantTimeArrivesAfterFourNSteps) {
    start(1.0f, 5.0f);
    const std::vector<float> v = take(25);
    for (int i = 0; i < 19; ++i) EXPECT_NEAR(v[i], (60.0f + 0.6f * (i + 1)) * semitone, 1e-5f) << i;
    EXPECT_NEAR(v[19], 72.0f * semitone, 1e-5f);
    EXPECT_EQ(v[24], 72.0f * semitone);
    // Downwards the same time, whatever the distance.
    engine->lastKey = 72.0f * semitone;
    start(1.0f, 5.0f, 48.0f);
    const std::vector<float> d = take(21);
    EXPECT_NEAR(d[9], 60.0f * semitone, 1e-5f);
    EXPECT_EQ(d[20], 48.0f * semitone);
}

TEST_F(GlideTest, ConstantSpeedEndsWithAJump) {
    start(2.0f, 5.0f); // 7 semitones per 20 steps: 0.35 a step
    const std::vector<float> v = take(40);
    EXPECT_NEAR(v[0], 60.35f * semitone, 1e-5f);
    EXPECT_NEAR(v[33], (60.0f + 0.35f * 34.0f) * semitone, 1e-4f);
    EXPECT_LT(v[33], 72.0f * semitone);
    EXPECT_EQ(v[34], 72.0f * semitone); // the last fraction of a step is a jump
    EXPECT_EQ(v[39], 72.0f * semitone);
}

TEST_F(GlideTest, DetachedNotesAndGlideOffDoNotGlide) {
    engine->lastHeldIndex = 0;
    start(0.0f, 10.0f);
    EXPECT_EQ(take(1)[0], 72.0f * semitone);

    p.resetDetached = 0.0f;
    start(0.0f, 10.0f);
    EXPECT_LT(take(1)[0], 72.0f * semitone);

    p.glideOn = 0.0f;
    EXPECT_EQ(take(1)[0], 72.0f * semitone);
}

TEST_F(GlideTest, ModeChangeMidGlideKeepsTheGlideItStarted) {
    start(1.0f, 5.0f); // C.TIME: a step of 0.6 semitone
    take(5);
    p.mode = 0.0f; // EXP now: the running glide stays linear
    const std::vector<float> v = take(20);
    EXPECT_NEAR(v[0], 63.6f * semitone, 1e-5f);
    EXPECT_EQ(v[19], 72.0f * semitone);
    p.mode = 2.0f;
    start(0.0f, 10.0f); // a new note takes the mode of its time
    EXPECT_EQ(glide.mode, KeyboardGlide::modeExp);
}

TEST_F(GlideTest, LegatoContinuesFromThePresentKey) {
    start(1.0f, 5.0f);
    take(10); // half way: 66
    glide.noteOn(60.0f * semitone, 0.5f, p, voice(), true);
    const std::vector<float> v = take(20);
    EXPECT_NEAR(v[0], (66.0f - 0.3f) * semitone, 1e-5f);
    EXPECT_NEAR(v[19], 60.0f * semitone, 1e-6f);
}

TEST_F(GlideTest, VelocityShortensTheGlide) {
    p.velocitySensitivity = 1.0f;
    p.mode = 1.0f;
    p.glideTime = 40.0f / 1024.0f;
    glide.noteOn(72.0f * semitone, 1.0f, p, voice(), false); // 40 / 2^3 = 5 steps: 20 to arrive
    const std::vector<float> v = take(20);
    EXPECT_NEAR(v[19], 72.0f * semitone, 1e-5f);
    EXPECT_LT(v[18], 72.0f * semitone);
}

TEST(ControllerSources, PitchBendAndFourteenBitControllers) {
    struct Bend {
        int lsb, msb;
        float expected;
    } bends[] = {{0, 64, 0.0f}, {0, 0, -1.0f}, {127, 127, 8191.0f / 8192.0f}, {0, 96, 0.5f}};
    for (const Bend& b : bends) {
        ControllerSource c;
        c.setPitchBend(b.lsb, b.msb);
        EXPECT_EQ(c.target, b.expected) << b.lsb << " " << b.msb;
    }

    ControllerSource wheel;
    wheel.setMsb(64);
    EXPECT_EQ(wheel.target, 0.5f);
    wheel.setLsb(64);
    EXPECT_EQ(wheel.target, 0.50390625f);
    wheel.setMsb(32); // the low bits stay
    EXPECT_EQ(wheel.target, (32.0f * 128.0f + 64.0f) / 16384.0f);

    // The current value follows at 0.03 per control step, and jumps on request.
    ControllerSource c;
    c.setMsb(127);
    float out[3];
    c.render(out, 65);
    EXPECT_NEAR(out[0], 0.03f * c.target, 1e-7f);
    EXPECT_NEAR(out[2], (1.0f - std::pow(0.97f, 3.0f)) * c.target, 1e-6f);
    c.jumpToTarget();
    EXPECT_EQ(c.current, c.target);
}

TEST(ControllerSources, FirstNoteJumpsAndLaterNotesSmooth) {
    auto engine = std::make_unique<SynthEngine>();
    engine->midiEvent(0xB0, 1, 100); // modulation wheel
    EXPECT_EQ(engine->controllers[1].current, 0.0f);
    engine->noteOn(60, 100);
    EXPECT_EQ(engine->controllers[1].current, 100.0f / 128.0f);
    engine->midiEvent(0xB0, 1, 20);
    engine->noteOn(62, 100);
    EXPECT_EQ(engine->controllers[1].current, 100.0f / 128.0f);
}

TEST(KeyboardDeclaration, FiveParameters) {
    ParameterRegistry registry;
    KeyboardGlideParams p;
    KeyboardGlide::declareParameters(p, 0, "1", registry);
    const char* const ids[] = {"Kbd0On", "Kbd0M", "Kbd0G", "Kbd0R", "Kbd0VS"};
    ASSERT_EQ(registry.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(registry[i]->id(), ids[i]);
    EXPECT_EQ(std::string(registry[4]->nameTemplate()), "Keyboard 1 Velocity Sensitivity");
    EXPECT_EQ(registry[0]->unit, "on");
    EXPECT_EQ(registry[1]->optionCount(), 3);
    EXPECT_STREQ(registry[1]->optionName(2), "C.SPEED");
    EXPECT_EQ(registry[1]->darkText, 1);
    EXPECT_NEAR(p.glideTime, 0.05f * std::pow(2.0f, -2.8f), 1e-6f); // the lowest time, 0.00718 s
    EXPECT_NEAR(registry[2]->fromNormalized(1.0f), 0.348f, 1e-3f);
    EXPECT_EQ(p.resetDetached, 1.0f);
    EXPECT_TRUE(layoutIsBalanced(registry.layout));
}

} // namespace
