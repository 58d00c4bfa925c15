// The WaveShaper kernels: band limit of a rendered note, unison copies' detune and pan, table choice and
// crossfades, the control-step grid, the adding and writing forms, the SSE2 loops against the portable
// ones, and undefined pitches.
#include <gtest/gtest.h>

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"
#include "os/random.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"
#include "oscillators/waveshaper_kernel.h"
#include "test_served_tables.h"

namespace {

constexpr double pi = 3.14159265358979323846;

double keyOfHz(double hz) {
    return 12.0 * std::log2(hz / 8.175799);
}

// One WaveShaper oscillator on a block with the lowest shape values playing the saw: no drift, full
// amplitude, centred, one copy unless a test asks for more.
struct WaveShaperFixture : testing::Test {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    OscillatorShared block;
    Oscillator osc;
    float mod[oscModRows * oscModRowValues] = {};

    WaveShaperFixture() {
        os::resetRand();
        setUp(block);
    }
    static void setUp(OscillatorShared& b) {
        for (float* pair : {b.timeMirror, b.timeWrap, b.ampMirror, b.ampWrap}) {
            pair[0] = 1.0f;
            pair[1] = 1.0f;
        }
        b.on = 1.0f;
        b.type = OscillatorShared::kindWaveShaper;
        b.hiKey = 127.0f;
        b.amplitude = 1.0f;
        b.unstable = 0.0f;
        b.superFree = 0.0f;
        b.superCount = 1.0f;
    }
    ~WaveShaperFixture() override { os::resetRand(); }

