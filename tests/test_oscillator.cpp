// The per-voice oscillator: note start (key gain, unison phases and factors, the order of random draws),
// the switch and key-range gate, and the kind dispatch in its writing and adding forms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"
#include "os/random.h"
#include "oscillators/oscillator.h"
#include "oscillators/oscillator_shared.h"
#include "oscillators/string_model.h"

namespace {

constexpr int kFrames = 512;

// A block as the declaration leaves it (key range 0..127, amplitude key track 32..88 without amount),
// switched on; a real engine supplies the sample rate.
struct OscillatorFixture : testing::Test {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    OscillatorShared block;
    float mod[oscModRows * oscModRowValues] = {};

    OscillatorFixture() {
        block.on = 1.0f;
        block.loKey = 0.0f;
        block.hiKey = 127.0f;
        block.ampKeyTrackLo = 32.0f;
        block.ampKeyTrackHi = 88.0f;
        block.ampKeyTrack = 0.0f;
        setPitchRow(60.0f);
    }
    ~OscillatorFixture() override { os::resetRand(); }

    // The played key in semitones, as the voice writes it into the pitch row.
    void setPitchRow(float key) {
        for (int k = 0; k < oscModRowValues; ++k) mod[oscModPitch * oscModRowValues + k] = key;
    }
};

// The next three values of the thread's sequence, and those after `draws` draws from its start.
std::vector<int> nextValues() {
    return {os::rand(), os::rand(), os::rand()};
}
std::vector<int> valuesAfter(int draws) {
    os::resetRand();
    for (int i = 0; i < draws; ++i) os::rand();
    return nextValues();
}

uint32_t periods(double p) {
    return static_cast<uint32_t>(static_cast<uint64_t>(p * 4294967296.0));
}

} // namespace

TEST_F(OscillatorFixture, ConstructionLeavesDefinedState) {
    Oscillator osc;
    EXPECT_EQ(osc.shared, nullptr);
    EXPECT_EQ(osc.unisonCount, 1);
    EXPECT_EQ(osc.tableState, Oscillator::tableRunning);
    EXPECT_EQ(osc.currentKind, -1);
    EXPECT_EQ(osc.fadeStep, 1.0f / 1024.0f);
    EXPECT_EQ(osc.keyGain, 1.0f);
    for (int i = 0; i < oscMaxCopies; ++i) EXPECT_EQ(osc.increment[i], 0u);
    // Without a block nothing renders and the stage stays unwritten.
    std::vector<float> stage(2 * kFrames, 0.5f);
    bool written = false;
    osc.render(engine->sampleRate, mod, stage.data(), kFrames, written);
    EXPECT_FALSE(written);
    EXPECT_EQ(stage[0], 0.5f);
}

TEST_F(OscillatorFixture, KeyRangeExcludesTheLowKey) {
    block.type = OscillatorShared::kindAnalog;
    const struct {
        float lo, hi;
        int note;
        bool sounds;
    } cases[] = {
        {0, 127, 0, false},    {0, 127, 1, true},    {0, 127, 127, true},   {60, 60, 60, false},
        {59, 60, 60, true},    {59, 60, 59, false},  {59, 60, 61, false},   {70, 60, 65, false},
        {70, 60, 70, false},   {70, 60, 100, false}, {59.4f, 60, 60, true}, {59.5f, 60, 60, false},
        {59, 59.5f, 60, true},
    };
    for (const auto& c : cases) {
        block.loKey = c.lo;
        block.hiKey = c.hi;
        Oscillator osc;
        osc.noteOn(block, true, c.note, 1.0f);
        std::vector<float> stage(2 * kFrames, 0.5f);
        bool written = false;
        osc.render(engine->sampleRate, mod, stage.data(), kFrames, written);
        EXPECT_EQ(written, c.sounds) << c.lo << ".." << c.hi << " note " << c.note;
        if (!c.sounds) {
            EXPECT_EQ(stage[7], 0.5f) << "a silent oscillator leaves the buffer alone";
        }
    }
}

