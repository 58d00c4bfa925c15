// The voice: its three routings with stage taps and sends, the amplitude stage, the per-voice
// modulation rows, and its life from start to free.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"

namespace {

constexpr float garbage = 1000.0f;

std::unique_ptr<SynthEngine> makeEngine() {
    auto e = std::make_unique<SynthEngine>();
    e->setSampleRate(44100.0f);
    return e;
}

// Stage s carries the constant 2^s on the left and -2^s on the right when bit s of the mask (the
// context) is set; a stage without a signal leaves written as it was, like an oscillator that is off.
void markStage(void* context, Voice&, int stage, float* stereo, int frames, bool& written) {
    const int mask = *static_cast<const int*>(context);
    if (!((mask >> stage) & 1)) return;
    const float v = static_cast<float>(1 << stage);
    for (int i = 0; i < frames; ++i) {
        if (written) {
            stereo[2 * i] += v;
            stereo[2 * i + 1] -= v;
        } else {
            stereo[2 * i] = v;
            stereo[2 * i + 1] = -v;
        }
    }
    written = true;
}

// Starts voice i on note 60 with the marked stages and holds envelope 0 at level 1 (sustain), so with
// "VA" = 1 every gain is exactly 1.
void startMarkedVoice(SynthEngine& e, int i, int* mask) {
    Voice& v = e.voices[i];
    v.stageSignal = &markStage;
    v.stageSignalContext = mask;
    v.start(60, 60.0f / 127.0f, 1.0f, e.patch, false);
    v.envelopes[0].stage = 3;
    v.envelopes[0].level = 1.0f;
    if (e.voiceHighWater < i + 1) e.voiceHighWater = i + 1;
}

// What the engine does at a segment start for the buffers a voice writes; the stage and send buffers
// are filled with garbage that the routing must never let through.
void beginSegment(SynthEngine& e) {
    std::memset(e.mix, 0, sizeof e.mix);
    std::memset(e.patch.sendUsed, 0, sizeof e.patch.sendUsed);
    for (float& x : e.patch.mainStage) x = garbage;
    for (float& x : e.patch.secondStage) x = garbage;
    for (auto& send : e.patch.sends)
        for (float& x : send) x = garbage;
}

Parameter* findParameter(SynthEngine& e, const char* id) {
    for (Parameter* p : e.registry->parameters)
        if (std::strcmp(p->id(), id) == 0) return p;
    return nullptr;
}

} // namespace