    void setRow(int row, float value) {
        std::fill(mod + row * oscModRowValues, mod + (row + 1) * oscModRowValues, value);
    }
    // A retriggered note with copies unison copies playing key (semitones above MIDI note 0).
    void start(int copies, double key) {
        block.superCount = static_cast<float>(copies);
        osc.noteOn(block, true, 60, 1.0f);
        setRow(oscModPitch, static_cast<float>(key));
    }
    // frames of interleaved stereo, rendered in calls of at most `call` frames.
    std::vector<float> render(int frames, int call = 512, bool add = false,
                              WaveShaperLoops loops = waveShaperDefaultLoops(), float fill = 0.0f) {
        std::vector<float> out(2 * static_cast<size_t>(frames), fill);
        for (int done = 0; done < frames; done += call) {
            const int n = std::min(call, frames - done);
            renderWaveShaper(osc, engine->sampleRate, block, mod, out.data() + 2 * done, n, add, loops);
        }
        return out;
    }
    double copyHz(int i) const {
        return osc.increment[i] * static_cast<double>(engine->sampleRate) / 4294967296.0;
    }
};

// The strongest component of the left channel that is not within 8 bins of a harmonic of f0, in dB
// relative to the fundamental, under a 4-term Blackman-Harris window (side lobes near -92 dB).
double worstNonHarmonicDb(const std::vector<float>& stereo, double f0, double sampleRate) {
    constexpr int size = 65536;
    std::vector<float> windowed(size);
    for (int i = 0; i < size; ++i) {
        const double t = 2.0 * pi * i / size;
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        windowed[i] = static_cast<float>(stereo[2 * static_cast<size_t>(i)] * w);
    }
    kiss_fftr_cfg cfg = kiss_fftr_alloc(size, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> bins(size / 2 + 1);
    kiss_fftr(cfg, windowed.data(), bins.data());
    kiss_fftr_free(cfg);
    const double binHz = sampleRate / size;
    double fundamental = 0.0, other = 0.0;
    for (size_t i = 1; i < bins.size(); ++i) {
        const double hz = static_cast<double>(i) * binHz;
        const double magnitude = std::hypot(bins[i].r, bins[i].i);
        const double n = std::round(hz / f0);
        if (n >= 1.0 && std::fabs(hz - n * f0) <= 8.0 * binHz) {
            if (n == 1.0) fundamental = std::max(fundamental, magnitude);
        } else if (hz >= 20.0) {
            other = std::max(other, magnitude);
        }
    }
    return 20.0 * std::log10(std::max(other, 1e-30) / fundamental);
}

} // namespace

// Long renders of steady saw notes from 1 kHz up: every component that is not a harmonic (aliases of
// harmonics above Nyquist, images of the table interpolation) stays far below the fundamental. At
// 32 kHz the cutoff is half the sample rate, not 21 kHz, so harmonics between 16 and 21 kHz are not
// played (they would fold back as non-harmonic tones).
TEST_F(WaveShaperFixture, RenderedNoteIsBandLimited) {
    struct Case {
        float sampleRate;
        double hz;
        int level; // highest harmonic below min(21 kHz, half the sample rate)
    };
    for (const Case& c : {Case{48000.0f, 1234.0, 17}, Case{48000.0f, 3456.0, 6}, Case{44100.0f, 1510.0, 13},
                          Case{32000.0f, 1100.0, 14}, Case{96000.0f, 7777.0, 2}}) {
        engine->setSampleRate(c.sampleRate);
        start(1, keyOfHz(c.hz));
        std::vector<float> out = render(4096 + 65536);
        out.erase(out.begin(), out.begin() + 2 * 4096);
        EXPECT_EQ(osc.currentLevel, c.level) << c.hz << " Hz at " << c.sampleRate;
        ASSERT_NEAR(copyHz(0), c.hz, c.hz * 1e-4);
        EXPECT_LT(worstNonHarmonicDb(out, copyHz(0), c.sampleRate), -70.0)
            << c.hz << " Hz at " << c.sampleRate;
    }
}

// A fundamental at or above the cutoff plays level 0, which holds only the removed DC: silence, also
// below 42 kHz where half the sample rate lies under 21 kHz.
TEST_F(WaveShaperFixture, FundamentalAboveTheCutoffIsSilent) {
    for (const auto& [rate, hz] : {std::pair{32000.0f, 17000.0}, std::pair{44100.0f, 21500.0}}) {
        engine->setSampleRate(rate);
        start(1, keyOfHz(hz));
        const std::vector<float> out = render(1024);
        EXPECT_EQ(osc.currentLevel, 0) << hz;
        for (float v : out) ASSERT_LT(std::fabs(v), 1e-4f) << hz;
    }
}

// Harmonics 96 puts the cutoff at 2093 Hz: 500 Hz plays harmonics up to 4, 1000 Hz up to 2. Rising
// past the cutoff crossfades to silence in 128 frames; a new morph position crossfades in 48.
TEST_F(WaveShaperFixture, BandLimitAndMorphPositionCrossfade) {
    engine->setSampleRate(44100.0f);
    block.harmonics = 96.0f;
    start(1, keyOfHz(500.0));
    render(64);
    EXPECT_EQ(osc.currentLevel, 4);
    EXPECT_EQ(osc.tableState, Oscillator::tableRunning);

    setRow(oscModPitch, static_cast<float>(keyOfHz(1000.0)));
    render(32);
    EXPECT_EQ(osc.tableState, Oscillator::tableCrossfade);
    EXPECT_EQ(osc.targetLevel, 2);
    EXPECT_EQ(osc.fadeStep, 1.0f / 128.0f);
    // During the fade no new target is chosen, even though the pitch moves on past the cutoff.
    setRow(oscModPitch, static_cast<float>(keyOfHz(2500.0)));
    render(64);
    EXPECT_EQ(osc.targetLevel, 2);
    render(32);
    EXPECT_EQ(osc.tableState, Oscillator::tableRunning);
    EXPECT_EQ(osc.currentLevel, 2);
    render(32);
    EXPECT_EQ(osc.targetLevel, 0);
    render(64);
    EXPECT_EQ(osc.tableState, Oscillator::tableCrossfade);
    render(32);
    EXPECT_EQ(osc.tableState, Oscillator::tableRunning);
    EXPECT_EQ(osc.currentLevel, 0);
    for (float v : render(256)) ASSERT_LT(std::fabs(v), 1e-4f);

    // MORPH +127 with Shape Morph 0.5 plays position 63, crossfading for 48 frames.
    setRow(oscModPitch, static_cast<float>(keyOfHz(500.0)));
    render(256);
    block.shapeMorph = 0.5f;
    setRow(oscModMorph, 127.0f);
    render(32);
    EXPECT_EQ(osc.targetPosition, 63);
    EXPECT_EQ(osc.fadeStep, 1.0f / 48.0f);
    EXPECT_EQ(osc.tableState, Oscillator::tableCrossfade);
    render(16);
    EXPECT_EQ(osc.tableState, Oscillator::tableRunning);
    EXPECT_EQ(osc.currentPosition, 63);
}

// On a block whose tables a builder serves (the engine's worker), a level not built yet plays as
// silence: an oscillator whose first table is missing is silent, and fades the table in (over about
// 1000 frames, as a rebuilt table) once it is built; one whose next table is missing keeps playing the
// table it has, and crossfades as usual once the new one is there. After the fade it plays exactly
// what it plays on a block that builds its tables at once.
TEST_F(WaveShaperFixture, AMissingTablePlaysAsSilenceUntilItIsBuilt) {
    engine->setSampleRate(48000.0f);
    OscillatorShared served;
    setUp(served);
    for (OscillatorShared* b : {&block, &served}) b->timeWrap[1] = 3.0f; // the positions differ
    HandBuilder builder(served);
    const double key = keyOfHz(440.0);
    // Oscillators with their own rows: on the served block, and on the lone block moving as it does
    // (follows) or staying at the first position (stays).
    struct Voice {
        Oscillator osc;
        float mod[oscModRows * oscModRowValues] = {};
    } onServed, follows, stays;
    for (Voice* v : {&onServed, &follows, &stays}) {
        v->osc.noteOn(v == &onServed ? served : block, true, 60, 1.0f);
        std::fill(v->mod + oscModPitch * oscModRowValues, v->mod + (oscModPitch + 1) * oscModRowValues,
                  static_cast<float>(key));
    }
    const auto call = [&](Voice& v) {
        std::vector<float> out(2 * 512);
        renderWaveShaper(v.osc, engine->sampleRate, &v == &onServed ? served : block, v.mod, out.data(), 512,
                         false, waveShaperDefaultLoops());
        return out;
    };
    const auto peak = [](const std::vector<float>& x) {
        float p = 0.0f;
        for (float v : x) p = std::max(p, std::fabs(v));
        return p;
    };

    // The first table: silence while it is missing, nothing built or allocated by the render.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(peak(call(onServed)), 0.0f);
        EXPECT_GT(peak(call(follows)), 0.1f);
        call(stays);
    }
    EXPECT_TRUE(onServed.osc.tableWaiting);
    EXPECT_FALSE(served.morphTable.hasLevelStorage(0));
    builder.build();
    std::vector<float> fading = call(onServed);
    EXPECT_LT(std::fabs(fading[0]), 1e-4f);
    EXPECT_EQ(onServed.osc.fadeStep, 0.001f);
    EXPECT_GT(peak(fading), 0.01f);
    call(follows);
    call(stays);
    for (int k = 0; k < 2; ++k) {
        fading = call(onServed);
        call(stays);
        EXPECT_EQ(fading == call(follows), k == 1) << k; // the fade ends in the second call
    }
    EXPECT_FALSE(onServed.osc.tableWaiting);

