// The modulation matrix at work: the compile's ordering pass, the scaled form, the global rows that
// only the first voice writes, the sources computed on first use, and cells written mid-segment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/numeric.h"
#include "engine/synth_engine.h"
#include "os/thread.h"

namespace {

std::unique_ptr<SynthEngine> makeEngine() {
    auto e = std::make_unique<SynthEngine>();
    e->setSampleRate(44100.0f);
    return e;
}

// Sets slot n with sources and destinations given as list indices (-1 none), as the compile sees them.
void setSlot(PatchValues& p, int n, int source, int d1, float a1, int d2 = -1, float a2 = 0.0f,
             int scale = -1, float depth = 0.0f) {
    p.matrixSource[n] = static_cast<float>(source + 1);
    p.matrixDestination1[n] = static_cast<float>(d1 + 1);
    p.matrixAmount1[n] = a1;
    p.matrixDestination2[n] = static_cast<float>(d2 + 1);
    p.matrixAmount2[n] = a2;
    p.matrixScaleSource[n] = static_cast<float>(scale + 1);
    p.matrixScaleDepth[n] = depth;
    p.matrixDirty.store(1);
}

void renderBlock(SynthEngine& e, int frames = maxSegmentFrames) {
    std::vector<float> left(frames), right(frames);
    e.render(left.data(), right.data(), frames, false);
}

constexpr int pitchRow(int oscillator) {
    return dstOscillator0 + 8 * oscillator + dstOscPitch;
}

} // namespace

// The ordering pass as written: one double pass of pairwise swaps. Each entry is tagged by its slot
// number in amount1, so the expected result is a list of slots.
TEST(MatrixCompile, OrderingPassMovesWritersAheadButLeavesLongChainsUnsorted) {
    struct Slot {
        int source, destination, scale;
    };
    const struct Case {
        const char* what;
        std::vector<Slot> slots;
        std::vector<int> order;
    } cases[] = {
        {"voice LFO speed writer moved before its reader",
         {{srcLfo0 + 1, pitchRow(0), -1}, {srcLfo0, dstLfo0Speed + 1, -1}},
         {1, 0}},
        {"a writer already first stays first",
         {{srcLfo0, dstLfo0Speed + 1, -1}, {srcLfo0 + 1, pitchRow(0), -1}},
         {0, 1}},
        {"a reader through its scale source, global LFO; the entry between keeps its place",
         {{srcVelocity, dstFilter0, srcLfo100 + 2},
          {srcEg0 + 1, dstShaper0, -1},
          {srcEg0, dstLfo100Speed + 2, -1}},
         {2, 1, 0}},
        {"entries without a feeding link keep their order",
         {{srcLfo100, dstPhaserSpeed, -1}, {srcModWheel, pitchRow(1), -1}, {srcLfo0, dstOscillator0, -1}},
         {0, 1, 2}},
        // LFO3 -> pitch, LFO0 -> LFO1-SPD, LFO1 -> LFO2-SPD, LFO2 -> LFO3-SPD: a full sort would give
        // 1, 2, 3, 0; the double pass leaves the writer of LFO1's speed after LFO1's reader.
        {"a chain of four is left out of order",
         {{srcLfo0 + 3, pitchRow(0), -1},
          {srcLfo0, dstLfo0Speed + 1, -1},
          {srcLfo0 + 1, dstLfo0Speed + 2, -1},
          {srcLfo0 + 2, dstLfo0Speed + 3, -1}},
         {2, 1, 3, 0}},
    };
    for (const Case& c : cases) {
        auto e = makeEngine();
        PatchValues& p = e->patch;
        for (size_t n = 0; n < c.slots.size(); ++n)
            setSlot(p, static_cast<int>(n), c.slots[n].source, c.slots[n].destination, static_cast<float>(n),
                    -1, 0.0f, c.slots[n].scale, 64.0f);
        p.compileModMatrix();
        ASSERT_EQ(p.compiledCount, static_cast<int>(c.order.size())) << c.what;
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(p.compiled[i].amount1, static_cast<float>(c.order[i])) << c.what << ", position " << i;
    }

    // The second-destination case: the writer of "LFO100-SPD" sits in destination 2 of slot 1.
    auto e = makeEngine();
    PatchValues& p = e->patch;
    setSlot(p, 0, srcLfo100, dstPhaserSpeed, 0.0f);
    setSlot(p, 1, srcModWheel, pitchRow(1), 1.0f, dstLfo100Speed, 5.0f);
    p.compileModMatrix();
    ASSERT_EQ(p.compiledCount, 2);
    EXPECT_EQ(p.compiled[0].amount1, 1.0f);
    EXPECT_EQ(p.compiled[1].amount1, 0.0f);
}