TEST_F(OscillatorFixture, SwitchedOffLeavesTheStageUntouched) {
    block.type = OscillatorShared::kindAnalog;
    for (float on : {0.0f, 0.49f}) {
        block.on = on;
        Oscillator osc;
        osc.noteOn(block, true, 60, 1.0f);
        for (bool writtenBefore : {false, true}) {
            std::vector<float> stage(2 * kFrames, 0.25f);
            bool written = writtenBefore;
            osc.render(engine->sampleRate, mod, stage.data(), kFrames, written);
            EXPECT_EQ(written, writtenBefore);
            for (float v : stage) ASSERT_EQ(v, 0.25f);
        }
    }
}

TEST_F(OscillatorFixture, AmplitudeKeyTrack) {
    const struct {
        float lo, hi, amount;
        int note;
        float gain, ramp;
    } cases[] = {
        {32, 88, 0, 100, 1.0f, 1.0f},
        {32, 88, 0, 10, 1.0f, 0.0f},
        {32, 88, 1, 88, 2.0f, 1.0f},
        {32, 88, 1, 127, 2.0f, 1.0f},
        {32, 88, 1, 60, 1.5f, 0.5f},
        {32, 88, 1, 32, 1.0f, 0.0f},
        {32, 88, 1, 0, 1.0f, 0.0f},
        {32, 88, -1, 88, 0.0f, 1.0f},
        {32, 88, -1, 60, 0.5f, 0.5f},
        // A high key at or below the low key: every note above the low key counts as high.
        {60, 60, 1, 60, 1.0f, 0.0f},
        {60, 60, 1, 61, 2.0f, 1.0f},
        {60, 40, 1, 50, 1.0f, 0.0f},
        {60, 40, 1, 61, 2.0f, 1.0f},
    };
    for (const auto& c : cases) {
        block.ampKeyTrackLo = c.lo;
        block.ampKeyTrackHi = c.hi;
        block.ampKeyTrack = c.amount;
        Oscillator osc;
        osc.noteOn(block, true, c.note, 1.0f);
        EXPECT_FLOAT_EQ(osc.keyGain, c.gain) << c.lo << " " << c.hi << " " << c.amount << " " << c.note;
        EXPECT_FLOAT_EQ(osc.keyTrackGain(), c.ramp)
            << c.lo << " " << c.hi << " " << c.amount << " " << c.note;
    }
}

TEST_F(OscillatorFixture, RetriggerDrawsInFixedCountsEvenWhenOff) {
    // Start phase 1, free offsets n, detune jitter n and pan jitter for every copy but an odd count's
    // middle one (two or more copies), drifts 16.
    const struct {
        float count;
        int draws;
    } cases[] = {{1, 1 + 1 + 16},
                 {2, 1 + 2 + 2 + 2 + 16},
                 {3, 1 + 3 + 3 + 2 + 16},
                 {4, 1 + 4 + 4 + 4 + 16},
                 {16, 1 + 16 + 16 + 16 + 16}};
    for (const auto& c : cases) {
        for (float on : {1.0f, 0.0f}) {
            block.on = on;
            block.superCount = c.count;
            Oscillator osc;
            os::resetRand();
            osc.noteOn(block, true, 60, 1.0f);
            const std::vector<int> after = nextValues();
            EXPECT_EQ(after, valuesAfter(c.draws)) << "copies " << c.count << " on " << on;
        }
    }
    // A legato start draws nothing.
    Oscillator osc;
    osc.noteOn(block, true, 60, 1.0f);
    os::resetRand();
    osc.noteOn(block, false, 64, 1.0f);
    const std::vector<int> afterLegato = nextValues();
    EXPECT_EQ(afterLegato, valuesAfter(0));
}

