// The engine object and its block render: segments, arpeggiator clock, kill and reset requests, the
// silence shortcut, the effect chain with its stage sends and the output stage.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"

namespace {

constexpr float canary = 12345.0f;

std::unique_ptr<SynthEngine> makeEngine() {
    auto engine = std::make_unique<SynthEngine>();
    engine->setSampleRate(44100.0f);
    return engine;
}

// Puts voice slot i into state on, so the render runs segments.
void soundVoice(SynthEngine& e, int i) {
    e.voices[i].state = Voice::stateOn;
    if (e.voiceHighWater < i + 1) e.voiceHighWater = i + 1;
}

// Holds a note in the arpeggiator mode with the clock due at the next segment.
void holdArpNote(SynthEngine& e) {
    e.patch.playMode = 3.0f;
    e.held[0] = 60;
    e.heldCount = 1;
    e.arpCountdown = 0;
}

Parameter* findParameter(SynthEngine& e, const char* id) {
    for (Parameter* p : e.registry->parameters)
        if (std::strcmp(p->id(), id) == 0) return p;
    return nullptr;
}

// Output buffers of `frames` frames followed by canaries that a render must never touch.
struct Output {
    explicit Output(int frames, float fill = 0.0f)
        : frames(frames), left(frames + 16, canary), right(frames + 16, canary) {
        for (int i = 0; i < frames; ++i) left[i] = right[i] = fill;
    }
    bool canariesIntact() const {
        for (int i = frames; i < frames + 16; ++i)
            if (left[i] != canary || right[i] != canary) return false;
        return true;
    }
    int frames;
    std::vector<float> left, right;
};

} // namespace

TEST(EngineConstruction, BuildsTheHiddenLastParameterAndInitialState) {
    auto e = makeEngine();
    ASSERT_GE(e->registry->size(), 1);
    const Parameter* last = e->registry->parameters.back();
    EXPECT_STREQ(last->id(), "GLC");
    EXPECT_EQ(last->isGlobal, 1);
    EXPECT_EQ(last->value, &e->glc);
    EXPECT_FLOAT_EQ(last->fromNormalized(0.0f), -500.0f);
    EXPECT_FLOAT_EQ(last->fromNormalized(1.0f), 1500.0f);
    EXPECT_EQ(e->glc, 0.0f);

    EXPECT_EQ(e->arp.engine, e.get());
    EXPECT_EQ(e->patch.engine, e.get());
    EXPECT_EQ(e->arpCountdown, INT32_MAX);
    EXPECT_EQ(e->voiceHighWater, 0);
    EXPECT_EQ(e->learnPending.load(), -1);
    EXPECT_EQ(e->fxOrderApplied, -1.0f);
    for (int k = 0; k < effectCount; ++k) EXPECT_EQ(e->order[k], k);
    EXPECT_EQ(e->killRequest.load(), 0);
    // The engine's own tab flag is cleared; the modules' tab bytes stay raised by their declarations.
    EXPECT_EQ(e->tabsChangedFlag.load(), 0);
    EXPECT_EQ(e->masterVolume, 1.0f);
    EXPECT_EQ(e->sampleRate, 44100.0f);
    EXPECT_EQ(e->arpRate, 8.0f);
    EXPECT_FLOAT_EQ(e->arpPeriod, 0.125f);
    EXPECT_EQ(e->patch.oscillators[0].on, 1.0f);
    EXPECT_EQ(e->patch.releaseCount, 4.0f);
    for (int c = 0; c < 7; ++c) EXPECT_EQ(e->patch.sendClears[c], 1.0f);
    // The built-in scripts come first; the data folder beside the test program adds its own.
    ASSERT_GE(e->arp.scriptCount(), 2u);
    EXPECT_EQ(e->arp.scriptNames()[0], "up");
    EXPECT_EQ(e->arp.scriptNames()[1], "down");
}

