// The patch value store: buffer layout and the modulation matrix compile.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

#include "engine/modulators/tempo_division.h"
#include "engine/synth_engine.h"

namespace {

// Tests the patch value store owned by a SynthEngine. The fixture writes raw modulation-matrix
// cells, and each test calls compileModMatrix and then inspects the compiled entries, the
// per-source and per-destination usage bytes, the order of the entries, and the zeroing of stale
// buffers and the dirty flag. Other tests check that destination rows are laid out contiguously
// and that the tempo-division table has the right values and fallback. patch is a reference into
// the engine, so it must stay declared after engine, which is initialized first.
struct PatchFixture : testing::Test {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    PatchValues& patch = engine->patch;

    // Sets slot n; sources and destinations are given as entry indices (-1 none), as the compile sees them.
    void setSlot(int n, int source, int d1, float a1, int d2 = -1, float a2 = 0.0f, int scale = -1,
                 float depth = 0.0f) {
        // Cells hold the entry index plus one as a float, so 0 means none. For example, a source
        // of -1 is stored as 0.0f.
        patch.matrixSource[n] = static_cast<float>(source + 1);
        patch.matrixDestination1[n] = static_cast<float>(d1 + 1);
        patch.matrixAmount1[n] = a1;
        patch.matrixDestination2[n] = static_cast<float>(d2 + 1);
        patch.matrixAmount2[n] = a2;
        patch.matrixScaleSource[n] = static_cast<float>(scale + 1);
        patch.matrixScaleDepth[n] = depth;
    }
};

} // namespace

TEST_F(PatchFixture, DestinationRowsAreContiguousInDestinationOrder) {
    // Voice rows follow one another by controlValues floats. The second loop starts one past
    // voiceDestinationCount, so the step from the last voice row to the first global row is not
    // checked.
    for (int d = 1; d < voiceDestinationCount; ++d)
        EXPECT_EQ(patch.destinationRow(d), patch.destinationRow(d - 1) + controlValues);
    for (int d = voiceDestinationCount + 1; d < modDestinationCount; ++d)
        EXPECT_EQ(patch.destinationRow(d), patch.destinationRow(d - 1) + controlValues);
    // The phaser speed row lives in the global buffer, at slot 4.
    EXPECT_EQ(patch.destinationRow(dstPhaserSpeed), patch.globalDestinations[4]);
}

TEST_F(PatchFixture, EmptyMatrixCompilesToNothingButTheAmplitudeEnvelope) {
    patch.compileModMatrix();
    EXPECT_EQ(patch.compiledCount, 0);
    EXPECT_EQ(patch.sourceUsed[srcEg0], 1);
    // Starting at 1 skips srcEg0; together with the check above, this only passes if srcEg0 is
    // index 0.
    for (int s = 1; s < modSourceCount; ++s) EXPECT_EQ(patch.sourceUsed[s], 0);
    for (int d = 0; d < modDestinationCount; ++d) EXPECT_EQ(patch.destinationUsed[d], 0);
}

TEST_F(PatchFixture, SlotWithoutDestinationIsSkippedAndItsSourceUnused) {
    setSlot(0, srcLfo0 + 2, -1, 10.0f); // LFO2, no destination
    setSlot(1, srcModWheel, dstShaper0 + 1, 20.0f, -1, 0.0f, srcVelocity, 127.0f);
    // Slot 2 has a destination cell of 5 (entry 4) but no source. The slot is dropped, which the
    // last check confirms.
    patch.matrixSource[2] = 0.0f; // no source
    patch.matrixDestination1[2] = 5.0f;
    patch.compileModMatrix();
    ASSERT_EQ(patch.compiledCount, 1);
    const ModMatrixEntry& entry = patch.compiled[0];
    EXPECT_EQ(entry.source, srcModWheel);
    EXPECT_EQ(entry.destination1, dstShaper0 + 1);
    EXPECT_EQ(entry.destination2, -1);
    EXPECT_EQ(entry.amount1, 20.0f);
    EXPECT_EQ(entry.scaleSource, srcVelocity);
    EXPECT_EQ(entry.scaleDepth, 127.0f);
    EXPECT_EQ(patch.sourceUsed[srcLfo0 + 2], 0);
    EXPECT_EQ(patch.sourceUsed[srcModWheel], 1);
    EXPECT_EQ(patch.sourceUsed[srcVelocity], 1);
    EXPECT_EQ(patch.destinationUsed[dstShaper0 + 1], 1);
    EXPECT_EQ(patch.destinationUsed[4], 0); // the skipped slot's destination
}

