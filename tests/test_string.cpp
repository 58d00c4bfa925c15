// The StringModel oscillator: construction noise, the pitch of both strings (measured by
// autocorrelation), the alternating excitation, damping, legato glides, the agreement of the writing and
// adding forms, and finite output from broken modulation rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/synth_engine.h"
#include "os/random.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"
#include "oscillators/string_model.h"

namespace {

// A bright, undamped, uncoupled string pair at full amplitude in the centre, without drift.
struct StringFixture : testing::Test {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    OscillatorShared block;
    float mod[oscModRows * oscModRowValues] = {};
    std::unique_ptr<Oscillator> osc = std::make_unique<Oscillator>();

    StringFixture() {
        block.on = 1.0f;
        block.type = OscillatorShared::kindStringModel;
        block.loKey = 0.0f;
        block.hiKey = 127.0f;
        block.amplitude = 1.0f;
        block.pan = 0.5f;
        block.unstable = 0.0f;
        block.stringLowPass = 1.0f;
        block.stringDamp = 0.0f;
        block.stringCrossTalk = 0.0f;
        block.stringPickUp = 0.3f;
    }
    ~StringFixture() override { os::resetRand(); }

    void setRow(int row, float value) {
        for (int k = 0; k < oscModRowValues; ++k) mod[row * oscModRowValues + k] = value;
    }
    void start(int key) {
        setRow(oscModPitch, static_cast<float>(key));
        osc->ensureKindStorage(block);
        osc->noteOn(block, true, key, 1.0f);
    }
    // Interleaved stereo of `frames` frames, rendered in calls of `call` frames.
    std::vector<float> render(int frames, int call = 512, bool add = false) {
        std::vector<float> out(2 * static_cast<size_t>(frames));
        for (int done = 0; done < frames; done += call) {
            const int n = std::min(call, frames - done);
            if (add)
                osc->renderAdd(engine->sampleRate, mod, out.data() + 2 * done, n);
            else
                osc->renderWrite(engine->sampleRate, mod, out.data() + 2 * done, n);
        }
        return out;
    }
    // Makes the next excitation of both forms take the same sign, by exciting the adding form once
    // when their counts differ in parity.
    void alignExcitationSigns() {
        if (stringExcitationCount(true) % 2 == stringExcitationCount(false) % 2) return;
        Oscillator other;
        other.ensureKindStorage(block);
        other.noteOn(block, true, 60, 1.0f);
        float frame[2] = {};
        other.renderAdd(engine->sampleRate, mod, frame, 1);
    }
};

// The period (in samples) of one channel by normalised autocorrelation over lags lo..hi, refined by a
// parabola through the best lag and its neighbours; peak receives the best correlation.
double measurePeriod(const std::vector<float>& stereo, int channel, int window, int lo, int hi,
                     double& peak) {
    auto at = [&](int i) { return static_cast<double>(stereo[2 * static_cast<size_t>(i) + channel]); };
    std::vector<double> r(static_cast<size_t>(hi + 2), 0.0);
    int best = lo;
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i < window; ++i) {
            xy += at(i) * at(i + lag);
            xx += at(i) * at(i);
            yy += at(i + lag) * at(i + lag);
        }
        r[static_cast<size_t>(lag)] = xy / std::sqrt(xx * yy + 1e-30);
        if (lag >= lo && lag <= hi && r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]) best = lag;
    }
    peak = r[static_cast<size_t>(best)];
    const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
                 c = r[static_cast<size_t>(best + 1)];
    const double denominator = a - 2 * b + c;
    return best + (denominator < 0 ? 0.5 * (a - c) / denominator : 0.0);
}

} // namespace

