// Filter slots: every kind against an independent reference (biquad magnitudes computed in double, the
// ladder's small-signal DC gain, delay and comb impulse positions, the string's pitch by
// autocorrelation, the limiter's settled level), stability at full resonance at low sample rates, the
// dispatch table, the PMDelay's 32-bit delays against its 64-bit ones, the slot's on/off and note-start
// behaviour, and old programs' generic names.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "core/program_chunk.h"
#include "engine/filters/filter_loops.h"
#include "engine/filters/filter_slot.h"
#include "engine/filters/filter_tables.h"
#include "engine/synth_engine.h"
#include "os/random.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Converts the slot's pitch unit (semitones, 12 per octave) to Hz, with pitch 0 at 8.175799 Hz.
// For example, pitch 69 gives 8.175799 × 2^(69/12) ≈ 440 Hz.
double hzOfPitch(double pitch) {
    return 8.175799 * std::pow(2.0, pitch / 12.0);
}
// Inverse of hzOfPitch, used to place cutoffs in Hz. For example, pitchOfHz(1000) = 12 ×
// log2(122.31) ≈ 83.21.
double pitchOfHz(double hz) {
    return 12.0 * std::log2(hz / 8.175799);
}

// One slot of one voice with constant modulation rows, rendered in segments of 512 frames.
struct SlotRig {
    // Each rig owns its engine, so every case can run at its own sample rate without touching
    // another case.
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    std::unique_ptr<FilterSlot> slot = std::make_unique<FilterSlot>();
    FilterParams p;
    // Five modulation rows of 16 values each, with row r at rows[16 r]. They stay zero unless
    // setRow fills one, so by default the parameters alone decide the sound.
    float rows[5 * 16] = {};

    // The slot is started as a new note and switched on, so a case only has to choose a kind and
    // its settings.
    explicit SlotRig(float rate = 48000.0f) {
        engine->setSampleRate(rate);
        slot->start(true);
        p.on = 1.0f;
    }
    // Writes the sub-type into every kind's sub-type field, so the rig need not know which field a
    // kind reads. For example, use(filterKindLadder, 2) also sets standard.type, eq.type and the
    // others to 2.
    void use(int kind, float subType = 0.0f) {
        p.kind = static_cast<float>(kind);
        p.standard.type = p.eq.type = p.ladder.poles = p.osc.type = p.delay.type = p.dynamics.type = subType;
    }
    void setRow(int row, float value) { std::fill(rows + 16 * row, rows + 16 * row + 16, value); }
    // The buffer is interleaved stereo, so it holds size / 2 frames. These are rendered in slices
    // of at most 512, so 1000 frames become 512 then 488, and the last slice can be a partial one.
    void run(std::vector<float>& stereo) {
        const int frames = static_cast<int>(stereo.size() / 2);
        slot->ensureKindStorage(p); // as the parameter thread does when the kind is chosen
        for (int begin = 0; begin < frames; begin += 512)
            slot->render(*engine, p, rows, stereo.data() + 2 * begin, std::min(512, frames - begin));
    }
};

// Interleaved, with the same sine on both channels and phase 0 at frame 0, so the first frame is
// exactly 0.
std::vector<float> sine(double hz, double rate, int frames, float amplitude = 0.5f) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = amplitude * static_cast<float>(std::sin(2.0 * pi * hz * i / rate));
    return out;
}

// Only frame 0 is 1 on both channels; every later frame is 0.
std::vector<float> impulse(int frames) {
    std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
    out[0] = out[1] = 1.0f;
    return out;
}

// Amplitude of the component at hz in channel ch over frames [from, to), by correlation.
double amplitudeAt(const std::vector<float>& s, int ch, double hz, double rate, int from, int to) {
    // Correlates the channel with a cosine and a sine at hz. Over whole periods, a sinusoid of
    // amplitude A gives hypot(re, im) = A × N / 2, so the scaling below returns A; a 0.5 sine
    // gives 0.5.
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i) {
        re += s[2 * i + ch] * std::cos(2.0 * pi * hz * i / rate);
        im += s[2 * i + ch] * std::sin(2.0 * pi * hz * i / rate);
    }
    return 2.0 * std::hypot(re, im) / (to - from);
}

// The textbook cookbook biquads' magnitude, from the design's own definitions, in double.
enum class Shape { lowPass, bandPass, highPass, lowShelf, peak, highShelf };
// gainA is the linear A itself, not decibels: A = 1 makes the peak and both shelves flat. The
// bandwidth is in octaves, turned into alpha through the sinh form; r is the shelves' 2√A·alpha
// term.
double cookbookMagnitude(Shape shape, double f0, double bandwidth, double gainA, double rate, double hz) {
    const double w0 = 2.0 * pi * f0 / rate, s = std::sin(w0), c = std::cos(w0);
    const double alpha = s * std::sinh(std::log(2.0) / 2.0 * bandwidth * w0 / s);
    const double A = gainA, r = 2.0 * std::sqrt(A) * alpha;
    double b[3] = {}, a[3] = {};
    switch (shape) {
    case Shape::lowPass:
        b[0] = (1 - c) / 2, b[1] = 1 - c, b[2] = (1 - c) / 2, a[0] = 1 + alpha, a[1] = -2 * c,
        a[2] = 1 - alpha;
        break;
    case Shape::bandPass:
        b[0] = s / 2, b[1] = 0, b[2] = -s / 2, a[0] = 1 + alpha, a[1] = -2 * c, a[2] = 1 - alpha;
        break;
    case Shape::highPass:
        b[0] = (1 + c) / 2, b[1] = -(1 + c), b[2] = (1 + c) / 2, a[0] = 1 + alpha, a[1] = -2 * c,
        a[2] = 1 - alpha;
        break;
    case Shape::peak:
        b[0] = 1 + alpha * A, b[1] = -2 * c, b[2] = 1 - alpha * A, a[0] = 1 + alpha / A, a[1] = -2 * c,
        a[2] = 1 - alpha / A;
        break;
    case Shape::lowShelf:
        b[0] = A * ((A + 1) - (A - 1) * c + r), b[1] = 2 * A * ((A - 1) - (A + 1) * c),
        b[2] = A * ((A + 1) - (A - 1) * c - r), a[0] = (A + 1) + (A - 1) * c + r,
        a[1] = -2 * ((A - 1) + (A + 1) * c), a[2] = (A + 1) + (A - 1) * c - r;
        break;
    case Shape::highShelf:
        b[0] = A * ((A + 1) + (A - 1) * c + r), b[1] = -2 * A * ((A - 1) + (A + 1) * c),
        b[2] = A * ((A + 1) + (A - 1) * c - r), a[0] = (A + 1) - (A - 1) * c + r,
        a[1] = 2 * ((A - 1) - (A + 1) * c), a[2] = (A + 1) - (A - 1) * c - r;
        break;
    }
    // z1 is e^(−jω) at the probe frequency, so the ratio below is the transfer function evaluated
    // on the unit circle.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * hz / rate), z2 = z1 * z1;
    return std::abs((b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2));
}