// Readers are listed before the writers of their LFO's speed. For example, slot 0 reads LFO1 and
// slot 1 writes LFO1-SPD, so the compile has to reorder them.
TEST_F(PatchFixture, LfoSpeedWriterMovesAheadOfTheEntryReadingThatLfo) {
    setSlot(0, srcLfo0 + 1, dstOscPitch, 5.0f);                    // LFO1 -> O0-PITCH
    setSlot(1, srcLfo0, dstLfo0Speed + 1, 7.0f);                   // LFO0 -> LFO1-SPD
    setSlot(2, srcEg0, dstFilter0, 3.0f, -1, 0.0f, srcLfo100 + 2); // scaled by LFO102
    setSlot(3, srcVelocity, dstLfo100Speed + 2, 1.0f);             // VEL -> LFO102-SPD
    patch.compileModMatrix();
    ASSERT_EQ(patch.compiledCount, 4);
    // Each speed writer now stands before its reader.
    int writer1 = -1, reader1 = -1, writer2 = -1, reader2 = -1;
    for (int i = 0; i < 4; ++i) {
        if (patch.compiled[i].destination1 == dstLfo0Speed + 1) writer1 = i;
        if (patch.compiled[i].source == srcLfo0 + 1) reader1 = i;
        if (patch.compiled[i].destination1 == dstLfo100Speed + 2) writer2 = i;
        if (patch.compiled[i].scaleSource == srcLfo100 + 2) reader2 = i;
    }
    EXPECT_LT(writer1, reader1);
    EXPECT_LT(writer2, reader2);
}

// Stale values are planted in source slots and destination rows; the compile must reset every one
// of them.
TEST_F(PatchFixture, CompileClearsTheDirtyFlagAndZeroesSlotsAndRows) {
    patch.voiceSources[3].values[0] = FLT_MAX;
    patch.globalSources[1].values[5] = 2.0f;
    patch.voiceDestinations[10][3] = 4.0f;
    patch.globalDestinations[4][0] = 9.0f;
    patch.matrixDirty.store(1);
    patch.compileModMatrix();
    EXPECT_EQ(patch.matrixDirty.load(), 0);
    EXPECT_TRUE(patch.voiceSources[3].computed());
    EXPECT_EQ(patch.globalSources[1].values[5], 0.0f);
    EXPECT_EQ(patch.voiceDestinations[10][3], 0.0f);
    EXPECT_EQ(patch.globalDestinations[4][0], 0.0f);
}

TEST_F(PatchFixture, OutOfRangeCellsCountAsNone) {
    // A source cell past the list drops the whole slot. Slot 1 survives because its second
    // destination is valid, while its first becomes -1.
    setSlot(0, 40, 3, 1.0f);             // source beyond the list
    setSlot(1, srcEg0 + 1, 70, 1.0f, 2); // first destination beyond the list, second valid
    // A negative cell also counts as no scale source.
    patch.matrixScaleSource[1] = -9.0f;
    patch.compileModMatrix();
    ASSERT_EQ(patch.compiledCount, 1);
    EXPECT_EQ(patch.compiled[0].destination1, -1);
    EXPECT_EQ(patch.compiled[0].destination2, 2);
    EXPECT_EQ(patch.compiled[0].scaleSource, -1);
}

TEST(TempoDivision, TableAndFallback) {
    EXPECT_EQ(tempoDivision(0), 0.0078125f);
    EXPECT_EQ(tempoDivision(8), 0.125f);
    EXPECT_EQ(tempoDivision(9), 0.1875f);
    EXPECT_EQ(tempoDivision(13), 0.75f);
    EXPECT_EQ(tempoDivision(14), 1.0f);
    EXPECT_EQ(tempoDivision(19), 32.0f);
    // An index past the last table entry (19) falls back to 1.0.
    EXPECT_EQ(tempoDivision(20), 1.0f);
    // The largest unsigned index also gives the fallback rather than reaching into the table.
    EXPECT_EQ(tempoDivision(0xFFFFFFFFu), 1.0f);
}