TEST_F(StringFixture, ConstructionKeepsNoLinesAndAdvancesTheSequence) {
    // Construction allocates no lines but moves the thread's sequence on by the 16384 draws of the
    // noise the lines once held, so every later draw is where it was.
    os::resetRand();
    for (int i = 0; i < 2 * stringLineLength; ++i) os::rand();
    const int next = os::rand();
    os::resetRand();
    auto fresh = std::make_unique<Oscillator>();
    EXPECT_EQ(os::rand(), next);
    EXPECT_EQ(fresh->stringLines.get(), nullptr);
    // Selecting another kind allocates nothing; the string kind allocates zeroed lines once.
    block.type = OscillatorShared::kindWaveShaper;
    fresh->ensureKindStorage(block);
    EXPECT_EQ(fresh->stringLines.get(), nullptr);
    block.type = OscillatorShared::kindStringModel;
    fresh->ensureKindStorage(block);
    const float* lines = fresh->stringLines.get();
    ASSERT_NE(lines, nullptr);
    fresh->ensureKindStorage(block);
    EXPECT_EQ(fresh->stringLines.get(), lines);
    for (int i = 0; i < 2 * stringLineLength; ++i) ASSERT_EQ(lines[i], 0.0f);
    // A copy has lines of its own with the same content.
    const Oscillator copy = *fresh;
    ASSERT_NE(copy.stringLines.get(), nullptr);
    EXPECT_NE(copy.stringLines.get(), lines);
    EXPECT_EQ(fresh->stringWriteIndex, 0u);
    EXPECT_EQ(fresh->stringPeriod[0], 256u << 16);
    EXPECT_EQ(fresh->stringPeriod[1], 257u << 16);
    EXPECT_EQ(fresh->stringPickup[0], 256u << 16);
    EXPECT_EQ(fresh->stringPickup[1], 257u << 16);
    EXPECT_EQ(fresh->stringLoop[0], 0.0f);
    EXPECT_EQ(fresh->stringGainLeft, 0.0f);
    // A note start sets the signs: line 0 detunes up, line 1 down.
    fresh->noteOn(block, true, 60, 1.0f);
    EXPECT_EQ(fresh->stringSign[0], 1.0f);
    EXPECT_EQ(fresh->stringSign[1], -1.0f);
}

TEST_F(StringFixture, PitchOfBothStringsByAutocorrelation) {
    const struct {
        float sampleRate;
        int key;
        float octaves, spread;
        double leftHz, rightHz;
    } cases[] = {
        {44100, 45, 0, 0, 110.0, 110.0},
        {44100, 69, 0, 0, 440.0, 440.0},
        {44100, 93, 0, 0, 1760.0, 1760.0},
        {48000, 57, 0, 0, 220.0, 220.0},
        // A spread of 100 cents: the left string a semitone up, the right one a semitone down.
        {44100, 69, 0, 100, 466.1638, 415.3047},
        // Below sr/8192 Hz the delay stops at 8192 samples.
        {44100, 12, -2, 0, 44100.0 / 8192.0, 44100.0 / 8192.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " octaves " << c.octaves << " spread "
                                        << c.spread << " at " << c.sampleRate);
        engine->sampleRate = c.sampleRate;
        block.octaves = c.octaves;
        block.stringSpread = c.spread;
        start(c.key);
        const double longest = c.sampleRate / std::min(c.leftHz, c.rightHz);
        const int window = std::max(8192, static_cast<int>(2 * longest));
        const std::vector<float> out = render(window + static_cast<int>(1.3 * longest) + 4);
        for (int channel = 0; channel < 2; ++channel) {
            const double expected = c.sampleRate / (channel == 0 ? c.leftHz : c.rightHz);
            double peak = 0;
            const double period = measurePeriod(out, channel, window, static_cast<int>(0.8 * expected),
                                                static_cast<int>(1.25 * expected), peak);
            EXPECT_GT(peak, 0.9) << "channel " << channel;
            EXPECT_NEAR(period / expected, 1.0, 0.004) << "channel " << channel << ": " << period;
        }
    }
}