TEST(EngineRender, SilenceShortcutReplacesWithZerosAndLeavesAccumulatedBuffers) {
    auto e = makeEngine();
    e->clipStateL = 0.25f;
    e->clipStateR = -0.25f;

    Output replaced(300, 0.7f);
    e->render(replaced.left.data(), replaced.right.data(), 300, false);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(replaced.left[i], 0.0f);
        ASSERT_EQ(replaced.right[i], 0.0f);
    }
    EXPECT_TRUE(replaced.canariesIntact());

    Output accumulated(300, 0.7f);
    e->render(accumulated.left.data(), accumulated.right.data(), 300, true);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(accumulated.left[i], 0.7f);
        ASSERT_EQ(accumulated.right[i], 0.7f);
    }

    // Nothing ran: no segment (so no effect), no clock step; the clip states restart from 0.
    EXPECT_EQ(e->segmentCount, 0u);
    EXPECT_EQ(e->arpCountdown, INT32_MAX);
    EXPECT_EQ(e->clipStateL, 0.0f);
    EXPECT_EQ(e->clipStateR, 0.0f);
}

TEST(EngineRender, PeakAboveThresholdPreventsTheShortcut) {
    auto e = makeEngine();
    e->peakL = 0.001f;
    Output out(64);
    e->render(out.left.data(), out.right.data(), 64, false);
    EXPECT_EQ(e->segmentCount, 1u);
    EXPECT_LT(e->peakL, 0.001f); // decays while segments run
}

TEST(EngineRender, ThousandFramesRenderAsSegmentsOf512And488) {
    auto e = makeEngine();
    soundVoice(*e, 0);
    Output out(1000);
    e->render(out.left.data(), out.right.data(), 1000, false);
    EXPECT_EQ(e->segmentCount, 2u);
    EXPECT_EQ(e->lastSegmentFrames, 488);
    EXPECT_EQ(e->voices[0].age, 1000);
    EXPECT_TRUE(out.canariesIntact());
}

TEST(EngineRender, VoiceHighWaterFollowsTheLastSoundingVoice) {
    auto e = makeEngine();
    e->noteOn(60, 100);
    e->noteOn(64, 100);
    e->noteOn(67, 100);
    Output out(1100);
    e->render(out.left.data(), out.right.data(), 32, false);
    EXPECT_EQ(e->voiceHighWater, 3);

    // A killed voice fades over 32 control steps, rendering meanwhile, and is free afterwards.
    e->voices[2].kill();
    e->render(out.left.data(), out.right.data(), 32, false);
    EXPECT_NE(e->voices[2].state, Voice::stateFree);
    EXPECT_EQ(e->voiceHighWater, 3);
    e->render(out.left.data(), out.right.data(), 1024, false);
    EXPECT_EQ(e->voices[2].state, Voice::stateFree);
    // A voice that ends during a segment still counts for it; the next segment lowers the mark.
    e->render(out.left.data(), out.right.data(), 32, false);
    EXPECT_EQ(e->voiceHighWater, 2);
    EXPECT_NE(e->voices[1].state, Voice::stateFree);
}

TEST(EngineRender, ArpeggiatorStepsEvery11025FramesAt120BpmEighths) {
    auto e = makeEngine();
    holdArpNote(*e);
    e->arpTimeOrTempo = 1.0f;
    e->arpRate = 8.0f; // 1/8
    e->tempo = 120.0f;
    Output out(44100);
    e->render(out.left.data(), out.right.data(), 44100, false);
    // Four steps of 11025 frames, each cut into 21 segments of 512 and one of 273: no segment
    // crosses a step, and the fifth step is due at the next segment.
    EXPECT_EQ(e->segmentCount, 88u);
    EXPECT_EQ(e->lastSegmentFrames, 273);
    EXPECT_EQ(e->arpCountdown, 0);
}

TEST(EngineRender, ArpeggiatorRateIndexOutsideTheTableStepsOneWholeNote) {
    // round("ARPRAT") goes to the tempo-division table as an unsigned index: -1 wraps far beyond 19
    // and, like 20, answers 1 whole note (2 s at 120 BPM).
    for (float rate : {-1.0f, 20.0f, 14.0f}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        auto e = makeEngine();
        holdArpNote(*e);
        e->arpTimeOrTempo = 1.0f;
        e->arpRate = rate;
        e->tempo = 120.0f;
        Output out(512);
        e->render(out.left.data(), out.right.data(), 512, false);
        EXPECT_EQ(e->arpCountdown, 88200 - 512);
    }
}