// Centre pan gives each side 0.75 of the signal.
constexpr double centreGain = 0.75;

} // namespace

TEST(FilterStd, SteadyStateGainsFollowTheCookbookMagnitude) {
    constexpr double rate = 48000.0;
    // About 83.21, so the slot's cutoff is 1000 Hz, the same f0 the reference is given.
    const double cutoffPitch = pitchOfHz(1000.0);
    struct Case {
        int subType;
        Shape shape;
    };
    const double probes[] = {20, 100, 250, 500, 800, 1000, 1300, 2000, 4000, 9000, 16000};
    for (const Case& c : {Case{0, Shape::lowPass}, Case{1, Shape::bandPass}, Case{2, Shape::highPass}}) {
        for (double hz : probes) {
            SlotRig rig(static_cast<float>(rate));
            rig.use(filterKindStd, static_cast<float>(c.subType));
            rig.p.standard.frequency = static_cast<float>(cutoffPitch);
            rig.p.standard.resonance = 0.3f;
            // One second of tone. Only the second half is measured, so the filter's start-up
            // transient is left out.
            const int frames = 48000;
            std::vector<float> s = sine(hz, rate, frames);
            rig.run(s);
            // Dividing by the input amplitude 0.5 and by the centre-pan 0.75 leaves the filter's
            // own magnitude.
            const double measured = amplitudeAt(s, 0, hz, rate, frames / 2, frames) / 0.5 / centreGain;
            // The reference uses a bandwidth of 0.7 octaves for resonance 0.3; the slot must match
            // that curve at every probe.
            const double expected = cookbookMagnitude(c.shape, 1000.0, 0.7, 1.0, rate, hz);
            // A 1 % relative tolerance, plus a 2e-4 floor for the deep stop-band probes where the
            // expected magnitude is tiny.
            EXPECT_NEAR(measured, expected, 0.01 * expected + 2e-4)
                << "sub-type " << c.subType << " at " << hz;
        }
    }
    // Low-pass DC gain 1, high-pass Nyquist gain 1.
    SlotRig lp;
    lp.use(filterKindStd, 0.0f);
    // Pitch 80 is about 831 Hz, far above DC, and also far below Nyquist for the high pass further
    // down.
    lp.p.standard.frequency = 80.0f;
    std::vector<float> dc(2 * 8192, 0.25f);
    lp.run(dc);
    // The last float is the right channel of the last frame, long after the step's transient has
    // settled.
    EXPECT_NEAR(dc.back() / 0.25 / centreGain, 1.0, 1e-4);
    SlotRig hp;
    hp.use(filterKindStd, 2.0f);
    hp.p.standard.frequency = 80.0f;
    std::vector<float> nyquist(2 * 8192);
    // The sign flips every frame, because i / 2 is the frame index, which makes a tone at exactly
    // half the sample rate on both channels.
    for (size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = (i / 2) % 2 ? -0.25f : 0.25f;
    hp.run(nyquist);
    // The sign at the last frame depends on the frame parity, so only the magnitude is compared.
    EXPECT_NEAR(std::fabs(nyquist.back()) / 0.25 / centreGain, 1.0, 1e-4);
}

TEST(FilterEq, BoostZeroIsTheIdentityAndThePeakGainIsASquared) {
    constexpr double rate = 48000.0;
    for (int subType = 0; subType < 3; ++subType) {
        SlotRig rig;
        // With boost 0 every EQ shape, both shelves and the peak alike, must leave uniform noise
        // untouched apart from the centre-pan gain.
        rig.use(filterKindEq, static_cast<float>(subType));
        rig.p.eq.frequency = 72.0f;
        rig.p.eq.resonance = 0.3f;
        rig.p.eq.boost = 0.0f;
        std::vector<float> in(2 * 4096);
        uint32_t seed = 1;
        for (float& v : in)
            v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
        std::vector<float> out = in;
        rig.run(out);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], in[i] * centreGain, 1e-5) << "sub-type " << subType << " at " << i;
    }
    // The peak at its centre frequency: A² with A = 2^(3 × boost); the shelves far from the corner.
    struct Case {
        int subType;
        Shape shape;
        double hz;
    };
    for (const Case& c :
         {Case{1, Shape::peak, 1000.0}, Case{1, Shape::peak, 3000.0}, Case{0, Shape::lowShelf, 60.0},
          Case{2, Shape::highShelf, 15000.0}, Case{0, Shape::lowShelf, 1000.0}}) {
        // Worked A values: boost 0.5 gives A = 2^1.5 ≈ 2.83 and a peak gain of 8; −0.5 gives A ≈
        // 0.354 and a peak gain of 0.125; 0.25 gives A ≈ 1.68 and a peak gain of ≈ 2.83.
        for (float boost : {0.5f, -0.5f, 0.25f}) {
            SlotRig rig;
            rig.use(filterKindEq, static_cast<float>(c.subType));
            rig.p.eq.frequency = static_cast<float>(pitchOfHz(1000.0));
            rig.p.eq.resonance = 0.2f;
            rig.p.eq.boost = boost;
            // Amplitude 0.01 keeps even the 8× peak output small.
            std::vector<float> s = sine(c.hz, rate, 48000, 0.01f);
            rig.run(s);
            const double a = std::pow(2.0, 3.0 * boost);
            // Measures the right channel, from 0.5 s on, after the transient.
            const double measured = amplitudeAt(s, 1, c.hz, rate, 24000, 48000) / 0.01 / centreGain;
            // Resonance 0.2 is compared against a bandwidth of 0.8 octaves.
            const double expected = cookbookMagnitude(c.shape, 1000.0, 0.8, a, rate, c.hz);
            EXPECT_NEAR(measured, expected, 0.01 * expected) << c.subType << " " << boost << " " << c.hz;
            if (c.shape == Shape::peak && c.hz == 1000.0) {
                EXPECT_NEAR(measured, a * a, 0.01 * a * a);
            }
        }
    }
}

