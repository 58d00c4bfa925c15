// The Noise oscillator: one draw per sample at ordinary pitches (two in stereo, left first), held values
// at very low pitches, uniform white statistics, and finite output whatever the pitch row holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"
#include "os/random.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"

namespace {

// A noise oscillator started on a key, with a steady pitch (no drift) and full amplitude.
struct NoiseFixture : testing::Test {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    OscillatorShared block;
    float mod[oscModRows * oscModRowValues] = {};
    Oscillator osc;

    NoiseFixture() {
        block.on = 1.0f;
        block.type = OscillatorShared::kindNoise;
        block.loKey = 0.0f;
        block.hiKey = 127.0f;
        block.amplitude = 1.0f;
        block.unstable = 0.0f;
    }
    ~NoiseFixture() override { os::resetRand(); }

    void setRow(int row, float value) {
        for (int k = 0; k < oscModRowValues; ++k) mod[row * oscModRowValues + k] = value;
    }
    void start(int key) {
        setRow(oscModPitch, static_cast<float>(key));
        osc.noteOn(block, true, key, 1.0f);
    }
    // Interleaved stereo of `frames` frames, rendered through the writing form in calls of `call`.
    std::vector<float> render(int frames, int call = 512) {
        std::vector<float> out(2 * static_cast<size_t>(frames));
        for (int done = 0; done < frames; done += call) {
            osc.renderWrite(engine->sampleRate, mod, out.data() + 2 * done, std::min(call, frames - done));
        }
        return out;
    }
};

// The value a draw from the thread's sequence gives: uniform in -0.5..0.5.
float drawn() {
    return static_cast<float>(os::rand()) * (2.0f / 32767.0f) * 0.5f - 0.5f;
}

// The two drift draws that open every control step.
void skipDriftDraws() {
    os::rand();
    os::rand();
}

} // namespace

TEST_F(NoiseFixture, EverySampleDrawsAfterTheControlStepDrifts) {
    // Per control step two drift draws (left, right, in mono too), then per sample one draw in mono and
    // two in stereo (left first). The gains hold steady, then ramp over 32 samples to a new amplitude.
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        block.noiseStereo = stereo ? 1.0f : 0.0f;
        block.amplitude = 1.0f;
        block.pan = 0.3f;
        start(60);
        os::resetRand(7);
        const std::vector<float> first = render(70, 70); // steps of 32, 32 and 6 samples
        block.amplitude = 0.5f;
        const std::vector<float> second = render(40, 40);

        float left0, right0, left1, right1;
        Oscillator::panGains(0.3f, 1.0f, left0, right0);
        Oscillator::panGains(0.3f, 0.5f, left1, right1);
        os::resetRand(7);
        for (int i = 0; i < 70; ++i) {
            if (i % 32 == 0) skipDriftDraws();
            const float l = drawn();
            const float r = stereo ? drawn() : l;
            ASSERT_FLOAT_EQ(first[2 * i], left0 * l) << i;
            ASSERT_FLOAT_EQ(first[2 * i + 1], right0 * r) << i;
        }
        for (int i = 0; i < 40; ++i) {
            if (i % 32 == 0) skipDriftDraws();
            const float l = drawn();
            const float r = stereo ? drawn() : l;
            // The ramp runs from the old gain to the new one within the first step, then stays.
            const float t = std::min(i + 1, 32) / 32.0f;
            ASSERT_NEAR(second[2 * i], (left0 + (left1 - left0) * t) * l, 1e-6f) << i;
            ASSERT_NEAR(second[2 * i + 1], (right0 + (right1 - right0) * t) * r, 1e-6f) << i;
        }
    }
}