// "MM%dAMTS" 127, 0 and -127 with the scale source at 0.25: the amounts become 0.25x, x and 1.75x, on
// both destinations. Key tracking is 0 everywhere, so the pitch and cutoff rows hold the matrix alone.
TEST(MatrixVoice, ScaleDepthMultipliesTheAmountsByTheScaleSource) {
    const struct {
        float depth;
        float factor;
    } cases[] = {{127.0f, 0.25f}, {0.0f, 1.0f}, {-127.0f, 1.75f}, {63.5f, 0.625f}};
    for (const auto& c : cases) {
        auto e = makeEngine();
        PatchValues& p = e->patch;
        for (OscillatorShared& o : p.oscillators) o.keyTrack = 0.0f;
        for (FilterParams& f : p.filters) {
            f.on = 1.0f;
            f.keyTrack = 0.0f;
        }
        e->controllers[1].target = e->controllers[1].current = 0.25f; // "MODW", held still
        // "VEL" to "O0-PITCH" (12) and "F1-FREQ" (-30), scaled by "MODW".
        setSlot(p, 0, srcVelocity, pitchRow(0), 12.0f, dstFilter0 + 5, -30.0f, srcModWheel, c.depth);
        // An unscaled entry adding to the same pitch row.
        setSlot(p, 1, srcVelocity, pitchRow(0), 2.0f);
        e->noteOn(60, 100);
        renderBlock(*e);

        const float v = 100.0f / 127.0f;
        for (int i = 0; i < controlValues; ++i) {
            EXPECT_NEAR(p.voiceDestinations[pitchRow(0)][i], (12.0f * c.factor + 2.0f) * v, 1e-5f) << c.depth;
            EXPECT_NEAR(p.voiceDestinations[dstFilter0 + 5][i], -30.0f * c.factor * v, 1e-5f) << c.depth;
            EXPECT_EQ(p.voiceDestinations[dstFilter0][i], 0.0f) << "no key tracking, no entry";
        }
    }
}

// A global destination takes each entry once per segment, from the first voice rendered, however many
// voices sound; a global source read by every voice is computed (and smoothed) once per segment.
TEST(MatrixVoice, PhaserSpeedRowIsTheSameWithOneOrFiveVoices) {
    const auto run = [](int voices, std::vector<float>& rows, float& wheel) {
        auto e = makeEngine();
        PatchValues& p = e->patch;
        setSlot(p, 0, srcModWheel, dstPhaserSpeed, 40.0f, dstOscillator0, 3.0f);
        setSlot(p, 1, srcVelocity, dstOscillator0 + 1, 1.0f, dstPhaserSpeed, 10.0f);
        const int velocities[5] = {100, 20, 40, 60, 127};
        const int notes[5] = {60, 64, 67, 71, 74};
        for (int k = 0; k < voices; ++k) e->noteOn(notes[k], velocities[k]);
        e->controllers[1].target = 0.5f; // "MODW" glides from 0 towards 0.5
        for (int block = 0; block < 2; ++block) {
            renderBlock(*e);
            const float* row = p.destinationRow(dstPhaserSpeed);
            rows.insert(rows.end(), row, row + controlValues);
        }
        wheel = e->controllers[1].current;
        EXPECT_EQ(e->voices[0].velocity, 100.0f / 127.0f);
    };
    std::vector<float> one, five;
    float wheelOne = 0.0f, wheelFive = 0.0f;
    run(1, one, wheelOne);
    run(5, five, wheelFive);
    EXPECT_EQ(one, five);
    EXPECT_EQ(wheelOne, wheelFive);

    // Two segments of 16 smoothing steps each, then the first voice's velocity: the row is rewritten
    // every segment, never summed over segments or voices.
    float wheel = 0.0f;
    for (int i = 0; i < 2 * controlValues; ++i) {
        wheel += (0.5f - wheel) * 0.03f;
        EXPECT_NEAR(one[i], 40.0f * wheel + 10.0f * 100.0f / 127.0f, 1e-4f) << i;
    }
    EXPECT_NEAR(wheelOne, wheel, 1e-6f);
}