TEST(FilterLadder, SmallSignalDcGainAndBoundedSelfOscillation) {
    constexpr double rate = 48000.0;
    for (float resonance : {0.0f, 0.3f, 0.6f, 0.9f}) {
        SlotRig rig;
        rig.use(filterKindLadder, 0.0f);
        rig.p.ladder.frequency = 60.0f;
        rig.p.ladder.resonance = resonance;
        // A tiny DC level keeps the ladder in its linear range, where the small-signal formula
        // holds.
        std::vector<float> dc(2 * 48000, 0.01f);
        rig.run(dc);
        // Pitch 60 is about 261.6 Hz, so fc ≈ 0.00545. The polynomial then gives k ≈ 4 × resonance
        // × 1.0067; resonance 0.9 gives k ≈ 3.62 and an expected gain of 1 / (1 + 1.02 k) ≈ 0.213,
        // while resonance 0 gives 1.
        const double fc = hzOfPitch(60.0) / rate;
        const double k = 4.0 * resonance * (-3.9364 * fc * fc + 1.8409 * fc + 0.9968);
        EXPECT_NEAR(dc.back() / 0.01 / centreGain, 1.0 / (1.0 + 1.02 * k), 2e-3) << resonance;
    }
    // With feedback 1 the loop oscillates on its own after one impulse, and the clip keeps it bounded.
    SlotRig rig;
    rig.use(filterKindLadder, 0.0f);
    rig.p.ladder.frequency = 80.0f;
    rig.p.ladder.resonance = 1.0f;
    // Ten seconds after a single impulse, with no further input feeding the loop.
    std::vector<float> s = impulse(10 * 48000);
    rig.run(s);
    double peak = 0.0, tail = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_TRUE(std::isfinite(s[i])) << i;
        peak = std::max(peak, static_cast<double>(std::fabs(s[i])));
    }
    // The left-channel energy of the last second; stepping by 2 skips the right channel.
    for (size_t i = s.size() - 2 * 48000; i < s.size(); i += 2) tail += s[i] * s[i];
    EXPECT_LT(peak, 2.0);
    EXPECT_GT(std::sqrt(tail / 48000), 0.05); // still ringing after 10 s
}

TEST(FilterLadder, PlainPolesAndTapsPassDcAndFadeIn) {
    // Sub-types 0 to 3 are the four resonant ladder taps and 4 and 5 are the plain one- and
    // two-pole filters, as the dispatch table further down lists them.
    for (int poles = 0; poles < 6; ++poles) {
        SlotRig rig;
        rig.use(filterKindLadder, static_cast<float>(poles));
        rig.p.ladder.frequency = 70.0f;
        std::vector<float> dc(2 * 24000, 0.5f);
        rig.run(dc);
        // Half a second at DC 0.5: every tap and plain pole settles to unity gain, so only the
        // centre-pan 0.75 remains.
        EXPECT_NEAR(dc.back(), 0.5 * centreGain, 1e-3) << poles;
        if (poles < 4) {
            // The resonant taps ramp their gains from 0 over the first 32 frames, even on the first step.
            EXPECT_EQ(dc[0], 0.0f) << poles;
        }
    }
}

TEST(FilterDelay, ImpulsesArriveOnePeriodLaterAndRepeatWithFeedback) {
    struct Case {
        float rate;
        float pitch;
        int expectedFrames;
    };
    // 480 Hz at 48 kHz is 100 frames; the default frequency at 96 kHz is 11742 frames, beyond what 18
    // fraction bits leave a signed 32-bit field; a pitch of -24 asks for more than the line holds.
    const Case cases[] = {{48000.0f, static_cast<float>(pitchOfHz(480.0)), 100},
                          {96000.0f, 0.0f, static_cast<int>(96000.0 / 8.175799)},
                          {44100.0f, -24.0f, 16383}};
    for (const Case& c : cases) {
        for (int feedback = 0; feedback < 2; ++feedback) {
            SlotRig rig(c.rate);
            rig.use(filterKindDelay, static_cast<float>(feedback));
            rig.p.delay.frequency = c.pitch;
            rig.p.delay.feedback = 0.5f;
            const int d = c.expectedFrames;
            // Long enough to hold the first arrival at d and the feedback echo at 2d, plus a
            // margin.
            std::vector<float> s = impulse(2 * d + 64);
            rig.run(s);
            // The impulse is split between the two frames around the delay (linear interpolation).
            double elsewhere = 0.0;
            // Allowed frames: d and d + 1 carry the first arrival, split by the interpolation, and
            // 2d to 2d + 2 carry the echo, whose two interpolations spread it over three frames.
            // Everything else must be silent.
            for (int i = 0; i < 2 * d + 64; ++i)
                if (i != d && i != d + 1 && i != 2 * d && i != 2 * d + 1 && i != 2 * d + 2)
                    elsewhere = std::max(elsewhere, static_cast<double>(std::fabs(s[2 * i])));
            EXPECT_LT(elsewhere, 1e-6) << c.rate << " " << c.pitch;
            // s[2d] and s[2d + 2] are the left samples at frames d and d + 1; their sum is the
            // whole impulse times the centre gain.
            EXPECT_NEAR(s[2 * d] + s[2 * d + 2], centreGain, 1e-3) << c.rate << " " << c.pitch;
            // The left samples at frames 2d, 2d + 1 and 2d + 2. Sub-type 1 feeds back 0.5 of the
            // output, so they sum to 0.5 × 0.75; sub-type 0 has no echo.
            const double second = s[4 * d] + s[4 * d + 2] + s[4 * d + 4];
            EXPECT_NEAR(second, feedback ? 0.5 * centreGain : 0.0, 2e-3) << c.rate << " " << feedback;
        }
    }
}