TEST_F(NoiseFixture, WhiteUniformStatistics) {
    // Hard left in mono: the left channel is the noise itself (gain 1). Stereo at the centre: two
    // independent sequences of the same statistics.
    const int frames = 65536;
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        block.noiseStereo = stereo ? 1.0f : 0.0f;
        block.pan = stereo ? 0.5f : 0.0f;
        start(30);
        const std::vector<float> out = render(frames);
        const float gain = stereo ? 0.75f : 1.0f;
        for (int channel = 0; channel < (stereo ? 2 : 1); ++channel) {
            double sum = 0, squares = 0, lag1 = 0, low = 1, high = -1;
            for (int i = 0; i < frames; ++i) {
                const double x = out[2 * i + channel] / gain;
                sum += x;
                squares += x * x;
                if (i > 0) lag1 += x * out[2 * (i - 1) + channel] / gain;
                low = std::min(low, x);
                high = std::max(high, x);
            }
            const double mean = sum / frames;
            const double variance = squares / frames - mean * mean;
            EXPECT_NEAR(mean, 0.0, 0.006) << channel;
            EXPECT_NEAR(variance, 1.0 / 12.0, 0.002) << channel; // uniform in -0.5..0.5
            EXPECT_NEAR(lag1 / frames / variance, 0.0, 0.02) << channel;
            EXPECT_GE(low, -0.5 - 1e-6) << channel;
            EXPECT_LE(high, 0.5 + 1e-6) << channel;
            EXPECT_LT(low, -0.49) << channel;
            EXPECT_GT(high, 0.49) << channel;
        }
        double cross = 0;
        for (int i = 0; i < frames; ++i) cross += static_cast<double>(out[2 * i]) * out[2 * i + 1];
        if (stereo) {
            EXPECT_NEAR(cross / frames / (0.75 * 0.75 / 12.0), 0.0, 0.02);
        } else {
            for (int i = 0; i < frames; ++i) ASSERT_EQ(out[2 * i + 1], 0.0f); // panned hard left
        }
    }
}

TEST_F(NoiseFixture, MonoPutsOneValueOnBothChannels) {
    block.pan = 0.8f;
    start(60);
    const std::vector<float> out = render(512);
    float left, right;
    Oscillator::panGains(0.8f, 1.0f, left, right);
    for (int i = 0; i < 512; ++i) ASSERT_NEAR(out[2 * i] * right, out[2 * i + 1] * left, 1e-6f) << i;
}

TEST_F(NoiseFixture, LowPitchesHoldTheirValues) {
    // Octaves -11 and key 1: pitch -131 semitones, about 0.0042 Hz; the value changes on every 2^17
    // of phase, 32768 times per period, so about every 318 samples at 44.1 kHz.
    block.octaves = -11.0f;
    start(1);
    const int frames = 32768;
    const uint32_t before = osc.phase[0];
    const std::vector<float> out = render(frames);
    const uint64_t travelled = static_cast<uint32_t>(osc.phase[0] - before);
    const double hz = 8.175799 * std::pow(2.0, -131.0 / 12.0);
    EXPECT_NEAR(static_cast<double>(travelled) / frames, hz / 44100.0 * 4294967296.0, 2.0);

    std::vector<int> runs; // lengths of the runs of one held value
    int run = 1;
    for (int i = 1; i < frames; ++i) {
        if (out[2 * i] == out[2 * (i - 1)]) {
            ++run;
        } else {
            runs.push_back(run);
            run = 1;
        }
    }
    const double expectedRun = 44100.0 / (32768.0 * hz);
    ASSERT_GE(runs.size(), 90u);
    for (size_t r = 1; r < runs.size(); ++r) {
        // A run may merge with the next when a draw repeats the held value (1 in 32768).
        EXPECT_NEAR(runs[r], expectedRun, 1.5) << r;
    }
}

TEST_F(NoiseFixture, ZeroFramesChangeNothing) {
    block.unstable = 6.0f;
    start(60);
    const float drift0 = osc.drift[0];
    std::vector<float> stage(4, 0.25f);
    os::resetRand();
    osc.renderWrite(engine->sampleRate, mod, stage.data(), 0);
    osc.renderAdd(engine->sampleRate, mod, stage.data(), 0);
    EXPECT_EQ(os::rand(), 41); // nothing drawn
    EXPECT_EQ(osc.tableState, Oscillator::tableRestarted);
    EXPECT_EQ(osc.drift[0], drift0);
    EXPECT_EQ(stage, std::vector<float>(4, 0.25f));
}

TEST_F(NoiseFixture, UndefinedPitchStaysFinite) {
    block.noiseStereo = 1.0f;
    for (float pitch : {NAN, INFINITY, -INFINITY, 1e30f, -1e30f}) {
        start(60);
        setRow(oscModPitch, pitch);
        const std::vector<float> out = render(2048, 256);
        for (float x : out) ASSERT_TRUE(std::isfinite(x)) << pitch;
        for (float x : out) ASSERT_LE(std::fabs(x), 0.5f) << pitch;
    }
}
