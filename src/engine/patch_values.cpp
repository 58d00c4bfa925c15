/*
 * Sets up the patch value store's defaults and turns the modulation matrix cells into a compiled
 * entry list in application order. compileModMatrix reads each slot's seven cells, skips slots
 * lacking a source or both destinations, marks used sources and destinations, and clears the
 * buffers. It then runs orderModMatrix over every pair, so an entry writing an LFO speed row moves
 * ahead of an entry reading that LFO.
 */
#include "engine/patch_values.h"

#include <cstring>
#include <utility>

#include "core/numeric.h"

namespace {

// A matrix cell's option index (0 none, k = entry k - 1) turned into an entry index, -1 for none;
// anything outside 0..count counts as none.
int32_t cellIndex(float cell, int count) {
    // roundHalfUp tolerates off-integer cells: a cell of 3.4 gives k = 2, entry 2; a cell of 0
    // gives -1, none.
    const int32_t k = roundHalfUp(cell) - 1;
    return k >= 0 && k < count ? k : -1;
}

// True when destination d feeds source s: the LFO speed rows feed their LFOs.
bool feeds(int32_t d, int32_t s) {
    // Speed row 54 feeds LFO source 9; global row 58 feeds source 27.
    if (d >= dstLfo0Speed && d < dstLfo0Speed + 4) return s == srcLfo0 + (d - dstLfo0Speed);
    if (d >= dstLfo100Speed && d < dstLfo100Speed + 4) return s == srcLfo100 + (d - dstLfo100Speed);
    return false;
}

} // namespace

PatchValues::PatchValues(SynthEngine* owner) : engine(owner) {
    voiceConfig = 0.0f;
    chordRetuneStrength = 0.1f;
    playMode = 0.0f;
    releaseCount = 4.0f;
    oscillators[0].on = 1.0f; // a new patch sounds with oscillator 1
    for (int n = 0; n < matrixSlots; ++n) {
        matrixSource[n] = matrixAmount1[n] = matrixDestination1[n] = 0.0f;
        matrixAmount2[n] = matrixDestination2[n] = matrixScaleDepth[n] = matrixScaleSource[n] = 0.0f;
    }
    for (int c = 0; c < 7; ++c) {
        sendTargets[c] = 0.0f;
        sendClears[c] = 1.0f;
    }
    // With every cell zero this leaves compiledCount at 0 and the buffers cleared.
    compileModMatrix();
}

void PatchValues::compileModMatrix(bool duringSegment) {
    // Taken first: a cell written from now on marks the matrix dirty again.
    matrixDirty.exchange(0, std::memory_order_acq_rel);

    // Snapshot of the global rows used before the recompile; the duringSegment branch at the end
    // needs it after destinationUsed is cleared.
    uint8_t globalRowUsed[globalDestinationCount];
    std::memcpy(globalRowUsed, destinationUsed + voiceDestinationCount, sizeof globalRowUsed);
    std::memset(sourceUsed, 0, sizeof sourceUsed);
    std::memset(destinationUsed, 0, sizeof destinationUsed);
    // Marked even when no slot uses it, so the voice always computes it.
    sourceUsed[srcEg0] = 1; // the amplitude envelope always runs
    if (!duringSegment) {
        for (ModSourceSlot& slot : globalSources) std::memset(slot.values, 0, sizeof slot.values);
        std::memset(globalDestinations, 0, sizeof globalDestinations);
    }
    for (ModSourceSlot& slot : voiceSources) std::memset(slot.values, 0, sizeof slot.values);
    std::memset(voiceDestinations, 0, sizeof voiceDestinations);

    compiledCount = 0;
    for (int n = 0; n < matrixSlots; ++n) {
        const int32_t source = cellIndex(matrixSource[n], modSourceCount);
        if (source < 0) continue;
        const int32_t d1 = cellIndex(matrixDestination1[n], modDestinationCount);
        const int32_t d2 = cellIndex(matrixDestination2[n], modDestinationCount);
        if (d1 < 0 && d2 < 0) continue;
        const int32_t scale = cellIndex(matrixScaleSource[n], modSourceCount);
        compiled[compiledCount++] = {source, matrixAmount1[n],    d1,   matrixAmount2[n],
                                     d2,     matrixScaleDepth[n], scale};
        sourceUsed[source] = 1;
        if (scale >= 0) sourceUsed[scale] = 1;
        if (d1 >= 0) destinationUsed[d1] = 1;
        if (d2 >= 0) destinationUsed[d2] = 1;
    }

    // Each ordered pair is visited once, row by row, so a swap can move a later entry ahead of one
    // already checked.
    for (int i = 0; i < compiledCount; ++i)
        for (int j = 0; j < compiledCount; ++j) orderModMatrix(i, j);

    // A global row kept mid-segment holds only what slots present both before and after wrote; any
    // other global row restarts from 0.
    if (duringSegment)
        for (int d = 0; d < globalDestinationCount; ++d)
            if (!(globalRowUsed[d] && destinationUsed[voiceDestinationCount + d]))
                std::memset(globalDestinations[d], 0, sizeof globalDestinations[d]);
}

void PatchValues::orderModMatrix(int i, int j) {
    if (i == j || i < 0 || j < 0 || i >= compiledCount || j >= compiledCount) return;
    const int lo = i < j ? i : j;
    const int hi = i < j ? j : i;
    const ModMatrixEntry& early = compiled[lo];
    const ModMatrixEntry& late = compiled[hi];
    const auto fedByLate = [&](int32_t s) {
        return s >= 0 && (feeds(late.destination1, s) || feeds(late.destination2, s));
    };
    // An early entry that reads an LFO the late entry drives is moved after it.
    if (fedByLate(early.source) || fedByLate(early.scaleSource)) std::swap(compiled[lo], compiled[hi]);
}