TEST(FilterPmDelay, WithoutDepthTheSignalPassesTwoFramesLater) {
    SlotRig rig;
    rig.use(filterKindPmDelay);
    rig.p.pmDelay.frequency = 60.0f;
    rig.p.pmDelay.magnitude = 0.0f;
    std::vector<float> s(2 * 4096, 0.0f);
    // The impulse sits at frame 100, so the expected peak at 102 or 103 shows the fixed two-frame
    // lag.
    s[2 * 100] = s[2 * 100 + 1] = 1.0f;
    rig.run(s);
    int best = 0;
    // The largest left sample marks where the impulse came out; the first one wins a tie.
    for (int i = 0; i < 4096; ++i)
        if (std::fabs(s[2 * i]) > std::fabs(s[2 * best])) best = i;
    EXPECT_GE(best, 102);
    EXPECT_LE(best, 103);
    // A modulated delay stays finite and carries the signal.
    SlotRig moving;
    moving.use(filterKindPmDelay);
    moving.p.pmDelay.frequency = 40.0f;
    // Full modulation depth at a low pitch, the harshest setting for the moving read position.
    moving.p.pmDelay.magnitude = 127.0f;
    std::vector<float> tone = sine(440.0, 48000.0, 48000);
    moving.run(tone);
    double energy = 0.0;
    for (float v : tone) {
        ASSERT_TRUE(std::isfinite(v));
        energy += v * v;
    }
    // The input's mean square is 0.125 (a 0.5 sine), or about 0.07 after the centre gain, so 0.01
    // only requires that most of the signal gets through.
    EXPECT_GT(energy / tone.size(), 0.01);
}

TEST(FilterPmDelay, ThirtyTwoBitDelaysComputeWhatSixtyFourBitOnesDo) {
    // Steps that pmDelayFitsInt32 accepts, out to its bound (2^29 - 1 either way: the longest lengths, a
    // ramp ending on the bound, previous delays at the far end, negative lengths), run on the same state
    // and the same line in both widths: every frame, the line and the state they leave agree to the bit.
    filter_tables::buildHannTable();
    // 2^29 − 1 = 536870911.
    constexpr int64_t edge = (int64_t{1} << 29) - 1;
    struct Case {
        int64_t length, lengthStep, previousDelay;
        uint32_t phase, increment, incrementStep;
    };
    const Case cases[] = {
        {edge, 0, -edge, 0x80000000u, 0x00100000u, 0u}, // the widest move: the window at its top
        {edge - 32 * 40000, 40000, -edge, 0x80000000u, 12345u, 777u},    // a ramp up to the bound
        {-edge, 0, edge, 0x40000000u, 0x01000000u, 0xFFFFF000u},         // a negative length
        {3 << 18, -(1 << 16), 0, 0xFFFFFFF0u, 0x10000000u, 0x00010000u}, // short delays ramping down
    };
    uint32_t seed = 5;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    };
    for (const Case& c : cases) {
        // A whole delay line and 32 stereo frames, both filled with noise so any difference in a
        // read or a write shows up.
        std::vector<float> line(FilterSlot::bufferFloats), frames(2 * 32);
        for (float& v : line) v = noise();
        for (float& v : frames) v = noise();
        // Identical copies, so the two widths start from the same line and the same frames.
        std::vector<float> wideLine = line, wideFrames = frames;
        PmDelayRun narrow{.hann = filter_tables::hannTable(),
                          .line = line.data(),
                          .x = frames.data(),
                          .count = 32,
                          .phase = c.phase,
                          .increment = c.increment,
                          .incrementStep = c.incrementStep,
                          .length = c.length,
                          .lengthStep = c.lengthStep,
                          .previousDelay = c.previousDelay,
                          .writeIndex = 100,
                          .previous = {0.1f, -0.2f},
                          .integrator = {0.3f, 0.4f},
                          .dry = {0.5f, 0.6f},
                          .wet = {0.7f, -0.8f},
                          .dryStep = {0.01f, -0.01f},
                          .wetStep = {-0.02f, 0.02f}};
        // The scalar fields are copied and then the pointers are moved to the copies, so the two
        // runs never share memory.
        PmDelayRun wide = narrow;
        wide.line = wideLine.data();
        wide.x = wideFrames.data();
        // The 32-bit instantiation is only valid for runs this check accepts; each case must stay
        // inside it.
        ASSERT_TRUE(pmDelayFitsInt32(narrow)) << c.length;
        pmDelaySamples<int32_t>(narrow);
        pmDelaySamples<int64_t>(wide);
        // memcmp compares bits, so even a −0 against a +0 or a differently rounded sample fails.
        EXPECT_EQ(std::memcmp(frames.data(), wideFrames.data(), sizeof(float) * frames.size()), 0)
            << c.length;
        EXPECT_EQ(std::memcmp(line.data(), wideLine.data(), sizeof(float) * line.size()), 0) << c.length;
        EXPECT_EQ(narrow.phase, wide.phase);
        EXPECT_EQ(narrow.length, wide.length);
        EXPECT_EQ(narrow.previousDelay, wide.previousDelay);
        EXPECT_EQ(narrow.writeIndex, wide.writeIndex);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(floatToBits(narrow.previous[ch]), floatToBits(wide.previous[ch]));
            EXPECT_EQ(floatToBits(narrow.integrator[ch]), floatToBits(wide.integrator[ch]));
            EXPECT_EQ(floatToBits(narrow.dry[ch]), floatToBits(wide.dry[ch]));
            EXPECT_EQ(floatToBits(narrow.wet[ch]), floatToBits(wide.wet[ch]));
        }
    }
    // One step further out runs in 64 bits.
    PmDelayRun beyond{};
    beyond.count = 32;
    beyond.length = edge + 1;
    EXPECT_FALSE(pmDelayFitsInt32(beyond));
    beyond.length = 0;
    beyond.previousDelay = -edge - 1;
    EXPECT_FALSE(pmDelayFitsInt32(beyond));
    beyond.previousDelay = 0;
    beyond.lengthStep = edge / 32 + 1;
    EXPECT_FALSE(pmDelayFitsInt32(beyond));
}