TEST(EngineRender, HeldArpeggioKeepsItsClockThroughSilence) {
    auto e = makeEngine();
    holdArpNote(*e); // no voice sounds and the peaks are 0
    // A script that only rests, so the clock runs while nothing sounds.
    e->arpIndex = static_cast<float>(e->arp.addScript("rest", "wait 1"));
    Output out(512);
    e->render(out.left.data(), out.right.data(), 512, false);
    EXPECT_EQ(e->segmentCount, 1u);
    // One tick of "ARPPRD" (0.125 s as the parameter snapped it) at 44.1 kHz.
    EXPECT_EQ(e->arpCountdown, arpeggiatorStepFrames(1.0, false, 0.0, 120.0, e->arpPeriod, 44100.0) - 512);
    EXPECT_NEAR(e->arpCountdown, 5513 - 512, 1);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(out.left[i], 0.0f);

    // Without held notes the shortcut runs again.
    e->heldCount = 0;
    e->render(out.left.data(), out.right.data(), 512, false);
    EXPECT_EQ(e->segmentCount, 1u);
}

TEST(EngineRender, ArpeggiatorStepLengthIsClampedSoTheRenderEnds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float period;
        float tempo;
        bool tempoMode;
    };
    const Case cases[] = {{0.0f, 120.0f, false},          {-1.0f, 120.0f, false}, {nan, 120.0f, false},
                          {1e38f * 10.0f, 120.0f, false}, {0.125f, 0.0f, true},   {0.125f, -5.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " tempo " << c.tempo);
        auto e = makeEngine();
        holdArpNote(*e);
        e->arpPeriod = c.period;
        e->tempo = c.tempo;
        e->arpTimeOrTempo = c.tempoMode ? 1.0f : 0.0f;
        Output out(1000);
        e->render(out.left.data(), out.right.data(), 1000, false);
        EXPECT_TRUE(out.canariesIntact());
        EXPECT_GE(e->arpCountdown, 0);
    }
}

TEST(ArpeggiatorStepFrames, ClampsToOneFrameAndToTheLargestCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double ticks;
        bool tempoMode;
        double tempo;
        int32_t expected;
    };
    const Case cases[] = {
        {1.0, true, 120.0, 11025}, // an eighth at 120 BPM
        {1.0, false, 120.0, 5513}, // 0.125 s
        {0.0, false, 120.0, 1},    // wait 0
        {-1.0, false, 120.0, 1},   // negative wait
        {nan, false, 120.0, 1},    // not a number
        {1e39, false, 120.0, INT32_MAX},
        {inf, false, 120.0, INT32_MAX},
        {1.0, true, 0.0, INT32_MAX}, // tempo 0
        {1.0, true, nan, 1},
        {1e-9, false, 120.0, 1}, // far below a frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ticks " << c.ticks << " tempo " << c.tempo);
        EXPECT_EQ(arpeggiatorStepFrames(c.ticks, c.tempoMode, 0.125, c.tempo, 0.125, 44100.0), c.expected);
    }
}

TEST(EngineRender, ZeroFrameRenderAfterPlayModeWriteKillsEveryVoice) {
    auto e = makeEngine();
    for (int i = 0; i < 3; ++i) soundVoice(*e, i);
    e->heldCount = 2;
    e->lastHeldIndex = 1;
    Parameter* pc = findParameter(*e, "PC");
    if (pc)
        pc->setValue(0.0f); // writing the same mode still kills
    else
        e->killRequest.store(1); // the play-mode parameter is not declared in this build
    e->render(nullptr, nullptr, 0, false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e->voices[i].state, Voice::stateKilled);
    EXPECT_EQ(e->heldCount, 0);
    EXPECT_EQ(e->lastHeldIndex, 0);
    EXPECT_EQ(e->killRequest.load(), 0);
}