TEST(VoiceRouting, MarkedStageSignalsReachTheRightSendBufferOrTheMix) {
    struct Tap {
        int stage;  // 0 A .. 5 F
        int target; // 1..8: send buffer A..H
        bool clear;
    };
    struct Sent {
        int buffer; // 0 A .. 7 H
        float value;
    };
    struct Case {
        const char* name;
        int config;
        int stages; // bit s: stage s carries 2^s
        std::vector<Tap> taps;
        float mix;
        std::vector<Sent> sends; // every other send buffer stays unused
    };
    const Case cases[] = {
        {"SER straight through", 0, 127, {}, 127, {}},
        {"SER tap B to C, cleared", 0, 127, {{1, 3, true}}, 124, {{2, 3}}},
        {"SER tap B to C, kept", 0, 127, {{1, 3, false}}, 127, {{2, 3}}},
        {"SER tap A to H and D to A", 0, 127, {{0, 8, true}, {3, 1, true}}, 112, {{7, 1}, {0, 14}}},
        {"SER two taps into C", 0, 127, {{0, 3, false}, {2, 3, false}}, 127, {{2, 8}}},
        {"SER only G, nothing at A", 0, 64, {{5, 1, true}}, 64, {{0, 0}}},
        {"SER all of A and B sent away", 0, 3, {{1, 4, true}}, 0, {{3, 3}}},
        {"PAR straight through", 1, 127, {}, 127, {}},
        {"PAR second branch sent", 1, 127, {{3, 2, true}}, 115, {{1, 12}}},
        {"PAR first branch sent", 1, 127, {{1, 5, true}}, 124, {{4, 3}}},
        {"PAR empty branches", 1, 112, {}, 112, {}},
        {"PAR2 straight through", 2, 127, {}, 127, {}},
        {"PAR2 third branch sent before G", 2, 127, {{5, 7, true}}, 79, {{6, 48}}},
        {"PAR2 third branch tapped", 2, 80, {{4, 2, false}}, 80, {{1, 16}}},
        {"no routing", 3, 127, {{0, 1, true}}, 0, {}},
    };
    constexpr int frames = 100;
    for (const Case& c : cases) {
        auto e = makeEngine();
        e->patch.voiceAmplitude = 1.0f;
        e->patch.voiceConfig = static_cast<float>(c.config);
        for (const Tap& t : c.taps) {
            e->patch.sendTargets[t.stage] = static_cast<float>(t.target);
            e->patch.sendClears[t.stage] = t.clear ? 1.0f : 0.0f;
        }
        int mask = c.stages;
        startMarkedVoice(*e, 0, &mask);
        beginSegment(*e);
        e->voices[0].render(e->mix, frames, true);

        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(e->mix[2 * i], c.mix) << c.name << " frame " << i;
            ASSERT_EQ(e->mix[2 * i + 1], -c.mix) << c.name << " frame " << i;
        }
        EXPECT_EQ(e->mix[2 * frames], 0.0f) << c.name;
        bool expectUsed[8] = {};
        for (const Sent& s : c.sends) {
            expectUsed[s.buffer] = true;
            ASSERT_EQ(e->patch.sendUsed[s.buffer], 1) << c.name << " send " << s.buffer;
            for (int i = 0; i < frames; ++i) {
                ASSERT_EQ(e->patch.sends[s.buffer][2 * i], s.value) << c.name << " send " << s.buffer;
                ASSERT_EQ(e->patch.sends[s.buffer][2 * i + 1], -s.value) << c.name << " send " << s.buffer;
            }
        }
        for (int b = 0; b < 8; ++b) {
            if (!expectUsed[b]) {
                EXPECT_EQ(e->patch.sendUsed[b], 0) << c.name << " send " << b;
            }
        }
    }
}

TEST(VoiceRouting, TwoVoicesSendingToOneBufferBothAdd) {
    auto e = makeEngine();
    e->patch.voiceAmplitude = 1.0f;
    e->patch.sendTargets[0] = 3.0f; // A to send C, kept in the path
    e->patch.sendClears[0] = 0.0f;
    int mask = 1;
    startMarkedVoice(*e, 0, &mask);
    startMarkedVoice(*e, 1, &mask);
    beginSegment(*e);
    e->voices[0].render(e->mix, 64, true);
    e->voices[1].render(e->mix, 64, false);
    EXPECT_EQ(e->patch.sends[2][0], 2.0f);
    EXPECT_EQ(e->patch.sends[2][127], -2.0f);
    EXPECT_EQ(e->mix[0], 2.0f);
}

TEST(VoiceAmp, RampsPerRunOfThirtyTwoFramesAndKeepsItsGainOnALegatoStart) {
    auto e = makeEngine();
    Voice& v = e->voices[0];
    v.patch = &e->patch;
    float* env = e->patch.voiceSources[0].values;
    float level = 1.0f;
    VoiceAmp amp;
    amp.start(&level, &v, true);

    // In: 1 left, 2 right. A run and a partial run of 8 frames.
    std::vector<float> in(2 * 64), out(2 * 64, 0.0f);
    for (int i = 0; i < 64; ++i) {
        in[2 * i] = 1.0f;
        in[2 * i + 1] = 2.0f;
    }
    env[0] = 0.5f;
    env[1] = 1.0f;
    amp.render(out.data(), in.data(), 40);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(out[2 * i], 0.5f) << "the first value is taken without a ramp";
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(out[2 * (32 + k)], 0.5f + k / 64.0f);
        EXPECT_EQ(out[2 * (32 + k) + 1], 2.0f * (0.5f + k / 64.0f));
    }
    EXPECT_EQ(out[2 * 40], 0.0f);
    EXPECT_EQ(amp.gain, 0.625f); // stopped 8/32 of the way to 1

    // Legato: ramps on from the present gain.
    amp.start(&level, &v, false);
    std::fill(out.begin(), out.end(), 0.0f);
    env[0] = 1.0f;
    amp.render(out.data(), in.data(), 32);
    EXPECT_EQ(out[0], 0.625f);
    EXPECT_EQ(amp.gain, 1.0f);

    // Retrigger: the first value of the segment at once.
    amp.start(&level, &v, true);
    std::fill(out.begin(), out.end(), 0.0f);
    env[0] = 0.25f;
    amp.render(out.data(), in.data(), 1);
    EXPECT_EQ(out[0], 0.25f);

    // "VA": 0.03125 .. 2, 0.25 by default, alone in its column.
    const Parameter* va = findParameter(*e, "VA");
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(va->value, &e->patch.voiceAmplitude);
    EXPECT_FLOAT_EQ(va->fromNormalized(0.0f), 0.03125f);
    EXPECT_FLOAT_EQ(va->fromNormalized(1.0f), 2.0f);
    EXPECT_EQ(va->defaultValue, 0.25f);
    EXPECT_EQ(va->width, 32);
    EXPECT_EQ(va->height, 32);
}