TEST(FilterString, RingsAtItsPitchByAutocorrelation) {
    constexpr double rate = 48000.0;
    for (double hz : {110.0, 220.0, 523.25}) {
        // Resets the shared random generator, so every pitch starts from the same sequence of
        // numbers.
        os::resetRand();
        SlotRig rig;
        rig.use(filterKindString);
        rig.p.string.frequency = static_cast<float>(pitchOfHz(hz));
        rig.p.string.spread = 0.0f;
        rig.p.string.damp = 0.001f;
        // An impulse of half a second excites the string; a damp of 0.001 keeps it ringing for
        // that long.
        std::vector<float> s = impulse(24000);
        rig.run(s);
        // Autocorrelation of the left output over its second half, lags around the expected period.
        const double period = rate / hz;
        auto correlation = [&](int lag) {
            double sum = 0.0;
            // Starts at frame 8000, so the onset is left out.
            for (int i = 8000; i + lag < 24000; ++i) sum += s[2 * i] * s[2 * (i + lag)];
            return sum;
        };
        // Searches lags between 0.8 and 1.2 periods; at 110 Hz the period is about 436.4 frames,
        // so lags 349 to 523 are searched.
        int best = static_cast<int>(period * 0.8);
        for (int lag = best; lag < static_cast<int>(period * 1.2); ++lag)
            if (correlation(lag) > correlation(best)) best = lag;
        const double a = correlation(best - 1), b = correlation(best), c = correlation(best + 1);
        // Fits a parabola through the three correlations around the best lag to find the period
        // between whole frames.
        const double refined = best + 0.5 * (a - c) / (a - 2 * b + c);
        // 0.5 % of the period, about 2.2 frames at 110 Hz and 0.46 frames at 523.25 Hz.
        EXPECT_NEAR(refined, period, 0.005 * period) << hz;
    }
}

TEST(FilterDynamics, LoudSignalsSettleAtThreeQuartersAndNotesStartAtGainFive) {
    // Sub-types 0 and 1 are the plain and the split peak limiter.
    for (int split = 0; split < 2; ++split) {
        SlotRig rig;
        rig.use(filterKindDynamics, static_cast<float>(split));
        rig.p.dynamics.speed = 0.0f; // the peak halves in about 0.12 s
        rig.p.dynamics.threshold = 0.5f;
        std::vector<float> s = sine(220.0, 48000.0, 96000, 2.0f);
        // s[2] is the left sample of frame 1; frame 0 of the sine is exactly 0 and would say
        // nothing about the gain.
        const float first = s[2];
        rig.run(s);
        // A new note starts at gain 5, the value start(true) puts into dynamics[1], as the slot
        // test further down checks.
        EXPECT_NEAR(s[2], first * 5.0f * centreGain, 0.05 * std::fabs(first)) << split; // gain 5 at first
        double peak = 0.0;
        // The last third of a second, after the limiter has had 1.67 s to settle.
        for (int i = 80000; i < 96000; ++i) peak = std::max(peak, static_cast<double>(std::fabs(s[2 * i])));
        // The settled peak is 0.75 before the pan, or 0.5625 after it.
        EXPECT_NEAR(peak, 0.75 * centreGain, 0.03) << split;
    }
}

TEST(FilterOsc, AmplitudeModulationFollowsTheRaisedSine) {
    constexpr double rate = 48000.0;
    SlotRig rig;
    rig.use(filterKindOsc, 0.0f);
    rig.p.osc.frequency = static_cast<float>(pitchOfHz(300.0));
    // A constant input of 1, so the output is the modulator itself, scaled by the pan.
    std::vector<float> s(2 * 4800, 1.0f);
    rig.run(s);
    // The check starts at frame 32, leaving out the first 32-frame step.
    for (int i = 32; i < 4800; ++i) {
        // A raised sine, (sin + 1) / 2, runs from 0 to 1, so the expected output runs from 0 to
        // 0.75.
        const double expected = centreGain * (std::sin(2.0 * pi * 300.0 * i / rate) + 1.0) / 2.0;
        ASSERT_NEAR(s[2 * i], expected, 2e-3) << i;
    }
    // Ring modulation starts at sin 0 = 0 and is symmetric.
    SlotRig ring;
    ring.use(filterKindOsc, 1.0f);
    ring.p.osc.frequency = static_cast<float>(pitchOfHz(300.0));
    std::vector<float> r(2 * 4800, 1.0f);
    ring.run(r);
    // Ring modulation multiplies by the sine itself, which is exactly 0 at frame 0.
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_NEAR(r[2 * 40], centreGain * std::sin(2.0 * pi * 300.0 * 40 / rate), 2e-3);
}

TEST(FilterSlot, FiniteAfterTenSecondsAtFullResonanceAtLowRates) {
    struct Kind {
        int kind;
        float subType;
    };
    // Pairs of kind and sub-type, numbered as in the dispatch table below; they cover the resonant
    // and feedback kinds at their most unstable settings.
    const Kind kinds[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 3},
                          {2, 4}, {2, 5}, {3, 2}, {4, 1}, {5, 0}, {6, 0}, {7, 0}, {7, 1}};
    for (float rate : {32000.0f, 22050.0f}) {
        for (const Kind& k : kinds) {
            SlotRig rig(rate);
            rig.use(k.kind, k.subType);
            FilterParams& p = rig.p;
            // Every resonance and feedback control is at its top, and the EQ resonance is at 4.2.
            p.standard.resonance = p.ladder.resonance = p.delay.feedback = 1.0f;
            p.eq.resonance = 4.2f;
            p.eq.boost = 1.0f;
            p.dynamics.threshold = 1.0f;
            p.pmDelay.magnitude = 127.0f;
            // Pitch 132 is about 16.7 kHz, above Nyquist at both rates (16 kHz and 11.025 kHz), so
            // the designs start at or beyond their edge.
            p.standard.frequency = p.eq.frequency = p.ladder.frequency = p.osc.frequency = p.delay.frequency =
                p.pmDelay.frequency = p.string.frequency = p.dynamics.speed = 132.0f;
            // 320000 frames at 32 kHz and 220500 at 22.05 kHz.
            const int frames = static_cast<int>(10 * rate);
            uint32_t seed = 7;
            std::vector<float> block(2 * 512);
            bool finite = true;
            // The loop stops at the first non-finite sample, since later blocks would only carry
            // the same failure on.
            for (int begin = 0; begin < frames && finite; begin += 512) {
                // Fresh noise in [−0.25, 0.25) for every block, so the loops never settle into
                // silence.
                for (float& v : block)
                    v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 33554432.0f - 0.25f;
                // The second half sweeps the frequency down and up through the matrix row.
                if (begin > frames / 2) rig.setRow(0, -60.0f + 60.0f * std::sin(begin * 0.0005f));
                // Called before each block, as run() does.
                rig.slot->ensureKindStorage(p);
                rig.slot->render(*rig.engine, p, rig.rows, block.data(), 512);
                for (float v : block) finite = finite && std::isfinite(v);
            }
            EXPECT_TRUE(finite) << "kind " << k.kind << "/" << k.subType << " at " << rate;
        }
    }
}