    // The next table (morph position 40): the old one plays on until the new one is built.
    for (Voice* v : {&onServed, &follows})
        std::fill(v->mod + oscModMorph * oscModRowValues, v->mod + (oscModMorph + 1) * oscModRowValues,
                  127.0f * 40.5f / 63.0f);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(call(onServed), call(stays)) << k;
        call(follows);
    }
    EXPECT_EQ(onServed.osc.targetPosition, 40);
    builder.build();
    EXPECT_NE(call(onServed), call(follows));
    EXPECT_EQ(onServed.osc.fadeStep, 1.0f / 48.0f);
    EXPECT_EQ(call(onServed), call(follows));
}

// One copy plays centred whatever the unison spread and width; sixteen copies spread their pitches
// over +- the spread in cents and their pans to both sides by the width.
TEST_F(WaveShaperFixture, UnisonCopiesDetunedAndPanned) {
    engine->setSampleRate(48000.0f);
    const double key = keyOfHz(440.0);
    start(1, key);
    const std::vector<float> plain = render(2048, 100);
    for (size_t i = 0; i < plain.size(); i += 2) ASSERT_EQ(plain[i], plain[i + 1]);
    block.superSpread = 100.0f;
    block.superWide = 1.0f;
    os::resetRand();
    start(1, key);
    setRow(oscModSpread, 30.0f);
    setRow(oscModWide, 64.0f);
    EXPECT_EQ(render(2048, 100), plain);

    block.superSpread = 40.0f;
    block.superWide = 0.25f;
    setRow(oscModSpread, 10.0f); // 50 cents in all
    setRow(oscModWide, 0.0f);
    start(16, key);
    std::vector<float> out = render(32);
    const double amplitude = 1.0;
    int left = 0, right = 0;
    double lowest = 1e9, highest = -1e9;
    for (int i = 0; i < 16; ++i) {
        const double cents = 1200.0 * std::log2(copyHz(i) / 440.0);
        EXPECT_NEAR(cents, 50.0 * osc.detuneFactor[i], 0.05) << i;
        lowest = std::min(lowest, cents);
        highest = std::max(highest, cents);
        // Pan 0.25 or 0.75 (within the 2 % jitter): gains 0.9375 and 0.4375 of the amplitude.
        const double pan = std::clamp(0.5 + 0.25 * osc.panFactor[i], 0.0, 1.0);
        EXPECT_NEAR(osc.gainLeft[i], (1 - pan) * (2 - std::fabs(1 - pan)) * amplitude, 1e-5) << i;
        EXPECT_NEAR(osc.gainRight[i], pan * (2 - pan) * amplitude, 1e-5) << i;
        EXPECT_NEAR(std::fabs(pan - 0.5), 0.25, 0.25 * 0.021) << i;
        // The lower half of the copies sits left of the centre, the upper half right.
        if (osc.panFactor[i] < 0) {
            ++left;
            EXPECT_LT(i, 8);
            EXPECT_NEAR(osc.gainLeft[i], 0.9375, 0.02) << i;
        } else {
            ++right;
        }
    }
    EXPECT_EQ(left, 8);
    EXPECT_EQ(right, 8);
    EXPECT_NEAR(lowest, -50.0, 50.0 * 0.031);
    EXPECT_NEAR(highest, 50.0, 50.0 * 0.031);
    // The copies sound in both channels, differently.
    out = render(512);
    double difference = 0.0;
    for (size_t i = 0; i < out.size(); i += 2) difference += std::fabs(out[i] - out[i + 1]);
    EXPECT_GT(difference, 1.0);
}