TEST_F(StringFixture, ExcitationsAlternateInSignPerForm) {
    for (bool add : {false, true}) {
        SCOPED_TRACE(add ? "adding" : "writing");
        for (int pluck = 0; pluck < 3; ++pluck) {
            const uint32_t own = stringExcitationCount(add);
            const uint32_t other = stringExcitationCount(!add);
            start(60);
            const std::vector<float> out = render(32, 32, add);
            EXPECT_EQ(stringExcitationCount(add), own + 1);
            EXPECT_EQ(stringExcitationCount(!add), other);
            double first = 0; // the burst's start, just behind the write position, is read first
            for (int i = 0; i < 32; ++i) first += out[2 * i];
            EXPECT_EQ(first > 0, own % 2 == 0) << "pluck " << pluck << ": " << first;
            EXPECT_GT(std::fabs(first), 0.1);
            // A running string is not excited again.
            render(512, 512, add);
            EXPECT_EQ(stringExcitationCount(add), own + 1);
        }
    }
}

TEST_F(StringFixture, FullDampingSoundsForOnePeriod) {
    block.stringDamp = 1.0f;
    start(60); // about 168.6 samples of delay
    const std::vector<float> out = render(1024);
    const int whole = static_cast<int>(osc->stringPeriod[0] >> 16);
    ASSERT_EQ(whole, 168);
    double early = 0;
    for (int i = 0; i < whole; ++i) early += std::fabs(out[2 * i]) + std::fabs(out[2 * i + 1]);
    EXPECT_GT(early, 1.0);
    // Once the taps read only what the loop wrote (zeros), the string is silent.
    for (int i = whole + 2; i < 1024; ++i) {
        ASSERT_EQ(out[2 * i], 0.0f) << i;
        ASSERT_EQ(out[2 * i + 1], 0.0f) << i;
    }
}

TEST_F(StringFixture, LegatoNoteGlidesWithoutExciting) {
    start(60);
    render(512);
    const uint32_t excitations = stringExcitationCount(false);
    const uint32_t before = osc->stringPeriod[0];
    osc->noteOn(block, false, 72, 1.0f);
    setRow(oscModPitch, 72.0f);
    const std::vector<float> out = render(32);
    EXPECT_EQ(stringExcitationCount(false), excitations);
    const double target = 44100.0 / (440.0 * std::pow(2.0, 3.0 / 12.0)) * 65536.0;
    EXPECT_NEAR(before, 2 * target, 65536.0); // an octave lower before
    EXPECT_NEAR(osc->stringPeriod[0], target, 40.0);
    // The string keeps ringing through the change.
    double energy = 0;
    for (float x : out) energy += x * x;
    EXPECT_GT(energy, 1e-3);
}

TEST_F(StringFixture, AddingAddsWhatWritingStores) {
    // Rows that move at every control value: pitch (a glide), harmonics, pick-up, spread, amplitude and
    // pan, with drift, cross talk and damping on, over calls of uneven sizes.
    block.unstable = 3.0f;
    block.unstableSpeed = 0.05f;
    block.stringCrossTalk = 0.4f;
    block.stringDamp = 0.01f;
    block.stringLowPass = 0.3f;
    for (int k = 0; k < oscModRowValues; ++k) {
        mod[oscModPitch * oscModRowValues + k] = 60.0f + 0.5f * static_cast<float>(k);
        mod[oscModHarm * oscModRowValues + k] = 8.0f * static_cast<float>(k);
        mod[oscModMorph * oscModRowValues + k] = -3.0f * static_cast<float>(k);
        mod[oscModSpread * oscModRowValues + k] = 2.0f * static_cast<float>(k);
        mod[oscModAmp * oscModRowValues + k] = -2.0f * static_cast<float>(k);
        mod[oscModPan * oscModRowValues + k] = 3.0f * static_cast<float>(k) - 20.0f;
    }
    const int calls[] = {1, 5, 31, 32, 33, 100, 512, 512, 7};
    auto run = [&](bool add) {
        std::vector<float> out;
        os::resetRand(3);
        osc = std::make_unique<Oscillator>();
        osc->ensureKindStorage(block);
        osc->noteOn(block, true, 60, 1.0f);
        for (int frames : calls) {
            std::vector<float> stage(2 * static_cast<size_t>(frames) + 2, 0.125f);
            if (add)
                osc->renderAdd(engine->sampleRate, mod, stage.data(), frames);
            else
                osc->renderWrite(engine->sampleRate, mod, stage.data(), frames);
            EXPECT_EQ(stage[2 * static_cast<size_t>(frames)], 0.125f); // nothing past the frames
            out.insert(out.end(), stage.begin(), stage.begin() + 2 * frames);
        }
        return out;
    };
    alignExcitationSigns();
    const std::vector<float> written = run(false);
    const std::vector<float> added = run(true);
    ASSERT_EQ(written.size(), added.size());
    double energy = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_TRUE(std::isfinite(written[i])) << i;
        ASSERT_FLOAT_EQ(added[i], 0.125f + written[i]) << i;
        energy += written[i] * written[i];
    }
    EXPECT_GT(energy, 1.0);
}