TEST(EngineReset, FromAnotherThreadIsHonouredByTheNextRender) {
    auto e = makeEngine();
    Output out(64);
    e->render(out.left.data(), out.right.data(), 64, false); // this thread becomes the audio thread
    soundVoice(*e, 0);
    soundVoice(*e, 1);
    e->heldCount = 3;
    e->peakL = e->peakR = 0.5f;

    std::thread editor([&] { e->reset(true); });
    editor.join();
    EXPECT_EQ(e->voices[0].state, Voice::stateOn); // only requested so far
    EXPECT_EQ(e->heldCount, 3);

    e->render(out.left.data(), out.right.data(), 0, false);
    EXPECT_EQ(e->voices[0].state, Voice::stateFree);
    EXPECT_EQ(e->voices[1].state, Voice::stateFree);
    EXPECT_EQ(e->heldCount, 0);
    EXPECT_EQ(e->peakL, 0.0f);
    EXPECT_EQ(e->peakR, 0.0f);
}

TEST(EngineReset, RequestRunsBeforeTheKillRequest) {
    auto e = makeEngine();
    Output out(64);
    e->render(out.left.data(), out.right.data(), 64, false);
    soundVoice(*e, 0);
    std::thread editor([&] { e->reset(false); });
    editor.join();
    e->killRequest.store(1);
    e->render(out.left.data(), out.right.data(), 0, false);
    // Freed by the reset, then touched by the kill, which reaches every slot below the high-water mark.
    EXPECT_EQ(e->voices[0].state, Voice::stateKilled);
    EXPECT_EQ(e->killRequest.load(), 0);
}

TEST(EngineReset, OnTheAudioThreadActsAtOnce) {
    auto e = makeEngine();
    Output out(64);
    e->render(out.left.data(), out.right.data(), 64, false);
    soundVoice(*e, 0);
    e->heldCount = 1;
    e->peakL = 0.5f;
    e->reset(false);
    EXPECT_EQ(e->voices[0].state, Voice::stateFree);
    EXPECT_EQ(e->heldCount, 0);
    EXPECT_EQ(e->peakL, 0.0f);
}

TEST(EngineRender, FxOrderIsAppliedAtTheNextSegment) {
    auto e = makeEngine();
    soundVoice(*e, 0);
    Output out(64);
    e->fxOrder = 5039.0f;
    e->render(out.left.data(), out.right.data(), 64, false);
    for (int k = 0; k < effectCount; ++k) EXPECT_EQ(e->order[k], 6 - k);
    EXPECT_EQ(e->fxOrderApplied, 5039.0f);
    e->fxOrder = 0.0f;
    e->render(out.left.data(), out.right.data(), 64, false);
    for (int k = 0; k < effectCount; ++k) EXPECT_EQ(e->order[k], k);
}

TEST(EngineRender, MatrixIsCompiledWhenDirty) {
    auto e = makeEngine();
    soundVoice(*e, 0);
    e->patch.matrixSource[0] = 27.0f;       // "LFO100"
    e->patch.matrixDestination1[0] = 62.0f; // "PHS-SPD"
    e->patch.matrixDirty.store(1);
    Output out(64);
    e->render(out.left.data(), out.right.data(), 64, false);
    EXPECT_EQ(e->patch.matrixDirty.load(), 0);
    EXPECT_EQ(e->patch.compiledCount, 1);
    EXPECT_EQ(e->patch.destinationUsed[dstPhaserSpeed], 1);
}

namespace {

// Test effect: every effect appends its number plus one as a decimal digit to each sample, so the
// output spells the chain order.
void digitEffect(void*, int effect, float* mix, int frames) {
    for (int i = 0; i < 2 * frames; ++i) mix[i] = mix[i] * 10.0f + static_cast<float>(effect + 1);
}

// Test effect: doubles the signal, so a send entering before position k comes out times 2^(7 - k).
void doublingEffect(void*, int, float* mix, int frames) {
    for (int i = 0; i < 2 * frames; ++i) mix[i] *= 2.0f;
}

struct ChainFixture {
    float mix[stereoBufferFloats] = {};
    float sends[8][stereoBufferFloats] = {};
    uint8_t sendUsed[8] = {};
    uint8_t order[effectCount] = {0, 1, 2, 3, 4, 5, 6};
};

} // namespace

