// The seven global effects: chorus, phaser, delay, reverb, distortion, limiter and equalizer, checked
// against references worked out independently of their code (arrival times from the delay geometry,
// energy of all-pass chains, the cookbook filters' gains at their defining frequencies).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "os/float_mode.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr double kPi = 3.14159265358979323846;

Parameter* findParameter(SynthEngine& e, const char* id) {
    for (Parameter* p : e.registry->parameters)
        if (std::strcmp(p->id(), id) == 0) return p;
    return nullptr;
}

// A stereo signal, interleaved, of a number of frames.
struct Signal {
    explicit Signal(int frames) : data(2 * static_cast<size_t>(frames), 0.0f) {}
    int frames() const { return static_cast<int>(data.size() / 2); }
    float& l(int i) { return data[2 * static_cast<size_t>(i)]; }
    float& r(int i) { return data[2 * static_cast<size_t>(i) + 1]; }
    std::vector<float> data;
};

class EffectsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<SynthEngine>();
        engine->setSampleRate(kRate);
    }
    // Runs process on the signal in segments of at most 512 frames, as the engine does.
    static void run(Signal& s, const std::function<void(float*, int)>& process) {
        for (int start = 0; start < s.frames(); start += maxSegmentFrames) {
            const int n = std::min(maxSegmentFrames, s.frames() - start);
            process(s.data.data() + 2 * static_cast<size_t>(start), n);
        }
    }
    void runDelay(Signal& s) {
        run(s, [&](float* x, int n) { engine->delay.process(x, n); });
    }
    void runReverb(Signal& s) {
        run(s, [&](float* x, int n) { engine->reverb.process(x, n); });
    }
    void runPhaser(Signal& s) {
        run(s, [&](float* x, int n) { engine->phaser.process(x, nullptr, n); });
    }
    void runChorus(Signal& s) {
        run(s, [&](float* x, int n) { engine->chorus.process(x, n); });
    }
    void runLimiter(Signal& s) {
        run(s, [&](float* x, int n) { engine->limiter.process(x, n); });
    }
    void runEqualizer(Signal& s) {
        run(s, [&](float* x, int n) { engine->equalizer.process(x, n); });
    }
    void runDistortion(Signal& s) {
        run(s, [&](float* x, int n) { engine->distortion.process(x, n); });
    }

    std::unique_ptr<SynthEngine> engine;
};

// First frame at or after from whose sample magnitude exceeds level; -1 when none does.
int firstAbove(Signal& s, bool right, int from, float level) {
    for (int i = from; i < s.frames(); ++i)
        if (std::fabs(right ? s.r(i) : s.l(i)) > level) return i;
    return -1;
}

