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
// Each level is a table of its own (2 KB), tagged with the shapes it was built from: a shape change
// (invalidateAll) raises the table's generation, which makes every level built before it stale.
//
// Who builds the levels:
// - A lone table (tests, tools): the thread that asks, at once, allocating what it needs; a stale
//   level is rebuilt in place.
// - A table served by a builder (the engine's storage worker, serveBy): the audio thread never builds
//   nor allocates. It asks for a level that is missing or stale and plays on with what there is: the
//   stale level, built from the earlier shapes, until the new one comes, or nothing (a null table) for
//   a level never built. The builder builds the levels asked for within a few milliseconds into new
//   tables and swaps them in; a table the audio thread may still be reading (a kernel call holds a
//   ReadScope) is freed only once that call has ended. When the host renders offline, the rendering
//   thread does the builder's work itself instead, so that it plays every level as a lone table would.
//
// Threads and ownership:
// - Audio thread: levelTable, invalidateAll, consumeShapeChange, reset, ReadScope.
// - Builder (served tables): buildRequested, which also frees what reset dropped; called by one thread
//   at a time (the builder's own, or the rendering thread of an offline render, which takes turns with
//   it through buildAsked).
// - Editor thread: displayTable, invalidateDisplayTables. The display storage (64 floats) lives until
//   the table is destroyed; reset only marks it stale, so the editor never reads freed memory.
// The sides use separate plans, spectra, flags and storage, so no two threads write the same data. No
// locks.
#pragma once

#include <atomic>
#include <cstdint>

class OscillatorShared;
struct MorphPosition;

// The thread that builds the levels of the tables it serves (the engine's storage worker).
class MorphTableBuilder {
public:
    // Whether the thread that renders may build levels itself (it is not real-time: the host renders
    // offline).
    virtual bool renderMayBuild() const = 0;
    // Builds every level of block's table asked for before the call, on the calling thread, the builder's
    // own thread standing aside meanwhile. Only when renderMayBuild answers true.
    virtual void buildAsked(OscillatorShared& block) = 0;

protected:
    ~MorphTableBuilder() = default;
};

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

    // Hands the building of the audio levels to builder, which then calls buildRequested. Once, on the
    // owner's thread, before the table is used.
    void serveBy(MorphTableBuilder* builder);

    // Audio thread. The band-limited table of level (0..255) at position (0..63) of the block's wave:
    // 512 floats, one period, followed by the first point again. Out-of-range arguments are clamped.
    // A lone table builds the position's spectrum when it is stale (allocating on first use) and the level
    // when it has not been computed since; the pointer then stays valid until reset or destruction, its
    // content current until the next invalidateAll. A served table answers the level built from the
    // current shapes when there is one; otherwise it asks its builder and answers the stale level while
    // there is one, else null (or, when the render may build, builds it at once). A served table's
    // pointer stays valid while the caller's ReadScope lasts. Null also when memory runs out.
    const float* levelTable(OscillatorShared& block, int position, int level);
    // Audio thread. Whether a levelTable call may build a level on the calling thread: a lone table, or a
    // served one whose render may build. A served table on a real-time thread only looks up and asks.
    bool fetchMayBuild() const { return shared->builder == nullptr || shared->builder->renderMayBuild(); }

    // Builder thread. Builds every level asked for since the last call (and the spectra they need), swaps
    // them in, and frees the tables that reset dropped or that new builds replaced, once no ReadScope can
    // still be reading them.
    void buildRequested(OscillatorShared& block);

    // Held by each call of the audio thread that reads level tables (the WaveShaper kernels): a served
    // table frees no table such a call may have fetched while it lasts. One thread reads at a time (the
    // host never renders an instance on two threads at once). Lock-free. The entry is a full barrier (no
    // level is fetched before the builder can see the scope open); the exit only has to publish the
    // reads before it, and as the one reader it knows the count, so it stores it (release).
    class ReadScope {
    public:
        explicit ReadScope(MorphTable& table)
            : readers_(table.shared->readers), entered_(readers_.fetch_add(1) + 1) {}
        ~ReadScope() { readers_.store(entered_ + 1, std::memory_order_release); }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        std::atomic<uint32_t>& readers_;
        const uint32_t entered_; // the count inside the scope (odd)
    };

    // Zeros of one level table's length: what an oscillator plays for a level not built yet.
    static const float* silence() { return silentTable; }

    // Editor thread. The 64-point full-band period of position (0..63), rebuilt when stale. The
    // pointer stays valid as long as the table lives.
    const float* displayTable(OscillatorShared& block, int position);

    // Audio thread. Marks the audio side of every position stale (raises the generation); storage stays
    // and is rebuilt at the next request (a lone table's in place).
    void invalidateAll();

    // Audio thread. When the block's shapeChanged byte is set, clears it (exchange first, so a change
    // made during the rebuild is seen at the next call) and then invalidates the audio tables. The
    // WaveShaper kernels call this at every entry. Answers whether the tables were invalidated.
    bool consumeShapeChange(OscillatorShared& block);

    // Editor thread. Marks the display side of every position stale.
    void invalidateDisplayTables();

    // Audio thread (the engine's reset request). Frees every position's level storage and marks both
    // sides stale; the display storage is kept (the editor may be reading it). A served table drops its
    // levels at once and leaves the freeing to its builder.
    void reset();

    // Whether position's level storage exists (for tests and memory accounting).
    bool hasLevelStorage(int position) const;
    // Whether level of position is built from the current shapes (for tests; as a reader, so not while
    // another thread renders).
    bool hasCurrentLevel(int position, int level);