// Two, three and four voices' stages added at once give the mix, to the bit, what the voices' stages
// added one after another give it, and leave the same gains: over calls of awkward lengths (one frame,
// odd lengths, partial runs, whole segments) with the gains carried between them, retriggered and legato
// starts, gains that ramp up, down, to zero and hold.
TEST(VoiceAmp, AGroupAddsWhatItsVoicesAddOneAfterAnother) {
    auto e = makeEngine();
    for (int count = 2; count <= 4; ++count) {
        SCOPED_TRACE("voices " + std::to_string(count));
        float levels[4] = {0.25f, 1.5f, 0.7f, 3.0f};
        VoiceAmp grouped[4], alone[4];
        std::vector<float> in[4], envelopes[4];
        for (int v = 0; v < count; ++v) {
            e->voices[v].patch = &e->patch;
            grouped[v].start(&levels[v], &e->voices[v], true);
            alone[v].start(&levels[v], &e->voices[v], true);
            in[v].resize(2 * 512);
            envelopes[v].resize(16);
        }
        const int lengths[] = {1, 2, 31, 33, 512, 63, 64, 100, 7, 512, 3};
        unsigned seed = 11;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        };
        for (int call = 0; call < static_cast<int>(std::size(lengths)); ++call) {
            const int frames = lengths[call];
            if (call == 6) grouped[1].start(&levels[1], &e->voices[1], true);
            if (call == 6) alone[1].start(&levels[1], &e->voices[1], true);
            if (call == 8) grouped[0].start(&levels[0], &e->voices[0], false);
            if (call == 8) alone[0].start(&levels[0], &e->voices[0], false);
            for (int v = 0; v < count; ++v) {
                for (float& x : in[v]) x = next();
                for (int j = 0; j < 16; ++j) {
                    const float held = static_cast<float>((v + call) % 3) * 0.3f;
                    envelopes[v][j] = (j + v) % 5 == 0 ? 0.0f : (j % 3 == 0 ? held : 0.5f + next());
                }
            }
            std::vector<float> a(2 * 512), b(2 * 512);
            for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = next();
            VoiceAmp* amps[4];
            const float* ins[4];
            const float* envs[4];
            for (int v = 0; v < count; ++v) {
                amps[v] = &grouped[v];
                ins[v] = in[v].data();
                envs[v] = envelopes[v].data();
                alone[v].render(b.data(), in[v].data(), frames, envelopes[v].data());
            }
            VoiceAmp::renderGroup(amps, ins, envs, count, a.data(), frames);
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i]))
                    << "call " << call << " value " << i;
            for (int v = 0; v < count; ++v)
                ASSERT_EQ(std::bit_cast<uint32_t>(grouped[v].gain), std::bit_cast<uint32_t>(alone[v].gain));
        }
    }
}