TEST_F(StringFixture, BrokenRowsRenderFiniteAudio) {
    const struct {
        int row;
        float value;
    } cases[] = {
        {oscModPitch, NAN},   {oscModPitch, INFINITY}, {oscModPitch, -INFINITY},
        {oscModPitch, 1e30f}, {oscModHarm, NAN},       {oscModMorph, NAN},
        {oscModSpread, NAN},  {oscModHarm, INFINITY},  {oscModMorph, -1e30f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " value " << c.value);
        for (bool fromStart : {true, false}) {
            osc = std::make_unique<Oscillator>();
            setRow(oscModHarm, 0.0f);
            setRow(oscModMorph, 0.0f);
            setRow(oscModSpread, 0.0f);
            start(60);
            if (!fromStart) render(512); // a running string meets the broken row
            setRow(c.row, c.value);
            for (float x : render(2048, 256)) ASSERT_TRUE(std::isfinite(x));
            // The next note sounds normally: no broken value is left in the state.
            setRow(oscModHarm, 0.0f);
            setRow(oscModMorph, 0.0f);
            setRow(oscModSpread, 0.0f);
            start(60);
            double energy = 0;
            for (float x : render(2048)) {
                ASSERT_TRUE(std::isfinite(x));
                energy += x * x;
            }
            EXPECT_GT(energy, 1.0);
        }
    }
}

// Until its lines exist a string oscillator is silent (the writing form clears its frames) and keeps
// its state, so the excitation comes with its first step that has lines.
TEST_F(StringFixture, WithoutLinesSilentAndWaiting) {
    osc = std::make_unique<Oscillator>();
    setRow(oscModPitch, 60.0f);
    osc->noteOn(block, true, 60, 1.0f);
    std::vector<float> stage(64, 0.5f);
    osc->renderWrite(engine->sampleRate, mod, stage.data(), 32);
    EXPECT_EQ(stage, std::vector<float>(64, 0.0f));
    EXPECT_EQ(osc->tableState, Oscillator::tableRestarted);
    osc->ensureKindStorage(block);
    const std::vector<float> out = render(512);
    EXPECT_EQ(osc->tableState, Oscillator::tableRunning);
    float peak = 0.0f;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.1f);
}

TEST_F(StringFixture, ZeroFramesChangeNothing) {
    block.unstable = 6.0f;
    start(60);
    const float drift1 = osc->drift[1];
    const uint32_t excitations = stringExcitationCount(false);
    std::vector<float> stage(4, 0.25f);
    os::resetRand();
    osc->renderWrite(engine->sampleRate, mod, stage.data(), 0);
    osc->renderAdd(engine->sampleRate, mod, stage.data(), 0);
    EXPECT_EQ(os::rand(), 41); // nothing drawn
    EXPECT_EQ(osc->tableState, Oscillator::tableRestarted);
    EXPECT_EQ(osc->drift[1], drift1);
    EXPECT_EQ(stringExcitationCount(false), excitations);
    EXPECT_EQ(stage, std::vector<float>(4, 0.25f));
}