float peakOf(Signal& s, int from, int to) {
    float peak = 0.0f;
    for (int i = from; i < to; ++i) peak = std::max({peak, std::fabs(s.l(i)), std::fabs(s.r(i))});
    return peak;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Declarations

TEST_F(EffectsFixture, DeclaresEveryEffectParameterWithItsDefault) {
    struct Case {
        const char* id;
        float value;
        float defaultValue;
    };
    const Case cases[] = {
        {"ChFOn", 0.0f, 0.0f},       {"ChFDl", 40.0f, 40.0f},     {"ChFHP", 15.625f, 15.625f},
        {"ChFLP", 9000.0f, 9000.0f}, {"ChFM", 0.5f, 0.5f},        {"PhsS", 8.0f, 8.0f},
        {"PhsSp", 0.0f, 0.0f},       {"PhsF2", 7000.0f, 7000.0f}, {"DlyTT", 1.0f, 0.0f},
        {"DlySRL", 7.0f, 7.0f},      {"DlyTR", 0.501f, 0.501f},   {"DlyMKDk", 1.0f, 1.0f},
        {"DlyMKU", 0.5f, 0.5f},      {"RevPD", 0.5f, 0.5f},       {"RevMD", 5.0f, 5.0f},
        {"RevLP", 0.99f, 0.99f},     {"Rev", 0.1f, 0.1f},         {"DstXF", 4500.0f, 4500.0f},
        {"DstLFD", 3.0f, 3.0f},      {"LimT", 0.75f, 0.75f},      {"LimA", 0.01f, 0.01f},
        {"EqLSF", 450.0f, 450.0f},   {"EqPeqQ", 1.0f, 1.0f},      {"EqHSA", 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        Parameter* p = findParameter(*engine, c.id);
        ASSERT_NE(p, nullptr) << c.id;
        // Exponential curves snap the value through 2^x: a relative tolerance.
        EXPECT_NEAR(p->getValue(), c.value, 1e-4f * std::max(1.0f, c.value)) << c.id;
        EXPECT_NEAR(p->defaultValue, c.defaultValue, 1e-4f * std::max(1.0f, c.value)) << c.id;
    }
    EXPECT_STREQ(findParameter(*engine, "DlyM")->optionName(4), "SS");
    EXPECT_STREQ(findParameter(*engine, "DlySRR")->optionName(14), "1/1");
    EXPECT_STREQ(findParameter(*engine, "LimTp")->optionName(1), "RMS SEP");
    // The last parameters before "GLC" are the equalizer's, on/freq/q/amp per band.
    const auto& params = engine->registry->parameters;
    EXPECT_STREQ(params[params.size() - 2]->id(), "EqHSA");
    EXPECT_STREQ(params[params.size() - 4]->id(), "EqHSF");
    EXPECT_TRUE(layoutIsBalanced(engine->registry->layout));
}

TEST_F(EffectsFixture, ReverbAliasesConvertOlderFilterValues) {
    const auto& aliases = engine->registry->aliases;
    const char* const expected[][2] = {{"Reverb Pre LPF", "RevPLP"},
                                       {"Reverb Pre HPF", "RevPHP"},
                                       {"Reverb Low Pass Filter", "RevLP"},
                                       {"Reverb High Pass Filter", "RevHP"}};
    for (const auto& pair : expected) {
        auto it = std::find_if(aliases.begin(), aliases.end(),
                               [&](const ParameterAlias& a) { return a.name == pair[0]; });
        ASSERT_NE(it, aliases.end()) << pair[0];
        EXPECT_STREQ(engine->registry->at(it->index)->id(), pair[1]);
        ASSERT_NE(it->convert, nullptr);
    }
    EXPECT_NEAR(bitsToFloat(reverbAliasC(floatToBits(1.0f))), (0.349 + 0.14) * 1.0204082 * 0.125, 1e-6);
    EXPECT_NEAR(bitsToFloat(reverbAliasA(floatToBits(0.5f))), (0.4245 + 0.14) * 1.0204082, 1e-6);
    EXPECT_EQ(bitsToFloat(reverbAliasA(floatToBits(1.0f))), 1.0f); // limited to 0..1
    EXPECT_EQ(bitsToFloat(reverbAliasB(floatToBits(-1.0f))), 0.0f);
}

// ---------------------------------------------------------------------------------------------------
// Reverb

TEST_F(EffectsFixture, ReverbFirstArrivalsFollowTheLineGeometry) {
    // Pre-delay 0 still delays by 53 frames; the earliest left line is line 2 (53 - 13 + 1559 = 1599),
    // the earliest right one line 1 (53 - 5 + 1427 = 1475).
    struct Case {
        bool rightImpulse;
        int arrival;
    };
    for (const Case& c : {Case{false, 1599}, Case{true, 1475}}) {
        SetUp();
        ReverbParams& p = engine->reverbParams;
        p.on = 1.0f;
        p.preDelay = 0.0f;
        p.wet = 1.0f;
        p.dry = 0.0f;
        Signal s(4000);
        (c.rightImpulse ? s.r(0) : s.l(0)) = 1.0f;
        runReverb(s);
        EXPECT_EQ(firstAbove(s, c.rightImpulse, 0, 0.0f), c.arrival) << (c.rightImpulse ? "right" : "left");
    }
}

TEST_F(EffectsFixture, ReverbTailDecaysWithTheDampening) {
    // Energy of the wet tail per quarter second after a short burst: it falls from window to window,
    // faster with more dampening. The loop gain per pass through the network is at most K * sqrt(8)
    // < 1 and a pass takes at most 2048 frames, so each second keeps at most (K sqrt 8)^(2 rate / 2048)
    // of the energy.
    auto tailEnergies = [&](float dampen) {
        SetUp();
        ReverbParams& p = engine->reverbParams;
        p.on = 1.0f;
        p.preDelay = 0.01f;
        p.dampen = dampen;
        p.wet = 1.0f;
        p.dry = 0.0f;
        Signal s(static_cast<int>(kRate) * 4);
        for (int i = 0; i < 480; ++i) s.l(i) = s.r(i) = (i % 7 < 3) ? 0.5f : -0.4f;
        runReverb(s);
        std::vector<double> energy;
        const int window = static_cast<int>(kRate) / 4;
        for (int start = window; start + window <= s.frames(); start += window) {
            double sum = 0.0;
            for (int i = start; i < start + window; ++i)
                sum += double(s.l(i)) * s.l(i) + double(s.r(i)) * s.r(i);
            energy.push_back(sum);
        }
        return energy;
    };
    const std::vector<double> light = tailEnergies(0.0f), heavy = tailEnergies(0.6f);
    for (size_t k = 1; k < light.size(); ++k) {
        EXPECT_LT(light[k], light[k - 1]) << k;
        EXPECT_LT(heavy[k], heavy[k - 1]) << k;
    }
    const double bound = std::pow(0.351 * std::sqrt(8.0), 2.0 * kRate / 2048.0); // per second
    EXPECT_LT(light[5] / light[1], bound);
    EXPECT_GT(light[5] / light[1], 1e-6); // dampen 0 rings on
    // K = (1 - 0.216) * 0.351 ~ 0.275: about 2.1 dB less per pass; the tail is far shorter.
    EXPECT_LT(heavy[5] / heavy[1], 1e-6);
}

TEST_F(EffectsFixture, ReverbWithWetZeroPassesTheInputAndEveryOnWriteCutsTheTail) {
    ReverbParams& p = engine->reverbParams;
    p.on = 1.0f;
    p.preDelay = 0.0f;
    p.wet = 0.0f;
    p.dry = 1.0f;
    Signal s(2048);
    for (int i = 0; i < s.frames(); ++i) s.l(i) = s.r(i) = std::sin(0.01f * i);
    const std::vector<float> input = s.data;
    runReverb(s);
    EXPECT_EQ(s.data, input);

    p.wet = 1.0f;
    Signal burst(2048);
    for (int i = 0; i < 64; ++i) burst.l(i) = burst.r(i) = 0.8f;
    runReverb(burst);
    Signal tail(4096);
    runReverb(tail);
    EXPECT_GT(peakOf(tail, 0, tail.frames()), 1e-3f);
    findParameter(*engine, "RevOn")->setValue(1.0f); // the same value, written again
    Signal after(4096);
    runReverb(after);
    EXPECT_EQ(peakOf(after, 0, after.frames()), 0.0f);
}

// ---------------------------------------------------------------------------------------------------
// Phaser

TEST_F(EffectsFixture, PhaserAtFullWetKeepsTheEnergyOfAnImpulse) {
    // A chain of first-order all-pass stages has unit gain at every frequency, so the energy of its
    // impulse response is 1 whatever the stage count, spread or break frequency.
    struct Case {
        float stages, spread, freq;
    };
    for (const Case& c : {Case{4, 0, 500}, Case{8, 0.3f, 2000}, Case{12, 0, 9000}, Case{12, 0.15f, 60}}) {
        SetUp();
        PhaserParams& p = engine->phaserParams;
        p.on = 1.0f;
        p.stages = c.stages;
        p.spread = c.spread;
        p.freq1 = p.freq2 = c.freq; // a still sweep
        p.feedback = 0.0f;
        p.mix = 1.0f;
        Signal s(48000);
        s.l(0) = 1.0f;
        s.r(0) = -0.5f;
        runPhaser(s);
        double eL = 0.0, eR = 0.0;
        for (int i = 0; i < s.frames(); ++i) {
            eL += double(s.l(i)) * s.l(i);
            eR += double(s.r(i)) * s.r(i);
        }
        EXPECT_NEAR(eL, 1.0, 1e-3) << c.stages << " stages at " << c.freq;
        EXPECT_NEAR(eR, 0.25, 1e-3) << c.stages << " stages at " << c.freq;
    }
}

TEST_F(EffectsFixture, PhaserStagesAndSweep) {
    PhaserParams& p = engine->phaserParams;
    p.on = 1.0f;
    p.stages = 4.0f;
    Signal s(1024);
    for (int i = 0; i < s.frames(); ++i) s.l(i) = s.r(i) = std::sin(0.05f * i);
    runPhaser(s);
    for (int k = 0; k < Phaser::maxStages; ++k) {
        EXPECT_EQ(engine->phaser.stage[k].stateL != 0.0f, k < 4) << k; // only the stages in use run
        if (k < 4) {
            EXPECT_EQ(engine->phaser.stage[k].coefL, engine->phaser.stage[0].coefL); // spread 0
        }
    }
    // With the speed row at full scale (127) the sweep advances by (16 + 1) * 4 / (rate * period) per
    // sample, 8.5 times its unmodulated speed.
    const float before = engine->phaser.position;
    float speed[controlValues];
    std::fill(speed, speed + controlValues, 127.0f);
    Signal t(64);
    engine->phaser.process(t.data.data(), speed, 64);
    const float e = 4.0f / (kRate * p.period);
    EXPECT_NEAR(engine->phaser.position - before, 64 * 17.0f * e, 1e-4f);
}

// The loop's bounds and the stages' energy-keeping rescale change nothing where the phaser has no loop
// (feedback 0) or where its stages stand still and the fed-back value stays small: those settings give
// the bits they always gave (these fingerprints were taken before either existed), on every build.
TEST(PhaserBits, WithoutFeedbackOrWithStillStagesTheOutputKeepsItsBits) {
    struct Case {
        const char* what;
        float stages, spread, freq1, freq2, period, wide, feedback, speed, amplitude;
        const char* fingerprint;
    };
    const Case cases[] = {
        {"defaults", 8, 0, 5000, 7000, 2, 0, 0, 0, 0.5f, "13f21fc329578e0f"},
        {"fast spread sweep", 12, 1, 15.625f, 16000, 0.0078125f, 0, 0, 127, 0.9f, "898a630390157246"},
        {"wide 90, slowed sweep", 6, 0.3f, 300, 9000, 0.5f, 90, 0, -64, 0.5f, "ef8cc10d7a47f875"},
        {"still, feedback 0.5", 8, 0, 2000, 2000, 2, 0, 0.5f, 0, 0.5f, "8544d39558701649"},
        {"still, 12 stages, feedback -0.9", 12, 0.2f, 700, 700, 2, 30, -0.9f, 0, 0.3f, "864e627f390e5f05"},
        {"still, feedback 0.98", 8, 0, 5000, 5000, 2, 0, 0.98f, 0, 0.1f, "ff9d34449f44707b"},
    };
    for (const Case& c : cases) {
        auto e = std::make_unique<SynthEngine>();
        e->setSampleRate(44100.0f);
        e->phaserParams = {1.0f, c.stages, c.freq1, c.freq2, c.spread, c.period, c.wide, c.feedback, 0.5f};
        float speed[controlValues];
        std::fill(speed, speed + controlValues, c.speed);
        uint32_t seed = 11;
        uint64_t hash = 1469598103934665603ull;
        std::vector<float> block(2 * 512);
        for (int segment = 0; segment < 400; ++segment) { // noise, then silence
            for (float& x : block) {
                seed = seed * 1664525u + 1013904223u;
                x = segment < 300 ? c.amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) : 0.0f;
            }
            e->phaser.process(block.data(), speed, 512);
            for (float v : block) {
                hash ^= std::bit_cast<uint32_t>(v);
                hash *= 1099511628211ull;
            }
        }
        char text[32];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        EXPECT_EQ(std::string(text), c.fingerprint) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------------
// Delay

TEST_F(EffectsFixture, DelayEchoPositionsPerMode) {
    // Line A 10 ms (480 frames), line B 20 ms (960 frames); an impulse on one input channel.
    constexpr int dA = 480, dB = 960;
    struct Case {
        const char* mode;
        bool rightImpulse;
        int firstLeft, firstRight; // first echo per output channel, -1: none within the signal
    };
    const Case cases[] = {
        {"SX", false, -1, dB},      {"SX", true, dA, -1},       // each line feeds the other side
        {"LX", false, dA, dA + dB}, {"RX", false, dB + dA, dB}, // mono through one line into the other
        {"S", false, dA, -1},       {"S", true, -1, dB},        // independent lines
        {"SS", false, -1, dA},      {"SS", true, dB, -1},       // the returns exchanged
    };
    for (const Case& c : cases) {
        SetUp();
        DelayParams& p = engine->delayParams;
        for (int m = 0; m < 5; ++m)
            if (std::strcmp(findParameter(*engine, "DlyM")->optionName(m), c.mode) == 0) p.mode = float(m);
        p.on = 1.0f;
        p.timeOrTempo = 0.0f;
        p.timeLeft = 0.01f;
        p.timeRight = 0.02f;
        p.feedback = 0.0f;
        p.lowPass = 1.0f;
        p.highPass = 0.0f;
        p.keyDucking = 0.0f;
        p.mix = p.mixKeyUp = 1.0f;
        engine->delay.reset(*engine, p);
        Signal s(2000);
        (c.rightImpulse ? s.r(0) : s.l(0)) = 1.0f;
        runDelay(s);
        EXPECT_EQ(firstAbove(s, false, 1, 1e-3f), c.firstLeft) << c.mode << (c.rightImpulse ? " R" : " L");
        EXPECT_EQ(firstAbove(s, true, 1, 1e-3f), c.firstRight) << c.mode << (c.rightImpulse ? " R" : " L");
    }
}

TEST_F(EffectsFixture, DelayFollowsTheTempoAndClampsItsLength) {
    DelayParams& p = engine->delayParams;
    p.on = 1.0f;
    p.mode = 3.0f; // S
    p.timeOrTempo = 1.0f;
    p.syncLeft = 8.0f;   // 1/8: 0.25 s at 120 BPM
    p.syncRight = 10.0f; // 1/4: 0.5 s
    p.feedback = 0.0f;
    p.lowPass = 1.0f;
    p.highPass = 0.0f;
    p.keyDucking = 0.0f;
    p.mix = p.mixKeyUp = 1.0f;
    engine->tempo = 120.0f;
    engine->delay.reset(*engine, p);
    EXPECT_EQ(engine->delay.delayLength(false), 12000);
    EXPECT_EQ(engine->delay.delayLength(true), 24000);
    Signal s(30000);
    s.l(0) = s.r(0) = 1.0f;
    runDelay(s);
    EXPECT_EQ(firstAbove(s, false, 1, 1e-3f), 12000);
    EXPECT_EQ(firstAbove(s, true, 1, 1e-3f), 24000);

    // "1/1" at 60 BPM is 4 s, far beyond the line: it plays as 65535 samples; so does a tempo of 0
    // (an infinite length) and a NaN tempo; a time of 0 s becomes one sample.
    p.syncLeft = 14.0f;
    engine->tempo = 60.0f;
    EXPECT_EQ(engine->delay.delayLength(false), 65535);
    engine->tempo = 0.0f;
    EXPECT_EQ(engine->delay.delayLength(false), 65535);
    engine->tempo = std::nanf("");
    EXPECT_EQ(engine->delay.delayLength(false), 1);
    p.timeOrTempo = 0.0f;
    p.timeLeft = 0.0f;
    EXPECT_EQ(engine->delay.delayLength(false), 1);
}

TEST_F(EffectsFixture, DelayWetLevelGlidesAndDucksWhileKeysAreHeld) {
    DelayParams& p = engine->delayParams;
    p.on = 1.0f;
    engine->delay.reset(*engine, p);
    EXPECT_EQ(engine->delay.wet, p.mixKeyUp); // right after a reset, whatever the ducking
    engine->heldCount = 1;
    Signal s(100);
    runDelay(s);
    // g += (W - g) * 0.01 per sample: after 100 samples 1 - 0.99^100 of the way.
    const float expected = 0.25f + (0.5f - 0.25f) * std::pow(0.99f, 100.0f);
    EXPECT_NEAR(engine->delay.wet, expected, 1e-4f);
    engine->heldCount = 0;
    Signal t(4000);
    runDelay(t);
    EXPECT_NEAR(engine->delay.wet, 0.5f, 1e-4f);
    p.keyDucking = 0.0f;
    runDelay(t);
    EXPECT_NEAR(engine->delay.wet, p.mix, 1e-4f);
}

TEST_F(EffectsFixture, DelayFeedbackInvertsEachRecirculation) {
    DelayParams& p = engine->delayParams;
    p.on = 1.0f;
    p.mode = 3.0f;
    p.timeOrTempo = 0.0f;
    p.timeLeft = 0.01f;
    p.feedback = 0.5f;
    p.lowPass = 1.0f;
    p.highPass = 0.0f;
    p.keyDucking = 0.0f;
    p.mix = p.mixKeyUp = 1.0f;
    engine->delay.reset(*engine, p);
    Signal s(1500);
    s.l(0) = 1.0f;
    runDelay(s);
    EXPECT_GT(s.l(480), 0.5f);
    EXPECT_LT(s.l(960), -0.2f); // the second echo comes back inverted
}

// ---------------------------------------------------------------------------------------------------
// Chorus

TEST_F(EffectsFixture, ChorusTapsStayWithinTheDelayRange) {
    // Impulses every 1000 frames, read by a tap that sweeps from 5 ms (240 frames) to 15 ms (720):
    // each impulse comes back between 240 and 721 frames later, and over a few sweeps the arrivals
    // cover the whole range.
    ChorusParams& p = engine->chorusParams;
    p.on = 1.0f;
    p.delay1 = 5.0f;
    p.delay2 = 15.0f;
    p.period = 0.25f;
    p.feedback = 0.0f;
    p.mix = 1.0f;
    p.lowPass = 16000.0f;
    p.highPass = 15.625f;
    Signal s(96000);
    for (int i = 0; i < s.frames(); i += 1000) s.l(i) = s.r(i) = 1.0f;
    runChorus(s);
    int earliest = 100000, latest = 0;
    for (int start = 0; start + 1000 <= s.frames(); start += 1000) {
        const int first = firstAbove(s, false, start, 0.05f) - start;
        ASSERT_GE(first, 240) << start;
        ASSERT_LE(first, 721) << start;
        earliest = std::min(earliest, first);
        latest = std::max(latest, first);
        EXPECT_LT(peakOf(s, start + 740, start + 1000), 0.05f) << start;
    }
    EXPECT_LE(earliest, 245);
    EXPECT_GE(latest, 712);
}

TEST_F(EffectsFixture, ChorusFixedDelayIsHeldAtTheLineLength) {
    // 1280 ms at 96 kHz would be 122880 frames: the tap is held at 65535.
    engine->setSampleRate(96000.0f);
    ChorusParams& p = engine->chorusParams;
    p.on = 1.0f;
    p.delay1 = p.delay2 = 1280.0f;
    p.feedback = 0.0f;
    p.mix = 1.0f;
    p.lowPass = 16000.0f;
    p.highPass = 15.625f;
    Signal s(70000);
    s.l(0) = 1.0f;
    runChorus(s);
    EXPECT_EQ(firstAbove(s, false, 1, 1e-3f), 65535);
    EXPECT_LT(s.l(65535), -0.5f); // the band is written inverted
}

TEST_F(EffectsFixture, ChorusWithMixZeroPassesTheInput) {
    ChorusParams& p = engine->chorusParams;
    p.on = 1.0f;
    p.mix = 0.0f;
    Signal s(1000);
    for (int i = 0; i < s.frames(); ++i) s.l(i) = s.r(i) = std::sin(0.03f * i);
    const std::vector<float> input = s.data;
    runChorus(s);
    EXPECT_EQ(s.data, input);
}

// ---------------------------------------------------------------------------------------------------
// Distortion

TEST(Distortion, CurveIsTanhOfHalfWithACubicExponential) {
    for (float v : {-40.0f, -3.0f, -0.5f, 0.0f, 0.25f, 1.0f, 2.0f, 7.0f, 100.0f}) {
        const double a = std::fabs(v);
        const double e = 1.0 + a + a * a / 2.0 + a * a * a / 6.0; // e^|v| to the cubic term
        const double expected = std::copysign((e - 1.0) / (e + 1.0), v);
        EXPECT_NEAR(Distortion::curve(v), expected, 1e-6) << v;
        EXPECT_NEAR(Distortion::curve(v), std::tanh(v / 2.0), std::fabs(v) < 0.5f ? 1e-3 : 0.2) << v;
    }
}

TEST_F(EffectsFixture, DistortionMixZeroPassesAndMinusOneInvertsTheWetPath) {
    DistortionParams& p = engine->distortionParams;
    p.on = 1.0f;
    p.mix = 0.0f;
    p.gain = 1.0f;
    Signal s(600);
    for (int i = 0; i < s.frames(); ++i) s.l(i) = s.r(i) = 0.7f * std::sin(0.02f * i);
    const std::vector<float> input = s.data;
    runDistortion(s);
    EXPECT_EQ(s.data, input);

    auto wetOf = [&](float mix) {
        SetUp();
        engine->distortionParams.on = 1.0f;
        engine->distortionParams.mix = mix;
        Signal w(600);
        for (int i = 0; i < w.frames(); ++i) w.l(i) = w.r(i) = 0.7f * std::sin(0.02f * i);
        runDistortion(w);
        return w.data;
    };
    const std::vector<float> plus = wetOf(1.0f), minus = wetOf(-1.0f);
    for (size_t i = 0; i < plus.size(); ++i) ASSERT_FLOAT_EQ(minus[i], -plus[i]) << i;
    // The saturated low band is bounded by the boost (the curve stays below 1 in magnitude).
    EXPECT_LT(*std::max_element(plus.begin(), plus.end()), 0.7f + 1.0f);
}

// ---------------------------------------------------------------------------------------------------
// Limiter

TEST_F(EffectsFixture, LimiterHoldsASteadySineAtItsCeiling) {
    // The threshold is the level the limiter maps to full scale: once the attack has passed, a sine of
    // any amplitude leaves "PEAK SEP" no louder than 1 (a little overshoot while the hold decays
    // between peaks); "RMS SEP" limits at twice the level, so its output stays below 0.5.
    struct Case {
        float type, amplitude, ceiling;
    };
    for (const Case& c :
         {Case{0, 0.9f, 1.01f}, Case{0, 4.0f, 1.01f}, Case{0, 30.0f, 1.01f}, Case{1, 4.0f, 0.51f}}) {
        SetUp();
        LimiterParams& p = engine->limiterParams;
        p.on = 1.0f;
        p.type = c.type;
        Signal s(24000);
        for (int i = 0; i < s.frames(); ++i)
            s.l(i) = s.r(i) = c.amplitude * std::sin(2.0f * float(kPi) * 440.0f * i / kRate);
        runLimiter(s);
        const float steady = peakOf(s, 480, s.frames());
        EXPECT_LE(steady, c.ceiling) << c.type << " " << c.amplitude;
        EXPECT_GE(steady, c.ceiling * 0.9f) << c.type << " " << c.amplitude;
    }
}

TEST_F(EffectsFixture, LimiterGainRestsAtOneOverTheThresholdAndIsPublished) {
    LimiterParams& p = engine->limiterParams;
    EXPECT_EQ(engine->limiter.displayGain(), 1.0f);
    p.on = 1.0f;
    Signal s(48000);
    runLimiter(s);
    EXPECT_NEAR(engine->limiter.left.gain, 1.0f / 0.75f, 1e-4f);
    EXPECT_EQ(engine->limiter.displayGain(), engine->limiter.left.gain);
    // A quiet sine below the threshold passes scaled by 1/T, barely touched by the soft clip.
    Signal t(4800);
    for (int i = 0; i < t.frames(); ++i) t.l(i) = 0.3f * std::sin(0.05f * i);
    runLimiter(t);
    EXPECT_NEAR(peakOf(t, 100, t.frames()), 0.4f * 64.0f / (0.16f + 64.0f), 2e-3f);
}

// ---------------------------------------------------------------------------------------------------
// Equalizer

namespace {

// Steady-state peak of one channel after a signal of the given frequency (fraction of the rate).
float steadyGain(SynthEngine& e, double cyclesPerSample, int frames = 48000) {
    Signal s(frames);
    for (int i = 0; i < frames; ++i)
        s.l(i) =
            cyclesPerSample == 0.0 ? 1.0f : static_cast<float>(std::cos(2.0 * kPi * cyclesPerSample * i));
    for (int start = 0; start < frames; start += maxSegmentFrames)
        e.equalizer.process(s.data.data() + 2 * start, std::min(maxSegmentFrames, frames - start));
    float peak = 0.0f;
    for (int i = frames - 2000; i < frames; ++i) peak = std::max(peak, std::fabs(s.l(i)));
    return peak;
}

} // namespace

TEST_F(EffectsFixture, EqualizerPeakGainIsASquared) {
    // Measured on a steady sine where the band settles within a second; at +-36 (a gain of 2^24) the
    // poles sit so close to the unit circle that the response is evaluated from the coefficients.
    for (float amp : {-12.0f, -9.0f, 3.0f, 12.0f}) {
        SetUp();
        EqualizerBandParams& b = engine->equalizerParams.peaking;
        b.on = 1.0f;
        b.freq = 3000.0f;
        b.q = 0.5f;
        b.amp = amp;
        const double expected = std::pow(2.0, 2.0 * amp / 3.0);
        EXPECT_NEAR(steadyGain(*engine, 3000.0 / kRate, 96000) / expected, 1.0, 2e-3) << amp;
    }
    for (double amp : {-36.0, -20.0, 20.0, 36.0}) {
        EqBand band;
        Equalizer::design(band, Equalizer::peakingBand, 3000.0, amp, 0.5, kRate);
        const std::complex<double> z = std::polar(1.0, -2.0 * kPi * 3000.0 / kRate); // z^-1
        const std::complex<double> h =
            (band.b0 + band.b1 * z + band.b2 * z * z) / (1.0 + band.a1 * z + band.a2 * z * z);
        EXPECT_NEAR(std::abs(h) / std::pow(2.0, 2.0 * amp / 3.0), 1.0, 1e-6) << amp;
    }
}

TEST_F(EffectsFixture, EqualizerShelvesAtDcAndNyquist) {
    struct Case {
        bool low;
        float amp;
    };
    for (const Case& c : {Case{true, 6.0f}, Case{true, -12.0f}, Case{false, 9.0f}, Case{false, -36.0f}}) {
        const double a2 = std::pow(2.0, 2.0 * c.amp / 3.0);
        for (double f : {0.0, 0.5}) {
            SetUp();
            EqualizerBandParams& b =
                c.low ? engine->equalizerParams.lowShelf : engine->equalizerParams.highShelf;
            b.on = 1.0f;
            b.freq = 1000.0f;
            b.q = 1.0f;
            b.amp = c.amp;
            const bool boosted = c.low == (f == 0.0);
            EXPECT_NEAR(steadyGain(*engine, f) / (boosted ? a2 : 1.0), 1.0, 1e-3)
                << (c.low ? "low" : "high") << " shelf amp " << c.amp << " at "
                << (f == 0.0 ? "DC" : "Nyquist");
        }
    }
}

TEST_F(EffectsFixture, EqualizerLimitsItsFrequencyAndLeavesBandsThatAreOff) {
    EqBand high, limited;
    Equalizer::design(high, Equalizer::peakingBand, 16000.0, 6.0, 1.0, 32000.0);
    Equalizer::design(limited, Equalizer::peakingBand, 12800.0, 6.0, 1.0, 32000.0);
    EXPECT_EQ(high.b0, limited.b0);
    EXPECT_EQ(high.a1, limited.a1);
    EqBand flat;
    Equalizer::design(flat, Equalizer::lowShelfBand, 500.0, 0.0, 1.0, 48000.0);
    EXPECT_NEAR(flat.b0, 1.0, 1e-12);
    EXPECT_NEAR(flat.b1, flat.a1, 1e-12);

    Signal s(512);
    for (int i = 0; i < s.frames(); ++i) s.l(i) = s.r(i) = std::sin(0.1f * i);
    const std::vector<float> input = s.data;
    engine->equalizerParams.peaking.amp = 30.0f; // but off
    runEqualizer(s);
    EXPECT_EQ(s.data, input);
    EXPECT_EQ(engine->equalizer.bands[1].z1[0], 0.0);
}

// ---------------------------------------------------------------------------------------------------
// Every effect after a burst

TEST_F(EffectsFixture, EachEffectFedSilenceAfterABurstStaysFiniteAndFallsToZero) {
    struct Case {
        const char* name;
        std::function<void(SynthEngine&)> setup;
        std::function<void(SynthEngine&, float*, int)> process;
        int seconds; // of silence before the output must be quiet; 0: only finite (a marginal loop)
    };
    const Case cases[] = {
        {"chorus", [](SynthEngine& e) { e.chorusParams.on = 1; },
         [](SynthEngine& e, float* x, int n) { e.chorus.process(x, n); }, 2},
        {"chorus feedback -1",
         [](SynthEngine& e) {
             e.chorusParams.on = 1;
             e.chorusParams.feedback = -1;
         },
         [](SynthEngine& e, float* x, int n) { e.chorus.process(x, n); }, 0},
        {"phaser", [](SynthEngine& e) { e.phaserParams.on = 1; },
         [](SynthEngine& e, float* x, int n) { e.phaser.process(x, nullptr, n); }, 1},
        {"phaser feedback 1",
         [](SynthEngine& e) {
             e.phaserParams.on = 1;
             e.phaserParams.feedback = 1;
         },
         [](SynthEngine& e, float* x, int n) { e.phaser.process(x, nullptr, n); }, 1},
        {"phaser feedback -1",
         [](SynthEngine& e) {
             e.phaserParams.on = 1;
             e.phaserParams.feedback = -1;
             e.phaserParams.stages = 12;
         },
         [](SynthEngine& e, float* x, int n) { e.phaser.process(x, nullptr, n); }, 1},
        {"distortion", [](SynthEngine& e) { e.distortionParams.on = 1; },
         [](SynthEngine& e, float* x, int n) { e.distortion.process(x, n); }, 1},
        {"delay", [](SynthEngine& e) { e.delayParams.on = 1; },
         [](SynthEngine& e, float* x, int n) { e.delay.process(x, n); }, 6},
        {"delay feedback 1",
         [](SynthEngine& e) {
             e.delayParams.on = 1;
             e.delayParams.feedback = 1;
         },
         [](SynthEngine& e, float* x, int n) { e.delay.process(x, n); }, 0},
        {"reverb",
         [](SynthEngine& e) {
             e.reverbParams.on = 1;
             e.reverbParams.dampen = 0.5f;
         },
         [](SynthEngine& e, float* x, int n) { e.reverb.process(x, n); }, 8},
        {"reverb undamped", [](SynthEngine& e) { e.reverbParams.on = 1; },
         [](SynthEngine& e, float* x, int n) { e.reverb.process(x, n); }, 0},
        {"limiter", [](SynthEngine& e) { e.limiterParams.on = 1; },
         [](SynthEngine& e, float* x, int n) { e.limiter.process(x, n); }, 1},
        {"equalizer",
         [](SynthEngine& e) {
             e.equalizerParams.lowShelf.on = e.equalizerParams.peaking.on = e.equalizerParams.highShelf.on =
                 1;
             e.equalizerParams.peaking.amp = 12;
             e.equalizerParams.lowShelf.amp = -12;
         },
         [](SynthEngine& e, float* x, int n) { e.equalizer.process(x, n); }, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        c.setup(*engine);
        std::vector<float> block(2 * maxSegmentFrames);
        uint32_t seed = 1;
        const int burstBlocks = 40,
                  silentBlocks = (c.seconds ? c.seconds : 10) * static_cast<int>(kRate) / maxSegmentFrames;
        float lastPeak = 0.0f;
        bool finite = true;
        for (int b = 0; b < burstBlocks + silentBlocks; ++b) {
            for (float& x : block) {
                seed = seed * 1664525u + 1013904223u;
                x = b < burstBlocks ? (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 0.9f : 0.0f;
            }
            c.process(*engine, block.data(), maxSegmentFrames);
            lastPeak = 0.0f;
            for (float x : block) {
                finite = finite && std::isfinite(x);
                lastPeak = std::max(lastPeak, std::fabs(x));
            }
        }
        EXPECT_TRUE(finite) << c.name;
        if (c.seconds) {
            EXPECT_LT(lastPeak, 1e-6f) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Denormal control of the audio entry

TEST(FloatMode, FlushesDenormalsInsideTheScopeAndRestoresTheCallersMode) {
#if BRUME_HAS_SSE_CONTROL
    const unsigned before = _mm_getcsr();
    volatile float tiny = 1e-30f;
    {
        os::ScopedFlushDenormals scope;
        EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
        volatile float product = tiny * 1e-10f; // 1e-40 is a denormal
        EXPECT_EQ(product, 0.0f);
    }
    EXPECT_EQ(_mm_getcsr(), before);
    volatile float product = tiny * 1e-10f;
    EXPECT_NE(product, 0.0f);
#else
    GTEST_SKIP() << "no SSE control word on this processor";
#endif
}

// ---------------------------------------------------------------------------------------------------
// Every corner of the parameter ranges

TEST_F(EffectsFixture, EveryEffectStaysFiniteAtTheEndsOfItsParameterRanges) {
    // Each effect's parameters all at the bottom, all at the top, and at pseudo-random settings; a
    // loud burst, then silence. Parameters are written the way a host writes them (normalised).
    const char* const prefixes[] = {"ChF", "Phs", "Dst", "Dly", "Rev", "Lim", "Eq"};
    for (int effect = 0; effect < effectCount; ++effect) {
        for (int setting = 0; setting < 6; ++setting) {
            SetUp();
            uint32_t seed = 99u + static_cast<uint32_t>(setting);
            for (Parameter* p : engine->registry->parameters) {
                if (std::strncmp(p->id(), prefixes[effect], std::strlen(prefixes[effect])) != 0) continue;
                seed = seed * 1664525u + 1013904223u;
                const float x = setting == 0   ? 0.0f
                                : setting == 1 ? 1.0f
                                               : static_cast<float>(seed >> 8) / 16777216.0f;
                p->setNormalized(x);
            }
            // Switched on whatever the setting drew ("on" parameters and each equalizer band).
            for (Parameter* p : engine->registry->parameters) {
                const std::string id = p->id();
                if (id.rfind(prefixes[effect], 0) == 0 && id.size() >= 2 && id.substr(id.size() - 2) == "On")
                    p->setNormalized(1.0f);
            }
            Signal s(48000);
            for (int i = 0; i < 4800; ++i) {
                seed = seed * 1664525u + 1013904223u;
                s.l(i) = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 4.0f;
                s.r(i) = -s.l(i) * 0.5f;
            }
            float speed[controlValues];
            std::fill(speed, speed + controlValues, setting % 2 ? 127.0f : -127.0f);
            run(s, [&](float* x, int n) {
                switch (effect) {
                case effectChorus: engine->chorus.process(x, n); break;
                case effectPhaser: engine->phaser.process(x, speed, n); break;
                case effectDistortion: engine->distortion.process(x, n); break;
                case effectDelay: engine->delay.process(x, n); break;
                case effectReverb: engine->reverb.process(x, n); break;
                case effectLimiter: engine->limiter.process(x, n); break;
                default: engine->equalizer.process(x, n); break;
                }
            });
            bool finite = true;
            for (float v : s.data) finite = finite && std::isfinite(v);
            EXPECT_TRUE(finite) << prefixes[effect] << " setting " << setting;
        }
    }
}