// A call of 10 frames takes one control step (one drift draw per copy); the next call starts a fresh
// step at its first frame, reading value 0 of the rows again.
TEST_F(WaveShaperFixture, EveryCallStartsAControlStep) {
    start(5, 60.0);
    block.unstable = 1.0f;
    for (const auto& [frames, steps] :
         {std::pair{10, 1}, std::pair{32, 1}, std::pair{33, 2}, std::pair{512, 16}}) {
        os::resetRand();
        render(frames, frames);
        const int next = os::rand();
        os::resetRand();
        for (int i = 0; i < 5 * steps; ++i) os::rand();
        EXPECT_EQ(os::rand(), next) << frames;
    }
    // Value 0 of the pitch row drives every call; the later values only later steps of a call.
    block.unstable = 0.0f;
    start(5, 60.0);
    mod[oscModPitch * oscModRowValues] = 60.0f;
    for (int k = 1; k < oscModRowValues; ++k) mod[oscModPitch * oscModRowValues + k] = 72.0f;
    render(20, 10);
    EXPECT_NEAR(copyHz(4), 261.63 * std::pow(2.0, 0.028 * osc.detuneFactor[4] / 12.0), 0.05);
    render(64);
    EXPECT_NEAR(copyHz(4), 523.25 * std::pow(2.0, 0.028 * osc.detuneFactor[4] / 12.0), 0.1);
}

// The adding form adds exactly what the writing form writes, for every copy count, across crossfades
// and pitch ramps, with and without drift, in long calls and in calls of a few frames; the SSE2 and
// AVX2 loops agree with the portable loops to float rounding, and all three leave the same phases,
// increments and drifts.
TEST_F(WaveShaperFixture, FormsAndLoopBuildsAgree) {
    engine->setSampleRate(48000.0f);
    block.superSpread = 20.0f;
    block.ampOctave[1] = 1.0f;
    const int calls[] = {150, 1, 187, 3, 29, 335};
    for (float unstable : {0.5f, 0.0f})
        for (int copies = 1; copies <= 16; ++copies) {
            block.unstable = unstable;
            start(copies, 55.0);
            const Oscillator started = osc;
            // Each segment moves pitch and morph (new targets, crossfades) and uses an uneven call length.
            auto play = [&](bool add, WaveShaperLoops loops, float fill) {
                osc = started;
                os::resetRand();
                std::vector<float> all;
                for (int segment = 0; segment < 6; ++segment) {
                    setRow(oscModPitch, 55.0f + 9.0f * static_cast<float>(segment % 3));
                    setRow(oscModMorph, 40.0f * static_cast<float>(segment));
                    setRow(oscModAmp, -10.0f * static_cast<float>(segment));
                    const std::vector<float> out = render(300, calls[segment], add, loops, fill);
                    all.insert(all.end(), out.begin(), out.end());
                }
                return all;
            };
            const std::vector<float> written = play(false, WaveShaperLoops::portable, 0.0f);
            const Oscillator portableEnd = osc;
            const std::vector<float> added = play(true, WaveShaperLoops::portable, 0.0f);
            ASSERT_EQ(added, written) << copies << " " << unstable;
            const std::vector<float> onTop = play(true, WaveShaperLoops::portable, 0.25f);
            for (size_t i = 0; i < written.size(); ++i)
                ASSERT_NEAR(onTop[i] - 0.25f, written[i], 1e-6f) << copies;
            for (WaveShaperLoops loops : {WaveShaperLoops::sse2, WaveShaperLoops::avx2}) {
                if (!waveShaperHasLoops(loops)) continue;
                for (bool add : {false, true}) {
                    const std::vector<float> vector = play(add, loops, 0.0f);
                    // Each copy contributes at most its gain (the tables stay within 1); only the order of
                    // the copies' sum and the rounding of a gain ramp vectorised over frames differ.
                    const float tolerance = 2e-6f * static_cast<float>(copies);
                    for (size_t i = 0; i < written.size(); ++i)
                        ASSERT_NEAR(vector[i], written[i], tolerance)
                            << copies << " " << unstable << " " << i;
                    for (int i = 0; i < copies; ++i) {
                        ASSERT_EQ(osc.phase[i], portableEnd.phase[i]);
                        ASSERT_EQ(osc.increment[i], portableEnd.increment[i]);
                        ASSERT_EQ(osc.drift[i], portableEnd.drift[i]) << copies << " " << unstable;
                        ASSERT_NEAR(osc.gainLeft[i], portableEnd.gainLeft[i], 1e-6f);
                        ASSERT_NEAR(osc.gainRight[i], portableEnd.gainRight[i], 1e-6f);
                    }
                    ASSERT_EQ(osc.currentLevel, portableEnd.currentLevel);
                    ASSERT_EQ(osc.currentPosition, portableEnd.currentPosition);
                }
            }
        }
}