// A source is computed on its first read in a segment only: an envelope that no entry reads stands
// still, two readers advance it once, and a reader added later starts it from where it stood. The
// amplitude envelope always runs.
TEST(MatrixVoice, SourcesAdvanceOnlyWhenReadAndOncePerSegment) {
    auto e = makeEngine();
    PatchValues& p = e->patch;
    // Long attacks: the counters count control steps.
    p.envelopes[0].attackTime = p.envelopes[3].attackTime = 10.0f;
    e->noteOn(60, 100);
    e->controllers[2].target = 1.0f; // "PRESSURE", which no entry reads
    Voice& v = e->voices[0];
    ASSERT_EQ(v.envelopes[3].stage, Envelope::stageAttack);
    ASSERT_EQ(v.envelopes[0].stage, Envelope::stageAttack);
    const int32_t start = v.envelopes[3].counter;
    const int32_t ampStart = v.envelopes[0].counter;
    renderBlock(*e);
    renderBlock(*e);
    EXPECT_EQ(v.envelopes[3].counter, start) << "no entry reads EG3";
    EXPECT_EQ(v.envelopes[0].counter, ampStart + 2 * controlValues) << "EG0 always runs";
    EXPECT_EQ(e->controllers[2].current, 0.0f) << "an unread controller is not smoothed";

    // Two entries read "EG3" (one as its scale source): one computation per segment.
    setSlot(p, 0, srcEg0 + 3, dstOscillator0 + 2, 5.0f);
    setSlot(p, 1, srcVelocity, dstOscillator0 + 3, 5.0f, -1, 0.0f, srcEg0 + 3, 127.0f);
    renderBlock(*e);
    EXPECT_EQ(v.envelopes[3].counter, start + controlValues);
    renderBlock(*e, 100); // 4 control values
    EXPECT_EQ(v.envelopes[3].counter, start + controlValues + 4);
    // The envelope's values are those of its first steps: it started from where it stood.
    EXPECT_NEAR(p.voiceSources[srcEg0 + 3].values[0],
                Envelope::shapeValue(roundHalfUp(p.envelopes[3].attackShape),
                                     static_cast<float>(start + controlValues) / v.envelopes[3].lengths[0]) *
                    v.envelopes[3].levels[0],
                1e-5f);
}