TEST_F(StringFixture, PickUpCombAndLoopLowPass) {
    // Heard through a pick-up half a period behind the delay tap, the string keeps only its odd
    // harmonics: the wave repeats inverted after half a period. MORPH / 127 adds to the pick-up setting.
    const double period = 44100.0 / 220.0; // key 57
    auto halfPeriodCorrelation = [&](const std::vector<float>& out) {
        const int shift = static_cast<int>(std::lround(period / 2));
        double xy = 0, xx = 0, yy = 0;
        for (int i = 2048; i < 6000; ++i) {
            const double a = out[2 * i], b = out[2 * (i + shift)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        return xy / std::sqrt(xx * yy);
    };
    block.stringLowPass = 1.0f;
    for (const auto& [pickUp, morph, odd] :
         {std::tuple{0.5f, 0.0f, true}, std::tuple{0.0f, 63.5f, true}, std::tuple{0.25f, 0.0f, false}}) {
        block.stringPickUp = pickUp;
        setRow(oscModMorph, morph);
        start(57);
        const double r = halfPeriodCorrelation(render(8192));
        if (odd)
            EXPECT_LT(r, -0.99) << pickUp << " + " << morph << " / 127";
        else
            EXPECT_GT(r, -0.5) << pickUp;
    }
    setRow(oscModMorph, 0.0f);
    block.stringPickUp = 0.3f;

    // The loop low-pass cuts at (HARM / 127 + low pass) * 22000 Hz, at least 1 Hz: fully closed, the
    // string stops after its first period; fully open, it rings on.
    auto rmsOfPeriod = [&](const std::vector<float>& out, int p) {
        double sum = 0;
        for (int i = 200 * p; i < 200 * (p + 1); ++i) sum += out[2 * i] * out[2 * i];
        return std::sqrt(sum / 200);
    };
    auto play = [&](float lowPass, float harm) {
        block.stringLowPass = lowPass;
        setRow(oscModHarm, harm);
        if (stringExcitationCount(false) % 2 != 0) { // every play starts positive
            Oscillator other;
            other.ensureKindStorage(block);
            other.noteOn(block, true, 60, 1.0f);
            float frame[2] = {};
            other.renderWrite(engine->sampleRate, mod, frame, 1);
        }
        osc = std::make_unique<Oscillator>(); // the loop filters keep their state across plucks
        start(57);
        return render(4096);
    };
    const std::vector<float> closed = play(0.0f, 0.0f);
    EXPECT_LT(rmsOfPeriod(closed, 2), 1e-5 * rmsOfPeriod(closed, 0));
    const std::vector<float> open = play(1.0f, 0.0f);
    EXPECT_GT(rmsOfPeriod(open, 10), 0.9 * rmsOfPeriod(open, 0));
    EXPECT_EQ(play(0.0f, 127.0f), open);
    const std::vector<float> dark = play(0.2f, 0.0f);
    EXPECT_LT(rmsOfPeriod(dark, 10), 0.95 * rmsOfPeriod(dark, 0));
    EXPECT_EQ(play(0.0f, 25.4f), dark);
    // Cut at the string's own 220 Hz (1 - exp(-2 pi 220 / 44100) = 0.031), the loop loses about 3 dB
    // per pass: the level falls to about 0.75 per period (a little above 1/sqrt(2), the loop settling
    // just below 220 Hz).
    const std::vector<float> cut = play(0.01f, 0.0f);
    auto rmsOf = [&](double from, double periods) {
        double sum = 0;
        for (int i = static_cast<int>(from * period); i < static_cast<int>((from + periods) * period); ++i)
            sum += static_cast<double>(cut[2 * i]) * cut[2 * i];
        return std::sqrt(sum);
    };
    EXPECT_NEAR(std::pow(rmsOf(6, 5) / rmsOf(1, 5), 1.0 / 5), 0.75, 0.07);
}