TEST(VoiceModulation, KeyTrackingSetsRowsTheMatrixAddsAndOnlyTheFirstVoiceWritesGlobalRows) {
    const struct {
        float scaleDepth;
        float ampFactor; // of amount 10 x velocity, with a scale source at 0
    } cases[] = {{0.0f, 1.0f}, {127.0f, 0.0f}, {-127.0f, 2.0f}};
    for (const auto& c : cases) {
        auto e = makeEngine();
        PatchValues& p = e->patch;
        p.oscillators[0].on = 1.0f;
        p.oscillators[0].keyTrack = 127.0f;
        p.oscillators[1].on = 0.0f;
        p.filters[0].on = 1.0f;
        p.filters[0].keyTrack = 63.5f;
        // Slot 0: "VEL" to "O0-PITCH" (12) and "PHS-SPD" (1). Slot 1: "VEL" to "O0-AMP" (10), scaled
        // by "PITCHW" (at 0).
        p.matrixSource[0] = 1 + srcVelocity;
        p.matrixDestination1[0] = 1 + dstOscillator0 + dstOscPitch;
        p.matrixAmount1[0] = 12.0f;
        p.matrixDestination2[0] = 1 + dstPhaserSpeed;
        p.matrixAmount2[0] = 1.0f;
        p.matrixSource[1] = 1 + srcVelocity;
        p.matrixDestination1[1] = 1 + dstOscillator0;
        p.matrixAmount1[1] = 10.0f;
        p.matrixScaleSource[1] = 1 + srcPitchWheel;
        p.matrixScaleDepth[1] = c.scaleDepth;
        p.matrixDirty.store(1);

        e->noteOn(60, 127);
        e->noteOn(66, 64); // a tritone: no retune
        std::vector<float> left(512), right(512);
        e->render(left.data(), right.data(), 512, false);

        // The rows hold the last voice rendered (note 66, velocity 64/127).
        const float vel = 64.0f / 127.0f;
        for (int i = 0; i < controlValues; ++i) {
            EXPECT_NEAR(p.voiceDestinations[dstOscillator0 + dstOscPitch][i], 66.0f + 12.0f * vel, 1e-4f);
            EXPECT_EQ(p.voiceDestinations[8 + dstOscPitch][i], 0.0f) << "oscillator 1 is off";
            EXPECT_NEAR(p.voiceDestinations[dstFilter0][i], 33.0f, 1e-4f);
            EXPECT_NEAR(p.voiceDestinations[dstOscillator0][i], 10.0f * vel * c.ampFactor, 1e-5f);
            EXPECT_EQ(p.destinationRow(dstPhaserSpeed)[i], 1.0f) << "the first voice's velocity only";
        }
    }
}

TEST(VoiceLife, ReleasedVoiceStaysReleasedUntilItsEnvelopeEndsThenIsFree) {
    auto e = makeEngine();
    e->noteOn(60, 100);
    std::vector<float> left(512), right(512);
    for (int i = 0; i < 4; ++i) e->render(left.data(), right.data(), 512, false);
    e->noteOff(60);
    Voice& v = e->voices[0];
    ASSERT_EQ(v.state, Voice::stateReleased);
    EXPECT_EQ(v.age, 0);
    int segments = 0;
    while (v.state == Voice::stateReleased && segments < 4000) {
        ASSERT_FALSE(v.envelopes[0].ended());
        e->render(left.data(), right.data(), 512, false);
        ++segments;
    }
    EXPECT_EQ(v.state, Voice::stateFree);
    EXPECT_TRUE(v.envelopes[0].ended());
    e->render(left.data(), right.data(), 512, false);
    EXPECT_EQ(e->voiceHighWater, 0);

    // A voice that is on never becomes free by itself, even with its envelope ended.
    e->noteOn(62, 100);
    e->voices[0].envelopes[0].stage = 6;
    e->render(left.data(), right.data(), 512, false);
    EXPECT_EQ(e->voices[0].state, Voice::stateOn);
}

TEST(VoiceLife, KilledVoiceIsSilentWithin1024Frames) {
    auto e = makeEngine();
    e->patch.voiceAmplitude = 1.0f;
    int mask = 1; // a constant signal at stage A
    for (Voice& v : e->voices) {
        v.stageSignal = &markStage;
        v.stageSignalContext = &mask;
    }
    e->noteOn(60, 127);
    std::vector<float> left(1024), right(1024);
    for (int i = 0; i < 8; ++i) e->render(left.data(), right.data(), 512, false);
    const float sounding = left[511];
    ASSERT_GT(sounding, 0.01f);

    e->voices[0].kill();
    EXPECT_EQ(e->voices[0].age, 0);
    e->render(left.data(), right.data(), 1024, false);
    EXPECT_EQ(e->voices[0].state, Voice::stateFree);
    EXPECT_LT(std::fabs(left[1023]), 0.05f * sounding);
    e->render(left.data(), right.data(), 512, false);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(left[i], 0.0f);
}