// A cell written while the voices render takes effect from the next voice on: a voice's render compiles
// a dirty matrix at its first step. The global source and the global row that the segment's earlier
// voices computed keep their values (zeroing them would blip the global modulation for the later
// voices); a global row that the new list no longer uses starts from 0.
TEST(MatrixVoice, ACellWrittenMidSegmentTakesEffectAtTheNextVoice) {
    struct Case {
        const char* what;
        int slot, source, destination;
        float amount;
        bool phaserRowKept;
    } cases[] = {{"a new voice row", 1, srcVelocity, dstShaper0 + 1, 7.0f, true},
                 {"a second writer of the phaser row", 1, srcVelocity, dstPhaserSpeed, 5.0f, true},
                 {"the phaser row's writer removed", 0, -1, -1, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = makeEngine();
        PatchValues& p = e->patch;
        setSlot(p, 0, srcModWheel, dstPhaserSpeed, 40.0f, pitchRow(0), 3.0f);
        e->controllers[1].target = 0.5f;
        e->noteOn(60, 127);
        e->noteOn(64, 50);
        renderBlock(*e);

        // The next segment as the engine begins it, then its first voice.
        for (ModSourceSlot& slot : p.globalSources) slot.markNotComputed();
        std::memset(p.destinationRow(dstPhaserSpeed), 0, sizeof(float) * controlValues);
        std::vector<float> mix(stereoBufferFloats);
        e->voices[0].render(mix.data(), maxSegmentFrames, true);
        const std::vector<float> wheel(p.globalSources[srcModWheel - srcPitchWheel].values,
                                       p.globalSources[srcModWheel - srcPitchWheel].values + controlValues);
        const float* phaser = p.destinationRow(dstPhaserSpeed);
        const std::vector<float> phaserRow(phaser, phaser + controlValues);
        ASSERT_GT(wheel[0], 0.0f);

        setSlot(p, c.slot, c.source, c.destination, c.amount);
        e->voices[1].render(mix.data(), maxSegmentFrames, false);
        EXPECT_EQ(p.matrixDirty.load(), 0);
        EXPECT_EQ(std::vector<float>(p.globalSources[srcModWheel - srcPitchWheel].values,
                                     p.globalSources[srcModWheel - srcPitchWheel].values + controlValues),
                  wheel);
        EXPECT_EQ(std::vector<float>(phaser, phaser + controlValues),
                  c.phaserRowKept ? phaserRow : std::vector<float>(controlValues, 0.0f));
        if (c.destination != dstShaper0 + 1) continue;
        for (int i = 0; i < controlValues; ++i)
            EXPECT_EQ(p.voiceDestinations[dstShaper0 + 1][i], 7.0f * e->voices[1].velocity);
    }
}

// Grouped voices run their modulation in turn, so a dirty matrix is compiled at the same voice as
// when they render one by one, and the group gives the same mix.
TEST(MatrixVoice, AVoiceGroupCompilesADirtyMatrixWhereSingleVoicesDo) {
    std::vector<float> mixes[2];
    int compiled[2] = {};
    const auto run = [&](int grouped) {
        auto e = makeEngine();
        PatchValues& p = e->patch;
        p.filters[0].on = 1.0f; // a Std low pass: voices of this patch render in groups
        p.filters[0].standard.frequency = 70.0f;
        for (int note : {48, 52, 55, 59}) e->noteOn(note, 90);
        renderBlock(*e);
        setSlot(p, 0, srcVelocity, dstFilter0, 30.0f);
        std::vector<float>& mix = mixes[grouped];
        mix.assign(stereoBufferFloats, 0.0f);
        Voice* voices[4] = {&e->voices[0], &e->voices[1], &e->voices[2], &e->voices[3]};
        if (grouped) {
            Voice::renderGroup(voices, 4, mix.data(), maxSegmentFrames, true);
        } else {
            for (int g = 0; g < 4; ++g) voices[g]->render(mix.data(), maxSegmentFrames, g == 0);
        }
        compiled[grouped] = p.compiledCount;
    };
    // Each on a new thread, so that both draw the same numbers from the thread's random sequence.
    for (int grouped = 0; grouped < 2; ++grouped) {
        os::Thread thread;
        if (!thread.start([&run, grouped] { run(grouped); })) GTEST_SKIP() << "no thread could be started";
        thread.join();
    }
    EXPECT_EQ(compiled[0], 1);
    EXPECT_EQ(compiled[1], 1);
    EXPECT_EQ(mixes[0], mixes[1]);
}