TEST_F(OscillatorFixture, StartPhaseTakesTheFirstDraw) {
    block.superCount = 1;
    block.startPhase = 0.25f;
    block.freePhase = 0.5f;
    block.superFree = 0.0f;
    Oscillator osc;
    os::resetRand();
    osc.noteOn(block, true, 60, 1.0f);
    // The first value of a fresh sequence is 41: an offset of (41 * 2 / 32767 - 1) * 0.5 periods.
    const double offset = (41.0 * 2.0 / 32767.0 - 1.0) * 0.5;
    const int32_t delta = static_cast<int32_t>(osc.phase[0] - periods(0.25));
    EXPECT_NEAR(delta / 4294967296.0, offset, 1e-6);
}

TEST_F(OscillatorFixture, UnisonPhasesAreSpacedAndWrap) {
    block.freePhase = 0.0f;
    block.superFree = 0.0f;
    const struct {
        float count, start, spread;
        double expected[4]; // periods
    } cases[] = {
        {4, 0.25f, 0.5f, {0.25, 0.375, 0.5, 0.625}},
        {2, 0.75f, 1.0f, {0.75, 0.25, 0, 0}}, // 0.75 + 0.5 wraps to 0.25
        {1, 0.5f, 1.0f, {0.5, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        block.superCount = c.count;
        block.startPhase = c.start;
        block.superPhase = c.spread;
        Oscillator osc;
        osc.noteOn(block, true, 60, 1.0f);
        ASSERT_EQ(osc.unisonCount, static_cast<int>(c.count));
        for (int i = 0; i < osc.unisonCount; ++i) EXPECT_EQ(osc.phase[i], periods(c.expected[i])) << i;
    }
}

TEST_F(OscillatorFixture, DetuneAndPanFactorsSpreadTheCopies) {
    const struct {
        int count;
        std::vector<float> detune;
        std::vector<float> pan;
    } cases[] = {
        {1, {0}, {0}},
        {2, {-1, 1}, {-1, 1}},
        {3, {-1, 0, 1}, {-1, 0, 1}},
        {4, {-1, 1 / 3.0f, -1 / 3.0f, 1}, {-1, -1, 1, 1}},
        {8,
         {-1, 5 / 7.0f, -3 / 7.0f, 1 / 7.0f, -1 / 7.0f, 3 / 7.0f, -5 / 7.0f, 1},
         {-1, -1, -1, -1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        block.superCount = static_cast<float>(c.count);
        Oscillator osc;
        for (float& p : osc.panFactor) p = 7.0f; // entries beyond the copies keep their values
        for (float& d : osc.detuneFactor) d = 7.0f;
        osc.noteOn(block, true, 60, 1.0f);
        ASSERT_EQ(osc.unisonCount, c.count);
        for (int i = 0; i < c.count; ++i) {
            // Jitter: +-3 % on the detune, +-2 % on the pan.
            EXPECT_NEAR(osc.detuneFactor[i], c.detune[i], std::fabs(c.detune[i]) * 0.03f + 1e-6f)
                << c.count << " copies, copy " << i;
            EXPECT_NEAR(osc.panFactor[i], c.pan[i], 0.02f + 1e-6f) << c.count << " copies, copy " << i;
            EXPECT_EQ(std::signbit(osc.panFactor[i]), std::signbit(c.pan[i])) << c.count << " copies " << i;
        }
        for (int i = c.count; i < oscMaxCopies; ++i) {
            EXPECT_EQ(osc.detuneFactor[i], 0.0f);
            EXPECT_EQ(osc.panFactor[i], i == 0 ? 0.0f : 7.0f);
        }
    }
    // All sixteen copies: the lower eight left, the upper eight right.
    block.superCount = 16;
    Oscillator osc;
    osc.noteOn(block, true, 60, 1.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(osc.panFactor[i] < 0.0f, i < 8) << i;
}

TEST_F(OscillatorFixture, DriftsStayWithinTheUnstableRange) {
    block.unstable = 12.0f;
    block.unstableSpeed = 0.5f;
    Oscillator osc;
    osc.noteOn(block, true, 60, 1.0f);
    bool anyNonZero = false;
    for (float d : osc.drift) {
        EXPECT_LE(std::fabs(d), 12.0f * 0.5f);
        anyNonZero = anyNonZero || d != 0.0f;
    }
    EXPECT_TRUE(anyNonZero);
    block.unstable = 0.0f;
    osc.noteOn(block, true, 60, 1.0f);
    for (float d : osc.drift) EXPECT_EQ(d, 0.0f);
}

TEST_F(OscillatorFixture, LegatoStartOnlyRetunes) {
    block.type = OscillatorShared::kindAnalog;
    block.ampKeyTrack = 1.0f;
    block.superCount = 3;
    Oscillator osc;
    osc.noteOn(block, true, 40, 1.0f);
    std::vector<float> stage(2 * kFrames);
    bool written = false;
    osc.render(engine->sampleRate, mod, stage.data(), kFrames, written);
    ASSERT_EQ(osc.tableState, Oscillator::tableRunning);
    const Oscillator before = osc;

    block.superCount = 9; // a retrigger would take the new count
    osc.noteOn(block, false, 70, 0.5f);
    EXPECT_EQ(osc.note, 70);
    EXPECT_FLOAT_EQ(osc.keyGain, 1.0f + (70.0f - 32.0f) / 56.0f);
    EXPECT_EQ(osc.tableState, before.tableState);
    EXPECT_EQ(osc.unisonCount, 3);
    for (int i = 0; i < oscMaxCopies; ++i) {
        EXPECT_EQ(osc.phase[i], before.phase[i]);
        EXPECT_EQ(osc.drift[i], before.drift[i]);
        EXPECT_EQ(osc.detuneFactor[i], before.detuneFactor[i]);
        EXPECT_EQ(osc.panFactor[i], before.panFactor[i]);
    }
    EXPECT_EQ(osc.analog.stepCount, before.analog.stepCount);
    EXPECT_EQ(osc.analog.integrator, before.analog.integrator);

    // A retrigger restarts the render state and empties the Analog step queue.
    osc.noteOn(block, true, 70, 0.5f);
    EXPECT_EQ(osc.tableState, Oscillator::tableRestarted);
    EXPECT_EQ(osc.analog.stepCount, 0);
    EXPECT_EQ(osc.analog.integrator, 0.0f);
    EXPECT_EQ(osc.unisonCount, 9);
}

TEST_F(OscillatorFixture, KindChangeRestartsTheRenderState) {
    block.type = OscillatorShared::kindAnalog;
    Oscillator osc;
    osc.noteOn(block, true, 60, 1.0f);
    std::vector<float> stage(2 * kFrames);
    osc.renderWrite(engine->sampleRate, mod, stage.data(), kFrames);
    EXPECT_EQ(osc.currentKind, OscillatorShared::kindAnalog);
    EXPECT_EQ(osc.tableState, Oscillator::tableRunning);
    const uint32_t phase0 = osc.phase[0];

    // The sample player keeps its own start flags, so the restart shows in the oscillator's state.
    block.type = 3.6f; // rounds to 4
    osc.renderWrite(engine->sampleRate, mod, stage.data(), kFrames);
    EXPECT_EQ(osc.currentKind, OscillatorShared::kindRompler);
    EXPECT_EQ(osc.tableState, Oscillator::tableRestarted);
    EXPECT_EQ(osc.phase[0], phase0); // the phases stay where the previous kind left them
}

TEST_F(OscillatorFixture, AddingOntoZerosEqualsWriting) {
    const struct {
        float type, analogType;
        bool sounds;
    } kinds[] = {{0, 0, false}, {1, 0, true}, {2, 0, true}, {2, 1, true}, {3, 0, true}, {4, 0, false}};
    const int calls[] = {512, 100, 5, 33, 512};
    for (const auto& k : kinds) {
        block.type = k.type;
        block.analogType = k.analogType;
        block.analogMorph = 0.3f;
        auto run = [&](bool add) {
            std::vector<float> out;
            os::resetRand();
            Oscillator osc;
            osc.ensureKindStorage(block); // as the parameter thread does when the kind is chosen
            osc.noteOn(block, true, 60, 1.0f);
            for (int frames : calls) {
                // Whatever the buffer held, the writing form replaces it.
                std::vector<float> stage(2 * kFrames + 2, add ? 0.0f : 0.75f);
                if (add)
                    osc.renderAdd(engine->sampleRate, mod, stage.data(), frames);
                else
                    osc.renderWrite(engine->sampleRate, mod, stage.data(), frames);
                out.insert(out.end(), stage.begin(), stage.begin() + 2 * frames);
                // Past the frames asked for, nothing is touched.
                EXPECT_EQ(stage[2 * frames], add ? 0.0f : 0.75f);
            }
            return out;
        };
        // Each form alternates the sign of its string excitations over the process: start both alike.
        if (k.type == 3 && stringExcitationCount(true) % 2 != stringExcitationCount(false) % 2) run(true);
        const std::vector<float> written = run(false);
        const std::vector<float> added = run(true);
        ASSERT_EQ(written.size(), added.size());
        bool nonZero = false;
        for (size_t i = 0; i < written.size(); ++i) {
            ASSERT_EQ(written[i], added[i]) << "kind " << k.type << "/" << k.analogType << " at " << i;
            ASSERT_TRUE(std::isfinite(written[i]));
            nonZero = nonZero || written[i] != 0.0f;
        }
        EXPECT_EQ(nonZero, k.sounds) << "kind " << k.type << "/" << k.analogType;
    }
}

TEST_F(OscillatorFixture, RenderWritesTheFirstAndAddsTheRest) {
    // Two sounding oscillators into one stage: the first writes (over stale contents), the second adds.
    block.type = OscillatorShared::kindAnalog;
    // Each oscillator starts from one sequence and renders from another, so both runs draw alike.
    auto single = [&](uint32_t seed) {
        Oscillator osc; // construction draws the string lines' noise: before the seed, as below
        os::resetRand(seed);
        osc.noteOn(block, true, 60, 1.0f);
        os::resetRand(seed + 100);
        std::vector<float> stage(2 * kFrames, 0.0f);
        osc.renderAdd(engine->sampleRate, mod, stage.data(), kFrames);
        return stage;
    };
    const std::vector<float> a = single(1);
    const std::vector<float> b = single(2);

    Oscillator first, second;
    os::resetRand(1);
    first.noteOn(block, true, 60, 1.0f);
    os::resetRand(2);
    second.noteOn(block, true, 60, 1.0f);
    std::vector<float> stage(2 * kFrames, 9.0f);
    bool written = false;
    os::resetRand(101);
    first.render(engine->sampleRate, mod, stage.data(), kFrames, written);
    EXPECT_TRUE(written);
    os::resetRand(102);
    second.render(engine->sampleRate, mod, stage.data(), kFrames, written);
    EXPECT_TRUE(written);
    for (int i = 0; i < 2 * kFrames; ++i) ASSERT_FLOAT_EQ(stage[i], a[i] + b[i]) << i;
}

TEST(OscillatorControl, LimitAndPanLaw) {
    const struct {
        float x, lo, hi, limited;
    } limits[] = {{0.5f, 0, 1, 0.5f}, {-0.25f, 0, 1, 0}, {1.5f, 0, 1, 1}, {3, -2, 2, 2}, {-3, -2, 2, -2}};
    for (const auto& l : limits) EXPECT_FLOAT_EQ(oscLimit(l.x, l.lo, l.hi), l.limited) << l.x;

    const struct {
        float b, left, right;
    } pans[] = {{0.5f, 0.75f, 0.75f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}};
    for (const auto& p : pans) {
        float left = -1.0f, right = -1.0f;
        Oscillator::panGains(p.b, 2.0f, left, right);
        EXPECT_FLOAT_EQ(left, 2.0f * p.left) << p.b;
        EXPECT_FLOAT_EQ(right, 2.0f * p.right) << p.b;
    }
    EXPECT_NEAR(Oscillator::pitchToFrequency(69.0f), 440.0f, 0.01f);
}