TEST(FilterSlot, BiquadsStayFiniteWhileTheirFrequencyCrossesNyquist) {
    // Below about 33.5 kHz the semitone bound alone lets the design reach half the sample rate, where
    // sin ω vanishes and the bandwidth term overflows; a slow sweep through it must stay finite.
    for (float rate : {32000.0f, 22050.0f}) {
        for (int kind : {filterKindStd, filterKindEq}) {
            for (int subType = 0; subType < 3; ++subType) {
                SlotRig rig(rate);
                rig.use(kind, static_cast<float>(subType));
                // Pitch 132 is about 16.7 kHz, above Nyquist at 32 kHz (pitch ≈ 131.2) and at
                // 22.05 kHz (pitch ≈ 124.5).
                rig.p.standard.frequency = rig.p.eq.frequency = 132.0f;
                rig.p.standard.resonance = rig.p.eq.resonance = 0.5f;
                std::vector<float> block(2 * 512);
                bool finite = true;
                for (int segment = 0; segment < 1500 && finite; ++segment) {
                    std::fill(block.begin(), block.end(), 0.1f);
                    // The row lowers the pitch by 0.01 semitone per 512-frame segment, 15
                    // semitones over 1500 segments: from about 16.7 kHz down to about 7 kHz,
                    // slowly enough to land near Nyquist on some steps.
                    rig.setRow(0, -0.01f * segment);
                    rig.slot->render(*rig.engine, rig.p, rig.rows, block.data(), 512);
                    for (float v : block) finite = finite && std::isfinite(v);
                }
                EXPECT_TRUE(finite) << kind << "/" << subType << " at " << rate;
            }
        }
    }
}

TEST(FilterStd, LowPassCrossfadesWhenOnlyTheBandwidthMovesAtPitchZero) {
    // At pitch 0 the relative pitch change is 0/0; it counts as no change, and the bandwidth decides.
    SlotRig rig;
    rig.use(filterKindStd, 0.0f);
    rig.p.standard.frequency = 0.0f;
    rig.p.standard.resonance = 0.0f;
    std::vector<float> s(2 * 32, 0.1f);
    // The first 32-frame step designs the coefficients for resonance 0 at pitch 0.
    rig.run(s);
    float firstCoef[5];
    std::memcpy(firstCoef, rig.slot->coef, sizeof firstCoef);
    // Only the resonance, and with it the bandwidth, changes; the pitch stays at 0.
    rig.p.standard.resonance = 0.5f;
    rig.run(s);
    // A crossfade copies the previous coefficients into oldCoef, so oldCoef now equals the first
    // step's design.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.slot->oldCoef[i], firstCoef[i]) << i;
    // A constant setting never crossfades: the old copy stays as it was.
    std::fill(std::begin(rig.slot->oldCoef), std::end(rig.slot->oldCoef), 0.0f);
    rig.run(s);
    for (float c : rig.slot->oldCoef) EXPECT_EQ(c, 0.0f);
}

TEST(FilterSlot, DispatchTableByKindAndSubType) {
    using K = FilterSlot::Kernel;
    const std::vector<std::vector<K>> table = {
        {&FilterSlot::renderStdLowPass, &FilterSlot::renderStdBandPass, &FilterSlot::renderStdHighPass},
        {&FilterSlot::renderEqLowShelf, &FilterSlot::renderEqPeak, &FilterSlot::renderEqHighShelf},
        {&FilterSlot::renderLadder4, &FilterSlot::renderLadder3, &FilterSlot::renderLadder2,
         &FilterSlot::renderLadder1, &FilterSlot::renderLadderOnePole, &FilterSlot::renderLadderTwoPole},
        {&FilterSlot::renderOscAm, &FilterSlot::renderOscRm, &FilterSlot::renderOscPm},
        {&FilterSlot::renderDelay, &FilterSlot::renderDelayFeedback},
        {&FilterSlot::renderPmDelay},
        {&FilterSlot::renderString},
        {&FilterSlot::renderPeakLimiter, &FilterSlot::renderPeakLimiterSplit},
    };
    // The loop runs one past each end on both axes, so the kinds −1 and 8 and the sub-types −1 and
    // 6 test the null answers outside the table.
    for (int kind = -1; kind <= 8; ++kind) {
        for (int sub = -1; sub <= 6; ++sub) {
            const bool inside =
                kind >= 0 && kind < 8 && sub >= 0 && sub < static_cast<int>(table[kind].size());
            // Inside the table the kernel for a kind and sub-type must be that exact member;
            // outside it, kernelFor must return null.
            EXPECT_TRUE(FilterSlot::kernelFor(kind, sub) == (inside ? table[kind][sub] : nullptr))
                << kind << "/" << sub;
        }
    }
    // The sub-type fields, rounded half up.
    FilterParams p;
    // 4.5 rounds to 5 and 1.49 to 1. The string kind has no sub-type field, so it reads as 0.
    p.ladder.poles = 4.5f;
    p.eq.type = 1.49f;
    EXPECT_EQ(FilterSlot::subTypeOf(p, filterKindLadder), 5);
    EXPECT_EQ(FilterSlot::subTypeOf(p, filterKindEq), 1);
    EXPECT_EQ(FilterSlot::subTypeOf(p, filterKindString), 0);
}