TEST(EffectChain, RunsTheEffectsInTheOrderOfThePermutation) {
    struct Case {
        float fxOrder;
        float expected;
    };
    // FxOrder 0: chorus, phaser, distortion, delay, reverb, limiter, equalizer; 5039 the reverse.
    const Case cases[] = {{0.0f, 1234567.0f}, {5039.0f, 7654321.0f}, {1.0f, 1234576.0f}};
    for (const Case& c : cases) {
        auto e = makeEngine();
        soundVoice(*e, 0);
        e->fxOrder = c.fxOrder;
        Output out(4);
        e->render(out.left.data(), out.right.data(), 4, false); // applies the order
        ChainFixture f;
        SynthEngine::runEffectChain(f.mix, f.sends, f.sendUsed, e->order, 4, digitEffect, nullptr);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(f.mix[i], c.expected) << "FxOrder " << c.fxOrder;
    }
}

TEST(EffectChain, SendKEntersBeforePositionKAndHAfterTheLastEffect) {
    for (int k = 0; k < 8; ++k) {
        ChainFixture f;
        const int frames = 3;
        for (int i = 0; i < 2 * frames; ++i) f.sends[k][i] = 1.0f;
        f.sendUsed[k] = 1;
        SynthEngine::runEffectChain(f.mix, f.sends, f.sendUsed, f.order, frames, doublingEffect, nullptr);
        const float expected = std::ldexp(1.0f, 7 - k); // A: all seven effects, H: none
        for (int i = 0; i < 2 * frames; ++i) EXPECT_EQ(f.mix[i], expected) << "send " << k;
        EXPECT_EQ(f.mix[2 * frames], 0.0f); // beyond the segment nothing is touched
    }
}

TEST(EffectChain, UnusedSendsAreIgnored) {
    ChainFixture f;
    for (float& x : f.sends[0]) x = 5.0f;
    f.mix[0] = 1.0f;
    SynthEngine::runEffectChain(f.mix, f.sends, f.sendUsed, f.order, 1, doublingEffect, nullptr);
    EXPECT_EQ(f.mix[0], 128.0f);
}

namespace {

// The peak follower as the output writers define it: groups of four frames from the segment start
// decay by the four-frame coefficient, the frames left over by the one-frame coefficient.
void referencePeaks(const std::vector<float>& mix, int frames, float& pL, float& pR, float d1, float d4) {
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        float gL = 0, gR = 0;
        for (int j = i; j < i + 4; ++j) {
            gL = std::max(gL, std::fabs(mix[2 * j]));
            gR = std::max(gR, std::fabs(mix[2 * j + 1]));
        }
        pL = std::max(pL * d4, gL);
        pR = std::max(pR * d4, gR);
    }
    for (; i < frames; ++i) {
        pL = std::max(pL * d1, std::fabs(mix[2 * i]));
        pR = std::max(pR * d1, std::fabs(mix[2 * i + 1]));
    }
}

} // namespace

TEST(OutputStage, WritersApplyTheGainAndFollowPeaksBeforeIt) {
    auto e = makeEngine();
    for (int frames : {1, 3, 4, 5, 512}) {
        for (float gain : {1.0f, 0.5f, 0.0f}) {
            SCOPED_TRACE(testing::Message() << frames << " frames, gain " << gain);
            std::vector<float> mix(2 * frames);
            for (int i = 0; i < frames; ++i) {
                mix[2 * i] = 0.9f * std::sin(0.37f * static_cast<float>(i)) * (i % 5 == 2 ? 1.0f : 0.1f);
                mix[2 * i + 1] = -0.6f * std::cos(0.11f * static_cast<float>(i));
            }
            float pL = 0.3f, pR = 0.0f, eL = 0.3f, eR = 0.0f;
            referencePeaks(mix, frames, eL, eR, e->decayPerSample, e->decayPerFourSamples);

            Output out(frames, 0.25f);
            e->copyToOutput(out.left.data(), out.right.data(), mix.data(), frames, pL, pR, gain);
            EXPECT_FLOAT_EQ(pL, eL);
            EXPECT_FLOAT_EQ(pR, eR);
            for (int i = 0; i < frames; ++i) {
                ASSERT_EQ(out.left[i], mix[2 * i] * gain);
                ASSERT_EQ(out.right[i], mix[2 * i + 1] * gain);
            }
            EXPECT_TRUE(out.canariesIntact());

            Output added(frames, 0.25f);
            float aL = 0.3f, aR = 0.0f;
            e->mixToOutput(added.left.data(), added.right.data(), mix.data(), frames, aL, aR, gain);
            EXPECT_FLOAT_EQ(aL, eL);
            for (int i = 0; i < frames; ++i) ASSERT_EQ(added.left[i], 0.25f + mix[2 * i] * gain);
            EXPECT_TRUE(added.canariesIntact());
        }
    }
}

