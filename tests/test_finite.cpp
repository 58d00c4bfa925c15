// Finite output under extreme settings: arithmetic that must not overflow into NaN, biquads at high
// sample rates, the phaser's feedback at the ends of its range, effects, filter slots and shapers whose
// state has turned non-finite, the output's safety bound, and the effect memories across changes of the
// effect order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/permutation.h"
#include "engine/filters/filter_slot.h"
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

// A reproducible noise source, uniform in -amplitude..amplitude, plus an offset.
struct Noise {
    uint32_t seed = 11;
    float amplitude = 0.25f, offset = 0.0f;
    void fill(float* x, int count) {
        for (int i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            x[i] = offset + amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
    }
};

bool allFiniteIn(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// How a test spoils a module: one NaN or infinity in the input of one call, or a state set to NaN.
enum class Spoil { inputNan, inputInfinity, stateNan };
const Spoil spoils[] = {Spoil::inputNan, Spoil::inputInfinity, Spoil::stateNan};
const char* spoilName(Spoil s) {
    return s == Spoil::inputNan ? "NaN input" : s == Spoil::inputInfinity ? "infinite input" : "NaN state";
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
// (signed like the sample) instead of 64 v / kInf; ordinary levels keep the formula's exact values.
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

// A change of "FxOrder" keeps every effect's memory, except an effect that some other effect moved from
// before it to after it: that memory would pass the other effect again. An effect that is off processes
// nothing, so moving it resets nothing.
TEST(FiniteEffectOrder, AnOrderChangeResetsOnlyEffectsWhoseMemoryWouldBeProcessedAgain) {
    struct Case {
        const char* what;
        uint8_t from[effectCount], to[effectCount];
        bool limiterOn; // the only effect on besides the delay or the reverb whose tail is measured
        bool delayKept, reverbKept;
    };
    // Chorus 0, phaser 1, distortion 2, delay 3, reverb 4, limiter 5, equalizer 6; "0 to 873" names the
    // "FxOrder" values of the two orders.
    const Case cases[] = {
        {"the same order", {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}, true, true, true},
        {"chorus (off) last, 0 to 873", {0, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 0}, false, true, true},
        {"distortion (off) last, 0 to 33", {0, 1, 2, 3, 4, 5, 6}, {0, 1, 3, 4, 5, 6, 2}, true, true, true},
        {"phaser (off) last, 720 to 153", {1, 0, 2, 3, 4, 5, 6}, {0, 2, 3, 4, 5, 6, 1}, true, true, true},
        {"reversed, the limiter off", {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, false, true, true},
        {"limiter (on) before reverb", {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 5, 4, 6}, true, true, true},
        {"limiter (on) from first to last", {5, 0, 1, 2, 3, 4, 6}, {0, 1, 2, 3, 4, 5, 6}, true, false, false},
        {"limiter (on) middle to last", {0, 1, 2, 3, 5, 4, 6}, {0, 1, 2, 3, 4, 6, 5}, true, true, false},
        {"reversed, limiter (on) last", {5, 0, 1, 2, 3, 4, 6}, {6, 4, 3, 2, 1, 0, 5}, true, false, false},
    };
    for (const Case& c : cases) {
        for (bool delayTail : {true, false}) { // the delay's tail alone, the reverb's alone
            auto e = makeEngine();
            if (delayTail) {
                e->delayParams.on = 1.0f;
                e->delayParams.timeOrTempo = 0.0f;
                e->delayParams.timeLeft = e->delayParams.timeRight = 0.01f;
                e->delayParams.feedback = 0.9f;
                e->delayParams.keyDucking = 0.0f;
                e->delayParams.mix = 1.0f;
            } else {
                e->reverbParams.on = 1.0f;
                e->reverbParams.preDelay = 0.01f;
                e->reverbParams.wet = 1.0f;
            }
            e->limiterParams.on = c.limiterOn ? 1.0f : 0.0f;
            e->fxOrder = static_cast<float>(indexFromPermutation(c.from, effectCount));
            bool finite = true;
            e->noteOn(60, 127);
            renderPeak(*e, 4096, finite);
            e->reset(false); // the voices stop at the next render, the effects keep their memories
            renderPeak(*e, 512, finite);
            e->fxOrder = static_cast<float>(indexFromPermutation(c.to, effectCount));
            const float tail = renderPeak(*e, 512, finite);
            // A reset tail is exactly silent (the voices stopped); a kept one still sounds.
            EXPECT_EQ(tail > 1e-6f, delayTail ? c.delayKept : c.reverbKept)
                << c.what << (delayTail ? ": delay " : ": reverb ") << tail;
            EXPECT_TRUE(finite) << c.what;
        }
    }
}

TEST(FiniteEffectOrder, OrdersChangingBackAndForthDoNotCompoundTheGains) {
    // Equalizer bands boosting and a delay feeding back: in one order the delay line keeps the boosted
    // signal, in the other it would pass the equalizer once more. The mix after the effects (before the
    // output's safety bound) stays finite and far below overflow.
    struct Case {
        float amp, feedback;
        uint8_t flipped[effectCount];
    };
    const Case cases[] = {{36.0f, 1.0f, {6, 5, 4, 3, 2, 1, 0}}, // reversed
                          {6.0f, 0.9f, {6, 0, 1, 2, 3, 4, 5}},  // equalizer first
                          {6.0f, 0.9f, {0, 1, 2, 6, 3, 4, 5}}}; // equalizer just before the delay
    for (const Case& c : cases) {
        auto e = makeEngine();
        EqualizerBandParams* bands[] = {&e->equalizerParams.lowShelf, &e->equalizerParams.peaking,
                                        &e->equalizerParams.highShelf};
        for (EqualizerBandParams* b : bands) *b = {1.0f, 200.0f, c.amp, 4.0f};
        e->delayParams.on = 1.0f;
        e->delayParams.feedback = c.feedback;
        e->delayParams.keyDucking = 0.0f;
        e->delayParams.mix = 1.0f;
        e->noteOn(48, 127);
        const float flipped = static_cast<float>(indexFromPermutation(c.flipped, effectCount));
        bool finite = true;
        float mixPeak = 0.0f;
        for (int segment = 0; segment < 4000 && finite; ++segment) {
            e->fxOrder = segment % 2 ? flipped : 0.0f;
            renderPeak(*e, 256, finite);
            for (int i = 0; i < 2 * 256; ++i) {
                finite = finite && std::isfinite(e->mix[i]);
                mixPeak = std::max(mixPeak, std::fabs(e->mix[i]));
            }
        }
        EXPECT_TRUE(finite) << c.amp;
        EXPECT_LT(mixPeak, 1e12f) << c.amp;
    }
}

// Below ω ≈ 2.44e-4 the single-precision cos ω rounds to 1: without a lower frequency bound that follows
// the rate, the band-pass, high-pass and EQ designs become unstable and the low pass falls silent.
TEST(FiniteBiquads, StdAndEqStayFiniteAndLowPassesPassDcAtEveryRate) {
    struct Case {
        int kind;
        float subType;
    };
    const Case cases[] = {{filterKindStd, 0}, {filterKindStd, 1}, {filterKindStd, 2},
                          {filterKindEq, 0},  {filterKindEq, 1},  {filterKindEq, 2}};
    SynthEngine engine;
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f, 384000.0f}) {
        engine.setSampleRate(rate);
        for (float pitch : {-24.0f, -18.0f, -6.0f, 0.0f}) {
            for (const Case& c : cases) {
                FilterSlot slot;
                slot.start(true);
                FilterParams p;
                p.on = 1.0f;
                p.kind = static_cast<float>(c.kind);
                p.standard.type = p.eq.type = c.subType;
                p.standard.frequency = p.eq.frequency = pitch;
                p.standard.resonance = p.eq.resonance = 0.5f;
                p.eq.boost = 0.5f;
                float rows[5 * 16] = {};
                Noise noise;
                noise.offset = 0.1f; // a DC share for the low pass to pass
                const int frames = static_cast<int>(5.0f * rate),
                          lastSecond = frames - static_cast<int>(rate);
                std::vector<float> block(2 * 512);
                bool finite = true;
                float peak = 0.0f;
                double inSum = 0.0, outSum = 0.0;
                for (int begin = 0; begin < frames && finite; begin += 512) {
                    noise.fill(block.data(), 1024);
                    if (begin >= lastSecond)
                        for (int i = 0; i < 512; ++i) inSum += block[2 * i];
                    slot.render(engine, p, rows, block.data(), 512);
                    finite = allFiniteIn(block);
                    for (float v : block) peak = std::max(peak, std::fabs(v));
                    if (begin >= lastSecond)
                        for (int i = 0; i < 512; ++i) outSum += block[2 * i];
                }
                const std::string what = "kind " + std::to_string(c.kind) + "/" + std::to_string(c.subType) +
                                         " pitch " + std::to_string(pitch) + " at " + std::to_string(rate);
                EXPECT_TRUE(finite) << what;
                // Bounded: single-precision coefficients this close to the unit circle are coarse (a low
                // shelf at 96 kHz and pitch 0 boosts DC some 50 dB more than it should), but finite.
                EXPECT_LT(peak, 1000.0f) << what;
                // The low pass keeps passing DC (0.75 at the centre pan, within the coarseness above).
                if (c.kind == filterKindStd && c.subType == 0) {
                    EXPECT_GT(outSum / inSum, 0.25) << what;
                    EXPECT_LT(outSum / inSum, 4.0) << what;
                }
            }
        }
    }
}

// The equalizer effect designs and filters in double precision, where its lowest frequency keeps its
// poles inside the unit circle at every rate.
TEST(FiniteBiquads, EqualizerBandsAtTheirLowestFrequencyStayFiniteAtEveryRate) {
    SynthEngine engine;
    for (float rate : {44100.0f, 192000.0f, 384000.0f, 768000.0f}) {
        engine.setSampleRate(rate);
        for (int band = 0; band < 3; ++band) {
            engine.equalizer.reset(engine, engine.equalizerParams);
            EqualizerBandParams* bands[3] = {&engine.equalizerParams.lowShelf,
                                             &engine.equalizerParams.peaking,
                                             &engine.equalizerParams.highShelf};
            for (EqualizerBandParams* b : bands) b->on = 0.0f;
            *bands[band] = {1.0f, 15.625f, 12.0f, 0.5f}; // on, lowest frequency, +48 dB, half an octave
            Noise noise;
            std::vector<float> block(2 * 512);
            bool finite = true;
            float peak = 0.0f;
            for (int begin = 0; begin < static_cast<int>(5.0f * rate) && finite; begin += 512) {
                noise.fill(block.data(), 1024);
                engine.equalizer.process(block.data(), 512);
                finite = allFiniteIn(block);
                for (float v : block) peak = std::max(peak, std::fabs(v));
            }
            EXPECT_TRUE(finite) << "band " << band << " at " << rate;
            EXPECT_LT(peak, 1000.0f) << "band " << band << " at " << rate;
        }
    }
}

// The phaser's loop at feedback +-1, and below it under fast sweeps over wide ranges (whose moving
// coefficients pumped energy into the stages): fed noise at about the start program's level, the output
// stays well inside the safety bound, and once the input stops the tail decays to silence.
TEST(FinitePhaser, TheLoopStaysInsideTheOutputRangeAndItsTailDecays) {
    struct Case {
        const char* what;
        float stages, spread, freq1, freq2, period, wide, feedback;
        float speed; // the "PHS-SPD" row, full scale 127
        float rate;
    } cases[] = {
        {"default sweep, feedback 1", 8, 0, 5000, 7000, 2, 0, 1, 0, 44100},
        {"default sweep, feedback -1", 8, 0, 5000, 7000, 2, 0, -1, 0, 44100},
        {"still at 200 Hz, feedback 1", 8, 0, 200, 200, 2, 0, 1, 0, 44100},
        {"fast full-range spread sweep, feedback 0.8", 12, 1, 15.625f, 16000, 0.0078125f, 0, 0.8f, 0, 44100},
        {"fast full-range spread sweep, feedback 0.9", 12, 1, 15.625f, 16000, 0.0078125f, 0, 0.9f, 0, 44100},
        {"fast full-range spread sweep, feedback 1", 12, 1, 15.625f, 16000, 0.0078125f, 0, 1, 0, 44100},
        {"fast spread sweep, 4 stages, feedback -1", 4, 1, 15.625f, 16000, 0.0078125f, 0, -1, 0, 44100},
        {"fastest sweep, wide 90, feedback -0.95", 12, 0.5f, 16000, 15.625f, 0.0078125f, 90, -0.95f, 127,
         96000},
    };
    for (const Case& c : cases) {
        auto e = makeEngine();
        e->setSampleRate(c.rate);
        PhaserParams& p = e->phaserParams;
        p = {1.0f, c.stages, c.freq1, c.freq2, c.spread, c.period, c.wide, c.feedback, 0.5f};
        float speed[controlValues];
        std::fill(speed, speed + controlValues, c.speed);
        Noise noise;
        noise.amplitude = 0.5f;
        std::vector<float> block(2 * 512);
        const int second = static_cast<int>(c.rate) / 512;
        bool finite = true;
        float peak = 0.0f, tail = 0.0f;
        for (int segment = 0; segment < 6 * second && finite; ++segment) {
            if (segment < 2 * second)
                noise.fill(block.data(), 1024);
            else
                std::fill(block.begin(), block.end(), 0.0f);
            e->phaser.process(block.data(), speed, 512);
            finite = allFiniteIn(block);
            tail = 0.0f;
            for (float v : block) tail = std::max(tail, std::fabs(v));
            peak = std::max(peak, tail);
        }
        EXPECT_TRUE(finite) << c.what;
        EXPECT_LT(peak, 4.0f) << c.what;
        EXPECT_LT(tail, 1e-5f) << c.what << ": 4 s after the input stopped";
    }
}

// A NaN or infinity reaching an effect (in its input, or in its state) is cleared at the next call: every
// later call is finite and, from its state as a reset leaves it, computes what a fresh effect computes.
TEST(FiniteRecovery, EffectsClearANonFiniteStateAndGoOnAsAFreshEffect) {
    struct Effect {
        const char* name;
        std::function<void(SynthEngine&)> setUp;
        std::function<void(SynthEngine&, float*, int)> process;
        std::function<void(SynthEngine&)> spoilState;
    };
    const Effect effects[] = {
        {"chorus", [](SynthEngine& e) { e.chorusParams.on = 1.0f; },
         [](SynthEngine& e, float* x, int n) { e.chorus.process(x, n); },
         [](SynthEngine& e) { e.chorus.lowPassR = kNan; }},
        {"phaser", [](SynthEngine& e) { e.phaserParams.on = 1.0f; },
         [](SynthEngine& e, float* x, int n) { e.phaser.process(x, nullptr, n); },
         [](SynthEngine& e) { e.phaser.stage[11].stateL = kNan; }},
        {"delay",
         [](SynthEngine& e) {
             e.delayParams.on = 1.0f;
             e.delayParams.timeOrTempo = 0.0f;
             e.delayParams.timeLeft = e.delayParams.timeRight = 0.02f;
             e.delayParams.feedback = 0.9f;
         },
         [](SynthEngine& e, float* x, int n) { e.delay.process(x, n); },
         [](SynthEngine& e) { e.delay.highPassB = kNan; }},
        {"delay LX",
         [](SynthEngine& e) {
             e.delayParams.on = 1.0f;
             e.delayParams.mode = 1.0f;
         },
         [](SynthEngine& e, float* x, int n) { e.delay.process(x, n); },
         [](SynthEngine& e) { e.delay.lowPassA = kNan; }},
        {"reverb", [](SynthEngine& e) { e.reverbParams.on = 1.0f; },
         [](SynthEngine& e, float* x, int n) { e.reverb.process(x, n); },
         [](SynthEngine& e) { e.reverb.loopHighPass[6] = kNan; }},
        {"equalizer",
         [](SynthEngine& e) {
             e.equalizerParams.lowShelf.on = e.equalizerParams.peaking.on = e.equalizerParams.highShelf.on =
                 1.0f;
         },
         [](SynthEngine& e, float* x, int n) { e.equalizer.process(x, n); },
         [](SynthEngine& e) { e.equalizer.bands[1].z2[1] = kNan; }},
        {"distortion", [](SynthEngine& e) { e.distortionParams.on = 1.0f; },
         [](SynthEngine& e, float* x, int n) { e.distortion.process(x, n); },
         [](SynthEngine& e) { e.distortion.right.lowPass1 = kNan; }},
        {"distortion full band",
         [](SynthEngine& e) {
             e.distortionParams.on = 1.0f;
             e.distortionParams.crossFreq = 22400.0f;
         },
         [](SynthEngine& e, float* x, int n) { e.distortion.process(x, n); },
         [](SynthEngine& e) { e.distortion.prevS1L = kNan; }},
        {"limiter", [](SynthEngine& e) { e.limiterParams.on = 1.0f; },
         [](SynthEngine& e, float* x, int n) { e.limiter.process(x, n); },
         [](SynthEngine& e) { e.limiter.right.gain = kNan; }},
    };
    for (const Effect& fx : effects) {
        for (Spoil spoil : spoils) {
            SCOPED_TRACE(std::string(fx.name) + ", " + spoilName(spoil));
            auto hit = makeEngine(), fresh = makeEngine();
            fx.setUp(*hit);
            fx.setUp(*fresh);
            Noise noise;
            std::vector<float> a(2 * 512), b(2 * 512);
            for (int call = 0; call < 40; ++call) { // with a tail to spoil
                noise.fill(a.data(), 1024);
                fx.process(*hit, a.data(), 512);
            }
            if (spoil == Spoil::stateNan) {
                fx.spoilState(*hit);
            } else {
                noise.fill(a.data(), 1024);
                a[2 * 100 + 1] = spoil == Spoil::inputNan ? kNan : kInf;
                fx.process(*hit, a.data(), 512);
            }
            // The spoilt effect and a fresh one take the same input from here on.
            for (int call = 0; call < 200; ++call) {
                noise.fill(a.data(), 1024);
                b = a;
                fx.process(*hit, a.data(), 512);
                fx.process(*fresh, b.data(), 512);
                ASSERT_TRUE(allFiniteIn(a)) << "call " << call;
                // The limiter's detector takes a sample that is not finite as silence: its state stays.
                if (std::string(fx.name) == "limiter" && spoil != Spoil::stateNan) continue;
                ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << "call " << call;
            }
        }
    }
}

// The same for the filter slots of every kind and for the shapers: a spoilt slot starts over as a new
// note leaves it (rendered side by side with a fresh slot, as a voice group renders them, and alone).
TEST(FiniteRecovery, FilterSlotsAndShapersClearANonFiniteStateAndGoOnAsFreshOnes) {
    struct Kind {
        int kind;
        float subType;
    };
    const Kind kinds[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0},
                          {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 0}, {3, 1},
                          {3, 2}, {4, 0}, {4, 1}, {5, 0}, {6, 0}, {7, 0}, {7, 1}};
    SynthEngine engine;
    engine.setSampleRate(48000.0f);
    for (const Kind& k : kinds) {
        for (Spoil spoil : spoils) {
            SCOPED_TRACE("kind " + std::to_string(k.kind) + "/" + std::to_string(k.subType) + ", " +
                         spoilName(spoil));
            FilterParams p;
            p.on = 1.0f;
            p.kind = static_cast<float>(k.kind);
            p.standard.type = p.eq.type = p.ladder.poles = p.osc.type = p.delay.type = p.dynamics.type =
                k.subType;
            p.standard.frequency = p.eq.frequency = p.ladder.frequency = p.osc.frequency = p.delay.frequency =
                p.pmDelay.frequency = p.string.frequency = 60.0f;
            p.standard.resonance = p.ladder.resonance = p.delay.feedback = 0.9f;
            float rows[5 * 16] = {};
            FilterSlot hit, fresh;
            hit.start(true);
            fresh.start(true);
            hit.ensureKindStorage(p);
            fresh.ensureKindStorage(p);
            Noise noise;
            std::vector<float> a(2 * 512), b(2 * 512);
            FilterSlot* pair[2] = {&hit, &fresh};
            const float* pairRows[2] = {rows, rows};
            for (int call = 0; call < 20; ++call) {
                noise.fill(a.data(), 1024);
                hit.render(engine, p, rows, a.data(), 512);
            }
            if (spoil == Spoil::stateNan) {
                hit.state[5] = hit.dryRight = hit.pmIntegrator[1] = hit.stringLoop[0] = kNan;
            } else {
                noise.fill(a.data(), 1024);
                a[2 * 100] = spoil == Spoil::inputNan ? kNan : -kInf;
                hit.render(engine, p, rows, a.data(), 512);
            }
            for (int call = 0; call < 100; ++call) {
                noise.fill(a.data(), 1024);
                b = a;
                float* buffers[2] = {a.data(), b.data()};
                if (call % 2) {
                    FilterSlot::renderGroup(engine, p, pair, pairRows, buffers, 2, 512);
                } else {
                    for (int g = 0; g < 2; ++g) pair[g]->render(engine, p, rows, buffers[g], 512);
                }
                ASSERT_TRUE(allFiniteIn(a)) << "call " << call;
                // The string draws its drift from the thread's random sequence, one draw after the other.
                if (k.kind == filterKindString) continue;
                ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << "call " << call;
            }
        }
    }

    for (float shape = 0.0f; shape < 10.0f; shape += 1.0f) {
        for (Spoil spoil : spoils) {
            SCOPED_TRACE("shape " + std::to_string(shape) + ", " + spoilName(spoil));
            ShaperParams p;
            p.on = 1.0f;
            p.shape = shape;
            p.drive = 0.5f;
            float mod[32] = {};
            Shaper hit, fresh;
            hit.start(p, engine.voices[0], true);
            fresh.start(p, engine.voices[1], true);
            Noise noise;
            std::vector<float> a(2 * 512), b(2 * 512);
            for (int call = 0; call < 4; ++call) {
                noise.fill(a.data(), 1024);
                hit.render(a.data(), mod, 512);
            }
            if (spoil == Spoil::stateNan) {
                hit.stateL = hit.outGain = kNan;
            } else {
                noise.fill(a.data(), 1024);
                a[2 * 100 + 1] = spoil == Spoil::inputNan ? kNan : kInf;
                hit.render(a.data(), mod, 512);
            }
            for (int call = 0; call < 20; ++call) {
                noise.fill(a.data(), 1024);
                b = a;
                hit.render(a.data(), mod, 512);
                fresh.render(b.data(), mod, 512);
                ASSERT_TRUE(allFiniteIn(a)) << "call " << call;
                // A sample that is not finite passes Rate without reaching its held value unless a clock
                // tick takes it; then the shaper keeps its clock's phase, unlike a fresh one.
                if (shape == 9.0f && spoil != Spoil::stateNan) continue;
                ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << "call " << call;
            }
        }
    }
}

// The host never receives a non-finite sample or a level beyond +18 dBFS: a low shelf at +32 units (a
// gain of 2^21) before the limiter is held at the bound, and a master volume that is not a number gives
// silence.
TEST(FiniteOutput, TheHostReceivesNothingBeyondTheSafetyBound) {
    struct Case {
        const char* what;
        std::function<void(SynthEngine&)> setUp;
        float expectedPeak;
    };
    const Case cases[] = {
        {"low shelf +32.1 and limiter",
         [](SynthEngine& e) {
             e.equalizerParams.lowShelf = {1.0f, 450.0f, 32.1f, 0.5f};
             e.limiterParams.on = 1.0f; // before the equalizer in the default order
         },
         outputSafetyBound},
        {"master volume NaN", [](SynthEngine& e) { e.masterVolume = kNan; }, 0.0f},
        {"master volume infinite", [](SynthEngine& e) { e.masterVolume = kInf; }, outputSafetyBound},
    };
    for (const Case& c : cases) {
        for (bool accumulate : {false, true}) {
            auto e = makeEngine();
            c.setUp(*e);
            e->noteOn(48, 127);
            e->noteOn(55, 127);
            std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
            e->render(left.data(), right.data(), 4096, accumulate);
            float peak = 0.0f;
            for (int i = 0; i < 4096; ++i) {
                ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << c.what << " " << i;
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
            EXPECT_EQ(peak, c.expectedPeak) << c.what << (accumulate ? " accumulating" : "");
            EXPECT_TRUE(std::isfinite(e->peakL) && std::isfinite(e->peakR)) << c.what;
        }
    }
}