TEST(FilterSlot, OffFreezesAndUnknownSubTypesPassTheBufferUnchanged) {
    SlotRig rig;
    rig.use(filterKindLadder, 0.0f);
    rig.p.ladder.frequency = 70.0f;
    std::vector<float> s = sine(300.0, 48000.0, 1000);
    rig.run(s);
    // The ladder's first state value after 1000 frames of input, kept so the off case can show it
    // does not move.
    const float stage = rig.slot->state[0];
    // Switched off: the buffer bit for bit, and the state where it was.
    rig.p.on = 0.0f;
    std::vector<float> in = sine(500.0, 48000.0, 512), out = in;
    rig.run(out);
    EXPECT_EQ(0, std::memcmp(in.data(), out.data(), in.size() * sizeof(float)));
    EXPECT_EQ(rig.slot->state[0], stage);
    EXPECT_EQ(rig.slot->currentKind, filterKindLadder);
    // On with a sub-type outside the list: unchanged too; the kind change still resets.
    rig.p.on = 1.0f;
    // Sub-type 2 is past the delay's two entries, so no kernel runs; switching kind from the
    // ladder to the delay still clears the state.
    rig.use(filterKindDelay, 2.0f);
    rig.run(out);
    EXPECT_EQ(0, std::memcmp(in.data(), out.data(), in.size() * sizeof(float)));
    EXPECT_EQ(rig.slot->currentKind, filterKindDelay);
    EXPECT_EQ(rig.slot->state[0], 0.0f);
    // A legato start keeps everything; a new note prepares the slot again.
    rig.use(filterKindLadder, 0.0f);
    rig.run(out);
    const float running = rig.slot->state[0];
    // A legato start keeps the running state and the chosen kind.
    rig.slot->start(false);
    EXPECT_EQ(rig.slot->state[0], running);
    EXPECT_EQ(rig.slot->currentKind, filterKindLadder);
    // A new note clears the state and sets the kind to −1, so the next render prepares the kind
    // again. The limiter gain restarts at 5, and the first-block flag is set.
    rig.slot->start(true);
    EXPECT_EQ(rig.slot->state[0], 0.0f);
    EXPECT_EQ(rig.slot->currentKind, -1);
    EXPECT_EQ(rig.slot->dynamics[1], 5.0f);
    EXPECT_EQ(rig.slot->firstBlock, 1);
}

TEST(FilterSlot, AnUnclampedMixTurnsTheDryShareNegative) {
    float dl, dr, wl, wr;
    // Centre pan scales both shares by 0.75: a wet share of 1.5 leaves a dry share of 1 − 1.5 =
    // −0.5, so dl = −0.375 and wl = 1.125.
    panMixGains(1.0f, 1.5f, 0.5f, dl, dr, wl, wr);
    EXPECT_FLOAT_EQ(dl, -0.5f * 0.75f);
    EXPECT_FLOAT_EQ(wl, 1.5f * 0.75f);
    panMixGains(2.0f, -1.0f, 0.0f, dl, dr, wl, wr); // hard left: right silent
    EXPECT_FLOAT_EQ(wl, -2.0f);
    EXPECT_FLOAT_EQ(wr, 0.0f);
    EXPECT_FLOAT_EQ(dl, 0.0f);
}

// ---- Declarations and old programs ---------------------------------------------------------------

namespace {

struct EngineFixture : testing::Test {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    // Bound through the engine member declared above it, which is built first; reordering the two
    // members would bind the reference to an engine not yet made.
    ParameterRegistry& registry = *engine->registry;

    // A linear search by id; it returns null when no parameter has that id.
    Parameter* byId(const std::string& id) {
        for (Parameter* p : registry.parameters)
            if (p->id_ == id) return p;
        return nullptr;
    }
};

// Each name is written with a terminating zero byte, so an empty name is a single zero byte.
void appendText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
// Writes the value in big-endian order, four bytes, through the chunk's own writer.
void appendWord(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t w[4];
    chunk::writeBigEndian32(w, value);
    out.insert(out.end(), w, w + 4);
}

} // namespace

TEST_F(EngineFixture, SlotsDeclareFiftyTwoParametersAndThirtyFiveAliasesEach) {
    for (int n = 0; n < 3; ++n) {
        const std::string f = "F" + std::to_string(n);
        Parameter* on = byId(f + "O");
        ASSERT_NE(on, nullptr);
        int first = -1;
        // The registry index of the slot's On parameter, from which the slot's other parameters
        // are counted.
        for (int i = 0; i < registry.size(); ++i)
            if (registry[i] == on) first = i;
        // The slot spans indices first to first + 51, 52 parameters ending with DnP. The next one
        // is an fx send: A, C and E for slots 0, 1 and 2.
        EXPECT_STREQ(registry[first + 51]->id(), (f + "DnP").c_str());
        EXPECT_STREQ(registry[first + 52]->id(),
                     (std::string("fxSend") + static_cast<char>('A' + 2 * n)).c_str());
        int aliases = 0;
        // Only aliases named "Filter n " count, and each must point inside its own slot's 52
        // indices.
        for (const ParameterAlias& a : registry.aliases)
            if (a.name.rfind("Filter " + std::to_string(n) + " ", 0) == 0) {
                ++aliases;
                EXPECT_GE(a.index, first);
                EXPECT_LT(a.index, first + 52);
            }
        EXPECT_EQ(aliases, 35);
        // The name counts from 0 while the name template counts from 1.
        EXPECT_STREQ(on->name(), ("Filter " + std::to_string(n) + " On").c_str());
        EXPECT_STREQ(on->nameTemplate(), ("Filter " + std::to_string(n + 1) + " On").c_str());
        EXPECT_EQ(on->dirty, &engine->patch.filters[n].tabChanged);
        EXPECT_EQ(byId(f + "T")->dirty, &engine->patch.filters[n].tabChanged);
        // Option 7 is the last kind, the same index the dynamics kernels have in the dispatch
        // table.
        EXPECT_STREQ(byId(f + "T")->optionName(7), "Dynamics");
        EXPECT_STREQ(byId(f + "S-Pu")->nameTemplate(),
                     ("Filter " + std::to_string(n + 1) + " String Pick Up").c_str());
    }
    // Declared defaults: the EQ resonance is clamped to the bottom of its range, the Std frequency to 0.
    EXPECT_FLOAT_EQ(engine->patch.filters[0].eq.resonance, 0.2f);
    EXPECT_FLOAT_EQ(byId("F0ER")->defaultValue, 0.2f);
    EXPECT_EQ(engine->patch.filters[1].standard.frequency, 0.0f);
    EXPECT_EQ(engine->patch.filters[2].eq.boost, 0.5f);
    EXPECT_EQ(engine->patch.filters[2].string.spread, 0.1f);
    EXPECT_EQ(byId("F0LT")->optionCount(), 6);
}