TEST(OutputStage, PeakDecayCoefficientsBelongToEachEngine) {
    auto a = makeEngine();
    auto b = makeEngine();
    a->setSampleRate(48000.0f);
    b->setSampleRate(96000.0f);
    EXPECT_FLOAT_EQ(a->decayPerSample, static_cast<float>(std::pow(0.5, 5.0 / 48000.0)));
    EXPECT_FLOAT_EQ(a->decayPerFourSamples, static_cast<float>(std::pow(0.5, 20.0 / 48000.0)));
    EXPECT_FLOAT_EQ(b->decayPerFourSamples, static_cast<float>(std::pow(0.5, 20.0 / 96000.0)));
    EXPECT_EQ(a->sampleRate, 48000.0f);
}

TEST(OutputStage, HighPassClipRemovesAConstantAndStaysBelowFullScale) {
    auto e = makeEngine();
    const int frames = 512;
    std::vector<float> l(frames), r(frames);
    float maxMagnitude = 0.0f;
    for (int block = 0; block < 2000; ++block) { // about 23 s
        for (int i = 0; i < frames; ++i) {
            l[i] = 0.8f;
            r[i] = block < 5 ? 1e30f : -3.0f; // a huge start, then a constant
        }
        e->masterHighPassClip(l.data(), r.data(), frames);
        for (int i = 0; i < frames; ++i) {
            maxMagnitude = std::max({maxMagnitude, std::fabs(l[i]), std::fabs(r[i])});
        }
    }
    EXPECT_LT(maxMagnitude, 1.0f);
    // The float state stops short of the input by about half an ulp of it divided by the coefficient:
    // some 70 dB below the constant.
    EXPECT_LT(std::fabs(l[frames - 1]), 1e-3f);
    EXPECT_LT(std::fabs(r[frames - 1]), 1e-3f);
}

TEST(OutputStage, HighPassClipRecoversFromANonFiniteSample) {
    auto e = makeEngine();
    float l[4] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f};
    float r[4] = {std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f};
    e->masterHighPassClip(l, r, 4);
    float l2[4] = {0.5f, 0.5f, 0.5f, 0.5f}, r2[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    e->masterHighPassClip(l2, r2, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(l2[i]));
        EXPECT_TRUE(std::isfinite(r2[i]));
    }
}

TEST(OutputStage, MasterVolumeZeroWritesSilenceWhilePeaksFollow) {
    auto e = makeEngine();
    soundVoice(*e, 0);
    e->masterVolume = 0.0f;
    e->peakL = e->peakR = 0.5f;
    Output out(100, 0.3f);
    e->render(out.left.data(), out.right.data(), 100, false);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out.left[i], 0.0f);
    EXPECT_GT(e->peakL, 0.0f); // still decaying, not cut
    EXPECT_LT(e->peakL, 0.5f);
}

TEST(EngineTabs, AnyModuleTabFlagCountsAndTakeClearsThemAll) {
    auto e = makeEngine();
    std::atomic<uint8_t>* flags[] = {&e->tabsChangedFlag, &e->patch.oscillators[3].tabChanged,
                                     &e->patch.filters[2].tabChanged, &e->patch.shapers[1].tabChanged,
                                     &e->delayParams.tabChanged};
    for (std::atomic<uint8_t>* flag : flags) {
        flag->store(1);
        EXPECT_TRUE(e->tabsChanged());
        e->clearTabsChanged();
        EXPECT_FALSE(e->tabsChanged());
        flag->store(1);
        EXPECT_TRUE(e->takeTabsChanged());
        EXPECT_FALSE(e->tabsChanged());
        EXPECT_FALSE(e->takeTabsChanged());
    }
}