private:
    friend struct MorphPosition;
    static constexpr float silentTable[audioStride] = {};
    // The table's own buffers and phase references (kept out of this header with the transform types).
    struct Workspace;
    struct LevelTable;

    // The level at position and level, or null (also when the position has no levels yet).
    LevelTable* findLevel(int position, int level) const;
    // A lone table's levelTable.
    const float* buildNow(OscillatorShared& block, int position, int level);
    // Asks the builder for a level (lock-free).
    void request(int position, int level);
    // Builds the levels asked for at one position from the shapes of generation g.
    void buildPosition(OscillatorShared& block, int position, const uint64_t (&levels)[4], uint32_t g);
    // The position's level slots, allocated when missing; null when memory runs out.
    std::atomic<LevelTable*>* ensureLevels(MorphPosition& position);
    // Fills a level table from the position's spectrum.
    void fillLevel(LevelTable& table, const MorphPosition& position, int level);
    // Rebuilds a position's audio spectrum (with position 0's phases in Copy mode when withReference) for
    // the shapes of generation g.
    void rebuildAudio(OscillatorShared& block, int position, bool withReference, uint32_t g);
    // Position 0's unit phase vectors for Copy mode at generation g, recomputed only after position 0 was
    // rebuilt.
    void updatePhaseReference(OscillatorShared& block, uint32_t g);
    // A served table's builder: keeps a replaced table or slot array until no reader can hold it, and
    // frees those whose time has come (all of them with everything).
    void retire(LevelTable* table, std::atomic<LevelTable*>* slots);
    void freeRetired(bool everything);
    // Frees every level and slot array at once (a lone table's reset; destruction).
    void freeLevels();
    // The display side's counterparts.
    bool ensureDisplay(MorphPosition& position);
    void rebuildDisplay(OscillatorShared& block, int position, bool withReference);
    void updateDisplayPhaseReference(OscillatorShared& block);
    void release();

    // What the audio thread and the builder share. It lies on the heap with the table's buffers (the
    // Workspace extends it), so that the table itself is its positions and one pointer: the tables lie
    // inside the patch values, between data that the voices write and read for every frame, and fields
    // added here moved that data onto addresses that cost the render of short segments some 7% (loads
    // waiting on earlier stores to addresses alike in their low 12 bits).
    struct Shared {
        MorphTableBuilder* builder = nullptr;
        // The shapes' generation (never 0): levels built from earlier ones are stale; raised by
        // invalidateAll and reset on the audio thread. Levels older than dropGeneration were dropped by
        // reset and are never played again.
        std::atomic<uint32_t> generation{1};
        std::atomic<uint32_t> dropGeneration{1};
        std::atomic<bool> dropRequested{false};
        std::atomic<uint64_t> requestedPositions{0}; // one bit per position with levels asked for
        // Raised on entry to and exit from every ReadScope: odd while a kernel call reads.
        std::atomic<uint32_t> readers{0};
    };
    Workspace* work() const;

    MorphPosition* positions[positionCount] = {};
    Shared* shared = nullptr; // a Workspace
};