TEST_F(EngineFixture, SlotPanelPagesShowOneColumnPerKind) {
    // The direct children of a page, by name.
    auto children = [&](const void* selector) {
        std::vector<std::string> names;
        const std::vector<LayoutNode>& layout = registry.layout;
        size_t i = 0;
        while (i < layout.size() && !(layout[i].kind == LayoutPage && layout[i].data == selector)) ++i;
        int depth = 0;
        for (++i; i < layout.size(); ++i) {
            const LayoutNode& node = layout[i];
            if (node.kind == LayoutEnd) {
                if (depth-- == 0) break;
            } else if (node.kind <= LayoutPage) {
                if (depth++ == 0) names.push_back(node.name);
            }
        }
        return names;
    };
    for (int n = 0; n < 3; ++n) {
        const std::string f = "F" + std::to_string(n);
        const FilterParams& p = engine->patch.filters[n];
        EXPECT_EQ(children(&p.on), (std::vector<std::string>{f + "OffTab", f + "OnTab"}));
        EXPECT_EQ(children(&p.kind), (std::vector<std::string>{f + "CbTab", f + "EqTab", f + "LadderTab",
                                                               f + "OscTab", f + "DelayTab", f + "PMDelayTab",
                                                               f + "StringTab", f + "DynTab"}));
    }
    EXPECT_TRUE(layoutIsBalanced(registry.layout));
}

TEST_F(EngineFixture, OldGenericNamesReachEveryKind) {
    std::vector<uint8_t> bytes;
    const std::string h = "Quorvandelis####Brume###20071202Program#########";
    bytes.assign(h.begin(), h.end());
    // The empty name ends the list of names; the values then follow in the same order as the
    // names.
    for (const char* name : {"Filter 0 Q", "Filter 0 Mode", "Filter 1 Frequency", "Filter 2 Mode", ""})
        appendText(bytes, name);
    bytes.insert(bytes.end(), 24, 0);
    // In name order: Filter 0 Q = 0.3, Filter 0 Mode = the hash of "PEQ", Filter 1 Frequency = 40,
    // and Filter 2 Mode = the hash of "LP6".
    appendWord(bytes, floatToBits(0.3f));
    appendWord(bytes, crc32NoCase("PEQ"));
    appendWord(bytes, floatToBits(40.0f));
    appendWord(bytes, crc32NoCase("LP6"));
    uint8_t name[64];
    // The final argument selects a program load; the call must return 1.
    ASSERT_EQ(chunk::readProgram(registry, bytes.data(), static_cast<int32_t>(bytes.size()), true, name), 1);
    const FilterParams& f0 = engine->patch.filters[0];
    // The old Q of 0.3 is read inverted, as aliasInvert turns 0.25 into 0.75, and the result, 0.7,
    // lands in every kind's resonance-like field.
    EXPECT_FLOAT_EQ(f0.standard.resonance, 0.7f);
    EXPECT_FLOAT_EQ(f0.eq.resonance, 0.7f);
    EXPECT_FLOAT_EQ(f0.ladder.resonance, 0.7f);
    EXPECT_FLOAT_EQ(f0.delay.feedback, 0.7f);
    EXPECT_FLOAT_EQ(f0.dynamics.threshold, 0.7f);
    EXPECT_EQ(f0.kind, static_cast<float>(filterKindEq));
    EXPECT_EQ(f0.eq.type, 1.0f); // Peak
    const FilterParams& f1 = engine->patch.filters[1];
    // The old frequency reaches these six fields; the PM delay and string frequencies keep 0.
    for (float v : {f1.standard.frequency, f1.eq.frequency, f1.ladder.frequency, f1.osc.frequency,
                    f1.delay.frequency, f1.dynamics.speed})
        EXPECT_EQ(v, 40.0f);
    EXPECT_EQ(f1.pmDelay.frequency, 0.0f);
    EXPECT_EQ(f1.string.frequency, 0.0f);
    const FilterParams& f2 = engine->patch.filters[2];
    EXPECT_EQ(f2.kind, static_cast<float>(filterKindLadder));
    // Poles 4 selects the plain one-pole kernel in the dispatch table.
    EXPECT_EQ(f2.ladder.poles, 4.0f); // "1-NoRes"
}

TEST(FilterAliases, OldModesMapToTheirKinds) {
    const std::pair<const char*, const char*> modes[] = {
        {"LP", "Std"},     {"HP", "Std"}, {"PEQ", "EQ"},      {"HS", "EQ"},           {"LP-4P", "Ladder"},
        {"LP6", "Ladder"}, {"RM", "Osc"}, {"DLYFB", "Delay"}, {"PKLIMS", "Dynamics"}, {"PK_LIM", "Dynamics"}};
    // Both sides go through crc32NoCase, so the mapping is from hash to hash and the case of the
    // names does not matter.
    for (const auto& [mode, kind] : modes)
        EXPECT_EQ(mapOldFilterMode(crc32NoCase(mode)), crc32NoCase(kind)) << mode;
    // A mode with no mapping gives 0, whether it is a real name's hash or any other number.
    EXPECT_EQ(mapOldFilterMode(crc32NoCase("LP12")), 0u);
    EXPECT_EQ(mapOldFilterMode(12345u), 0u);
    // The alias works on float bits: 0.25 becomes 1 − 0.25 = 0.75.
    EXPECT_EQ(aliasInvert(floatToBits(0.25f)), floatToBits(0.75f));
    EXPECT_EQ(aliasSame(99u), 99u);
}

TEST(FilterVoice, ALowPassInTheVoiceTakesTheTopOffASaw) {
    // The declared patch plays the wave shaper's saw; slot 0 as a low pass at 200 Hz leaves little
    // above its cutoff, measured by the energy of the first difference.
    auto highEnergy = [](bool filtered) {
        auto engine = std::make_unique<SynthEngine>();
        engine->setSampleRate(48000.0f);
        FilterParams& f = engine->patch.filters[0];
        f.on = filtered ? 1.0f : 0.0f;
        f.kind = filterKindStd;
        f.standard.type = 0.0f;
        f.standard.frequency = static_cast<float>(pitchOfHz(200.0));
        f.standard.resonance = 0.0f;
        // Note 57 is about 220 Hz, so most of the saw's harmonics lie above the 200 Hz cutoff.
        engine->noteOn(57, 100);
        std::vector<float> left(24000), right(24000);
        engine->render(left.data(), right.data(), 24000, false);
        double d = 0.0, e = 0.0;
        // Only the second half of the half second is measured, after the note's onset.
        for (int i = 12001; i < 24000; ++i) {
            d += (left[i] - left[i - 1]) * (left[i] - left[i - 1]);
            e += left[i] * left[i];
        }
        EXPECT_GT(e, 1e-3) << filtered;
        return d / e;
    };
    // The filtered voice must keep less than a tenth of the unfiltered voice's high-frequency
    // share.
    EXPECT_LT(highEnergy(true), 0.1 * highEnergy(false));
}
