// The WaveShaper's band-limited morph tables: one MorphTable per oscillator block.
//
// A table holds 64 morph positions between the block's two shape sets (position 0 plays shape set 0,
// position 63 shape set 1). For every position it builds, on first demand:
// - the audio side: one 512-point spectrum of the position's shaped period, and from it up to 256
//   band-limited single-cycle tables of 512 floats ("levels"): level L holds DC and harmonics 1..L and
//   nothing above (level 0 is DC only; the Nyquist bin is in no level);
// - the display side: one 64-point full-band period for the editor's wave display.
// Building a spectrum renders the shaped period (renderShapedCycle), removes its DC, normalises its
// level, applies the fundamental boost and the phase mode ("O%dShFcp1": Keep, Copy, Reset) in the
// frequency domain. The transforms are kiss_fft's real transforms; the table's positions share one pair
// of plans per side.
//
// Threads and ownership:
// - Audio thread: levelTable, invalidateAll, consumeShapeChange, reset. The level storage of a
//   position (512 KB) is allocated on the audio thread at its first request and freed by reset or the
//   destructor; a table pointer stays valid until the next reset.
// - Editor thread: displayTable, invalidateDisplayTables. The display storage (64 floats) lives until
//   the table is destroyed; reset only marks it stale, so the editor never reads freed memory.
// The two sides use separate plans, spectra, flags and storage, so the two threads never
// write the same data. No locks.
#pragma once

class OscillatorShared;
struct MorphPosition;

// Renders one period of the block's shaped wave at morph position (0..63) into out, n = 512 or 64
// samples, and answers the position's fundamental boost (0..1). Clears the block's displayChanged.
// Defined with the WaveShaper oscillator.
float renderShapedCycle(OscillatorShared& block, float* out, int n, int position);

class MorphTable {
public:
    static constexpr int positionCount = 64; // morph positions 0..63
    static constexpr int levelCount = 256;   // band limits 0..255 (level L: harmonics 1..L)
    static constexpr int audioSize = 512;    // floats in one level table (one period)
    // Floats between the starts of two level tables: a table's points, then its first point again
    // (so interpolating loops can read point j + 1 without wrapping), then padding to a whole number
    // of 8-float vectors.
    static constexpr int audioStride = 520;
    static constexpr int displaySize = 64; // floats in one display table (one period)

    // The phase modes, the values of "O%dShFcp1" rounded half away from zero.
    static constexpr int phaseKeep = 0;
    static constexpr int phaseCopy = 1;
    static constexpr int phaseReset = 2;

    // Creates the 64 positions and the transform plans; no table storage yet, everything stale.
    // Throws std::bad_alloc when a plan cannot be made.
    MorphTable();
    ~MorphTable();
    MorphTable(const MorphTable&) = delete;
    MorphTable& operator=(const MorphTable&) = delete;

    // Audio thread. The band-limited table of level (0..255) at position (0..63) of the block's wave:
    // 512 floats, one period, followed by the first point again. Builds the position's spectrum when it is
    // stale (allocating its storage on first use) and the level when it has not been computed since.
    // Out-of-range arguments are clamped. The pointer stays valid until reset or destruction; its content is
    // current until the next invalidateAll. Answers a silent table when the storage cannot be allocated.
    const float* levelTable(OscillatorShared& block, int position, int level);

    // Editor thread. The 64-point full-band period of position (0..63), rebuilt when stale. The
    // pointer stays valid as long as the table lives.
    const float* displayTable(OscillatorShared& block, int position);

    // Audio thread. Marks the audio side of every position stale; storage stays and is rebuilt in
    // place at the next request.
    void invalidateAll();

    // Audio thread. When the block's shapeChanged byte is set, clears it (exchange first, so a change
    // made during the rebuild is seen at the next call) and then invalidates the audio tables. The
    // WaveShaper kernels call this at every entry. Answers whether the tables were invalidated.
    bool consumeShapeChange(OscillatorShared& block);

    // Editor thread. Marks the display side of every position stale.
    void invalidateDisplayTables();

    // Audio thread (the engine's reset request). Frees every position's level storage and marks both
    // sides stale; the display storage is kept (the editor may be reading it).
    void reset();

    // Whether position's level storage exists (for tests and memory accounting).
    bool hasLevelStorage(int position) const;

private:
    // The table's own buffers and phase references (kept out of this header with the transform types).
    struct Workspace;

    // Rebuilds a position's audio spectrum (with position 0's phases in Copy mode when withReference).
    void rebuildAudio(OscillatorShared& block, int position, bool withReference);
    // Position 0's unit phase vectors for Copy mode, recomputed only after position 0 was rebuilt.
    void updatePhaseReference(OscillatorShared& block);
    // The display side's counterparts.
    bool ensureDisplay(MorphPosition& position);
    void rebuildDisplay(OscillatorShared& block, int position, bool withReference);
    void updateDisplayPhaseReference(OscillatorShared& block);
    void release();

    MorphPosition* positions[positionCount] = {};
    Workspace* work = nullptr;
};