// Four copies run as one group in both vector builds (the AVX2 build two frames to a vector): the
// samples and the copies' state are the same bits, across crossfades, pitch ramps and odd call lengths.
TEST_F(WaveShaperFixture, GroupOfFourIsTheSameInBothVectorBuilds) {
    if (!waveShaperHasLoops(WaveShaperLoops::sse2) || !waveShaperHasLoops(WaveShaperLoops::avx2))
        GTEST_SKIP();
    engine->setSampleRate(48000.0f);
    block.superSpread = 20.0f;
    block.unstable = 0.5f;
    const int calls[] = {150, 1, 187, 3, 29, 335, 2, 31};
    start(4, 55.0);
    const Oscillator started = osc;
    auto play = [&](bool add, WaveShaperLoops loops) {
        osc = started;
        os::resetRand();
        std::vector<float> all;
        for (int segment = 0; segment < 8; ++segment) {
            setRow(oscModPitch, 55.0f + 9.0f * static_cast<float>(segment % 3));
            setRow(oscModMorph, 40.0f * static_cast<float>(segment % 4));
            setRow(oscModAmp, -10.0f * static_cast<float>(segment % 3));
            const std::vector<float> out = render(300, calls[segment], add, loops, add ? 0.25f : 0.0f);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    };
    for (bool add : {false, true}) {
        const std::vector<float> narrow = play(add, WaveShaperLoops::sse2);
        const Oscillator narrowEnd = osc;
        const std::vector<float> paired = play(add, WaveShaperLoops::avx2);
        ASSERT_EQ(paired, narrow) << add;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(osc.phase[i], narrowEnd.phase[i]);
            EXPECT_EQ(osc.increment[i], narrowEnd.increment[i]);
            EXPECT_EQ(osc.gainLeft[i], narrowEnd.gainLeft[i]);
            EXPECT_EQ(osc.gainRight[i], narrowEnd.gainRight[i]);
        }
    }
}

// An undefined pitch (a NaN in the pitch row) renders finite audio and indexes no table outside its
// range; the next defined pitch sounds again.
TEST_F(WaveShaperFixture, UndefinedPitchRendersFiniteAudio) {
    engine->setSampleRate(44100.0f);
    block.unstable = 2.0f;
    block.harmonics = 96.0f;
    for (int copies : {1, 16}) {
        start(copies, 60.0);
        render(512);
        for (int k = 0; k < oscModRowValues; k += 2) mod[oscModPitch * oscModRowValues + k] = NAN;
        mod[oscModHarm * oscModRowValues + 3] = NAN;
        mod[oscModMorph * oscModRowValues + 5] = NAN;
        for (int call : {512, 7}) {
            for (float v : render(1024, call)) ASSERT_TRUE(std::isfinite(v)) << copies;
            EXPECT_GE(osc.currentLevel, 0);
            EXPECT_LE(osc.currentLevel, 255);
            EXPECT_GE(osc.targetPosition, 0);
            EXPECT_LE(osc.targetPosition, 63);
        }
        setRow(oscModPitch, 60.0f);
        setRow(oscModHarm, 0.0f);
        setRow(oscModMorph, 0.0f);
        render(1024);
        const std::vector<float> out = render(1024);
        float peak = 0.0f;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.1f) << copies;
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
}
