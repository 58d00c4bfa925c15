#include "oscillators/morph_table.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/maths.h"
#include "core/numeric.h"
#include "oscillators/oscillator_shared.h"

// kiss_fft computes its twiddle factors with cos and sin, whose last bits differ between C runtimes. The
// builds of kiss_fft that our scripts make call these two instead, so that the transforms, and the wave
// tables made with them, are the same on every build of the module.
extern "C" double brume_kiss_cos(double x) {
    return maths::cos(x);
}
extern "C" double brume_kiss_sin(double x) {
    return maths::sin(x);
}

namespace {

constexpr int kBins512 = MorphTable::audioSize / 2 + 1;  // bins 0..256
constexpr int kBins64 = MorphTable::displaySize / 2 + 1; // bins 0..32
constexpr float kTiny = 1.0f / 8388608.0f;               // 2^-23

float magnitude(const kiss_fft_cpx& c) {
    return std::sqrt(c.r * c.r + c.i * c.i);
}

int phaseModeOf(const OscillatorShared& block) {
    return roundHalfAway(block.phaseMode);
}

} // namespace

// The table's transform plans, shared by its 64 positions: one 512-point pair for the audio side
// (used by the audio thread only) and one 64-point pair for the display side (editor thread only). A
// plan carries its own scratch memory, so a pair serves one thread at a time, which is how each side is
// used. Sharing them keeps a table's fixed memory to a few kilobytes instead of plans per position.
struct MorphPlans {
    kiss_fftr_cfg forward512 = nullptr;
    kiss_fftr_cfg inverse512 = nullptr;
    kiss_fftr_cfg forward64 = nullptr;
    kiss_fftr_cfg inverse64 = nullptr;

    MorphPlans() {
        forward512 = kiss_fftr_alloc(MorphTable::audioSize, 0, nullptr, nullptr);
        inverse512 = kiss_fftr_alloc(MorphTable::audioSize, 1, nullptr, nullptr);
        forward64 = kiss_fftr_alloc(MorphTable::displaySize, 0, nullptr, nullptr);
        inverse64 = kiss_fftr_alloc(MorphTable::displaySize, 1, nullptr, nullptr);
        if (forward512 == nullptr || inverse512 == nullptr || forward64 == nullptr || inverse64 == nullptr) {
            release();
            throw std::bad_alloc();
        }
    }
    ~MorphPlans() { release(); }
    MorphPlans(const MorphPlans&) = delete;
    MorphPlans& operator=(const MorphPlans&) = delete;

    void release() {
        kiss_fftr_free(forward512);
        kiss_fftr_free(inverse512);
        kiss_fftr_free(forward64);
        kiss_fftr_free(inverse64);
        forward512 = inverse512 = forward64 = inverse64 = nullptr;
    }
};

// One level table: one band-limited period, its first point again and padding (MorphTable::audioStride
// floats), tagged with the generation of the shapes it was built from.
struct MorphTable::LevelTable {
    float points[MorphTable::audioStride];
    uint32_t generation;
};

// One morph position: the audio side (512 points, 256 levels) and the display side (64 points), each
// with its own spectrum, flags and storage. The audio side's spectrum belongs to the thread that builds
// levels (the builder of a served table); the audio thread reads the level slots and raises requests.
// The display side is touched only by the editor thread, except that reset raises displayStale.
struct MorphPosition {
    uint32_t spectrumGeneration = 0; // the generation spectrum512 was built from; 0 none
    kiss_fft_cpx spectrum512[kBins512] = {};
    // levelCount slots, each null or the position's table of that level; null until the first level.
    std::atomic<std::atomic<MorphTable::LevelTable*>*> levels{nullptr};
    std::atomic<uint64_t> requested[MorphTable::levelCount / 64] = {}; // levels asked for, one bit each

    std::atomic<uint8_t> displayStale{1};
    kiss_fft_cpx spectrum64[kBins64] = {};
    float* display = nullptr; // displaySize floats

    MorphPosition() = default;
    ~MorphPosition() { delete[] display; }

    MorphPosition(const MorphPosition&) = delete;
    MorphPosition& operator=(const MorphPosition&) = delete;
};

namespace {

// Builds the reshaped spectrum of position p at n points (512 or 64) into spectrum: renders the shaped
// period into buffer, removes its DC, normalises its level, transforms it, applies the fundamental
// boost and the phase mode (reference: unit phase vectors of position 0, used in Copy mode; null for
// none). When inverse is given, the reshaped full-band period is transformed back into buffer (the
// transforms do not scale: the period comes out n times the normalised level).
void buildPositionSpectrum(OscillatorShared& block, int p, int n, kiss_fftr_cfg forward,
                           kiss_fftr_cfg inverse, kiss_fft_cpx* spectrum, float* buffer,
                           const kiss_fft_cpx* reference) {
    const float boost = renderShapedCycle(block, buffer, n, p);

    // Remove the DC.
    const float inverseN = 1.0f / static_cast<float>(n);
    float mean = 0.0f;
    for (int i = 0; i < n; ++i) mean += buffer[i] * inverseN;
    if (std::fabs(mean) > kTiny) {
        for (int i = 0; i < n; ++i) buffer[i] -= mean;
    }

    // Level: the average of a peak normalisation to 0.8 and a mean-level normalisation to 0.4 (after
    // the unscaled transform pair). A (near) silent period stays as it is.
    float peak = 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float a = std::fabs(buffer[i]);
        peak = std::max(peak, a);
        sum += a;
    }
    if (sum > 0.001f) {
        const float g = 0.5f * (0.8f / (static_cast<float>(n) * peak) + 0.4f / sum);
        for (int i = 0; i < n; ++i) buffer[i] *= g;
    }

    kiss_fftr(forward, buffer, spectrum);
    const int bins = n / 2 + 1;

    // Fundamental boost: the fundamental moves towards magnitude 0.4 (a sine of amplitude 0.8 after the
    // inverse transform) while the harmonics above it fade out.
    if (boost > kTiny) {
        float m = magnitude(spectrum[1]);
        if (m < 0.01f) spectrum[1] = kiss_fft_cpx{0.01f, 0.0f};
        m = std::min(std::max(m, 0.01f), 2.0f);
        const float k = 1.0f + boost * (1.0f / (2.5f * m) - 1.0f);
        spectrum[1].r *= k;
        spectrum[1].i *= k;
        const float fade = 1.0f - boost;
        for (int i = 2; i < bins; ++i) {
            spectrum[i].r *= fade;
            spectrum[i].i *= fade;
        }
    }

    // Phase mode: Copy takes position 0's phases, Reset puts every harmonic in sine phase.
    const int mode = phaseModeOf(block);
    if (mode == MorphTable::phaseCopy && reference != nullptr) {
        for (int i = 1; i < bins; ++i) {
            const float m = magnitude(spectrum[i]);
            spectrum[i] = kiss_fft_cpx{m * reference[i].r, m * reference[i].i};
        }
    } else if (mode == MorphTable::phaseReset) {
        for (int i = 1; i < bins; ++i) spectrum[i] = kiss_fft_cpx{0.0f, magnitude(spectrum[i])};
    }

    if (inverse != nullptr) kiss_fftri(inverse, spectrum, buffer);
}

// The unit phase vectors of a spectrum of bins bins: (1, 0) for DC and for bins of (near) zero magnitude.
void computePhaseReference(const kiss_fft_cpx* spectrum, int bins, kiss_fft_cpx* reference) {
    reference[0] = kiss_fft_cpx{1.0f, 0.0f};
    for (int i = 1; i < bins; ++i) {
        const float m = magnitude(spectrum[i]);
        reference[i] =
            m <= kTiny ? kiss_fft_cpx{1.0f, 0.0f} : kiss_fft_cpx{spectrum[i].r / m, spectrum[i].i / m};
    }
}

} // namespace

struct MorphTable::Workspace : Shared {
    // A table or slot array that a served table replaced or dropped, kept until no reader holds it: the
    // readers' count when it left its place.
    struct Retired {
        LevelTable* table;
        std::atomic<LevelTable*>* slots;
        uint32_t readers;
    };

    MorphPlans plans;
    kiss_fft_cpx reference512[kBins512] = {};        // level builder: position 0's unit phase vectors
    kiss_fft_cpx reference64[kBins64] = {};          // editor thread: the same at 64 points
    kiss_fft_cpx levelBins[kBins512] = {};           // level builder: the bins of the level being filled
    float renderScratch[MorphTable::audioSize] = {}; // level builder: the shaped period being analysed
    bool referenceValid512 = false;
    bool referenceValid64 = false;
    std::vector<Retired> retired; // level builder
};

MorphTable::Workspace* MorphTable::work() const {
    return static_cast<Workspace*>(shared);
}

MorphTable::MorphTable() {
    try {
        shared = new Workspace();
        for (MorphPosition*& position : positions) position = new MorphPosition();
    } catch (...) {
        release();
        throw;
    }
}

MorphTable::~MorphTable() {
    release();
}

void MorphTable::release() {
    if (shared) {
        freeLevels();
        freeRetired(true);
    }
    for (MorphPosition*& position : positions) {
        delete position;
        position = nullptr;
    }
    delete work();
    shared = nullptr;
}

void MorphTable::serveBy(MorphTableBuilder* by) {
    shared->builder = by;
}

MorphTable::LevelTable* MorphTable::findLevel(int position, int level) const {
    const std::atomic<LevelTable*>* slots = positions[position]->levels.load(std::memory_order_acquire);
    // Sequentially consistent, as the readers' count: a builder that swapped this slot before it read
    // the count either finds this reader's scope open or the new table fetched here.
    return slots ? slots[level].load() : nullptr;
}

std::atomic<MorphTable::LevelTable*>* MorphTable::ensureLevels(MorphPosition& position) {
    std::atomic<LevelTable*>* slots = position.levels.load(std::memory_order_acquire);
    if (slots) return slots;
    slots = new (std::nothrow) std::atomic<LevelTable*>[levelCount]();
    if (slots) position.levels.store(slots, std::memory_order_release);
    return slots;
}

const float* MorphTable::levelTable(OscillatorShared& block, int position, int level) {
    position = std::min(std::max(position, 0), positionCount - 1);
    level = std::min(std::max(level, 0), levelCount - 1);
    // The level built from the current shapes (its position's spectrum, and in Copy mode position 0's,
    // are then current too).
    const LevelTable* table = findLevel(position, level);
    if (table && table->generation == shared->generation.load(std::memory_order_relaxed))
        return table->points;
    if (shared->builder == nullptr) return buildNow(block, position, level);

    request(position, level);
    if (shared->builder->renderMayBuild()) {
        shared->builder->buildAsked(block);
        table = findLevel(position, level);
        if (table && table->generation == shared->generation.load(std::memory_order_relaxed))
            return table->points;
    }
    // A stale level plays on until its new build comes; a dropped one never again.
    const int32_t age = static_cast<int32_t>(table ? table->generation - shared->dropGeneration.load() : 0);
    return table && age >= 0 ? table->points : nullptr;
}

void MorphTable::request(int position, int level) {
    positions[position]->requested[level / 64].fetch_or(uint64_t{1} << (level % 64),
                                                        std::memory_order_release);
    shared->requestedPositions.fetch_or(uint64_t{1} << position, std::memory_order_release);
}

const float* MorphTable::buildNow(OscillatorShared& block, int position, int level) {
    const uint32_t g = shared->generation.load(std::memory_order_relaxed);
    const bool withReference = position != 0 && phaseModeOf(block) == phaseCopy;
    if (withReference) updatePhaseReference(block, g);

    MorphPosition& pos = *positions[position];
    std::atomic<LevelTable*>* slots = ensureLevels(pos);
    if (slots == nullptr) return nullptr;
    if (pos.spectrumGeneration != g) rebuildAudio(block, position, withReference, g);

    LevelTable* table = slots[level].load(std::memory_order_relaxed);
    if (table == nullptr) {
        table = new (std::nothrow) LevelTable;
        if (table == nullptr) return nullptr;
        table->generation = 0;
        slots[level].store(table, std::memory_order_release);
    }
    if (table->generation != g) {
        fillLevel(*table, pos, level);
        table->generation = g;
    }
    return table->points;
}

void MorphTable::fillLevel(LevelTable& table, const MorphPosition& pos, int level) {
    // Bins 0..level of the spectrum, nothing above.
    kiss_fft_cpx* bins = work()->levelBins;
    std::memcpy(bins, pos.spectrum512, sizeof(kiss_fft_cpx) * static_cast<size_t>(level + 1));
    std::memset(bins + level + 1, 0, sizeof(kiss_fft_cpx) * static_cast<size_t>(kBins512 - level - 1));
    kiss_fftri(work()->plans.inverse512, bins, table.points);
    // The guard point (interpolating loops read point j + 1 of j = 511), then zeros.
    table.points[audioSize] = table.points[0];
    std::fill(table.points + audioSize + 1, table.points + audioStride, 0.0f);
}

void MorphTable::buildRequested(OscillatorShared& block) {
    freeRetired(false);
    if (shared->dropRequested.load(std::memory_order_relaxed) &&
        shared->dropRequested.exchange(false, std::memory_order_acq_rel)) {
        // Everything reset dropped leaves, slot arrays included; the spectra start again.
        for (MorphPosition* pos : positions) {
            std::atomic<LevelTable*>* slots = pos->levels.exchange(nullptr);
            if (slots == nullptr) continue;
            for (int level = 0; level < levelCount; ++level)
                if (LevelTable* old = slots[level].exchange(nullptr)) retire(old, nullptr);
            retire(nullptr, slots);
            pos->spectrumGeneration = 0;
        }
        work()->referenceValid512 = false;
    }
    if (shared->requestedPositions.load(std::memory_order_relaxed) == 0) return;
    uint64_t wanted = shared->requestedPositions.exchange(0, std::memory_order_acq_rel);
    for (; wanted != 0; wanted &= wanted - 1) {
        const int position = std::countr_zero(wanted);
        uint64_t levels[levelCount / 64];
        for (int k = 0; k < levelCount / 64; ++k)
            levels[k] = positions[position]->requested[k].exchange(0, std::memory_order_acq_rel);
        // The generation is read after the level requests are taken: a render that changed the shapes
        // before asking for a level has then published the new generation too, so the level is built
        // current. (Read before, a level asked for just after a change would be built stale and not
        // asked for again until the render's next look.)
        const uint32_t g = shared->generation.load(std::memory_order_acquire);
        buildPosition(block, position, levels, g);
    }
}

void MorphTable::buildPosition(OscillatorShared& block, int position, const uint64_t (&levels)[4],
                               uint32_t g) {
    const bool withReference = position != 0 && phaseModeOf(block) == phaseCopy;
    if (withReference) updatePhaseReference(block, g);
    MorphPosition& pos = *positions[position];
    std::atomic<LevelTable*>* slots = ensureLevels(pos);
    if (slots == nullptr) return; // asked for again at the next fetch
    if (pos.spectrumGeneration != g) rebuildAudio(block, position, withReference, g);
    for (int word = 0; word < levelCount / 64; ++word) {
        for (uint64_t bits = levels[word]; bits != 0; bits &= bits - 1) {
            const int level = word * 64 + std::countr_zero(bits);
            const LevelTable* current = slots[level].load(std::memory_order_relaxed);
            if (current && current->generation == g) continue;
            LevelTable* table = new (std::nothrow) LevelTable;
            if (table == nullptr) return;
            fillLevel(*table, pos, level);
            table->generation = g;
            if (LevelTable* old = slots[level].exchange(table)) retire(old, nullptr);
        }
    }
}

void MorphTable::retire(LevelTable* table, std::atomic<LevelTable*>* slots) {
    // Read after the swap (both sequentially consistent): an even count means no reader is inside, and a
    // reader entering later finds the new table; an odd one, that the reader inside may hold the old one
    // until it leaves, which changes the count.
    const uint32_t count = shared->readers.load();
    try {
        work()->retired.push_back({table, slots, count});
    } catch (const std::bad_alloc&) {
        // Without memory for the note, the table is kept for ever rather than freed under a reader.
    }
}

void MorphTable::freeRetired(bool everything) {
    std::vector<Workspace::Retired>& list = work()->retired;
    if (list.empty()) return;
    const uint32_t now = shared->readers.load();
    size_t kept = 0;
    for (const Workspace::Retired& r : list) {
        if (everything || r.readers % 2 == 0 || r.readers != now) {
            delete r.table;
            delete[] r.slots;
        } else {
            list[kept++] = r;
        }
    }
    list.resize(kept);
}

void MorphTable::freeLevels() {
    for (MorphPosition* pos : positions) {
        if (pos == nullptr) continue;
        std::atomic<LevelTable*>* slots = pos->levels.exchange(nullptr);
        if (slots != nullptr) {
            for (int level = 0; level < levelCount; ++level)
                delete slots[level].load(std::memory_order_relaxed);
            delete[] slots;
        }
        pos->spectrumGeneration = 0;
        pos->displayStale.store(1, std::memory_order_release);
    }
}

void MorphTable::rebuildAudio(OscillatorShared& block, int position, bool withReference, uint32_t g) {
    MorphPosition& pos = *positions[position];
    buildPositionSpectrum(block, position, audioSize, work()->plans.forward512, nullptr, pos.spectrum512,
                          work()->renderScratch, withReference ? work()->reference512 : nullptr);
    pos.spectrumGeneration = g;
    if (position == 0) work()->referenceValid512 = false;
}

void MorphTable::updatePhaseReference(OscillatorShared& block, uint32_t g) {
    MorphPosition& zero = *positions[0];
    // Position 0's storage is obtained first, as for any position that is served.
    ensureLevels(zero);
    if (zero.spectrumGeneration != g) rebuildAudio(block, 0, false, g);
    if (!work()->referenceValid512) {
        computePhaseReference(zero.spectrum512, kBins512, work()->reference512);
        work()->referenceValid512 = true;
    }
}

const float* MorphTable::displayTable(OscillatorShared& block, int position) {
    position = std::min(std::max(position, 0), positionCount - 1);

    const bool withReference = position != 0 && phaseModeOf(block) == phaseCopy;
    if (withReference) updateDisplayPhaseReference(block);

    MorphPosition& pos = *positions[position];
    if (!ensureDisplay(pos)) return silence();
    if (pos.displayStale.exchange(0, std::memory_order_acq_rel) != 0)
        rebuildDisplay(block, position, withReference);
    return pos.display;
}

bool MorphTable::ensureDisplay(MorphPosition& pos) {
    if (pos.display != nullptr) return true;
    pos.display = new (std::nothrow) float[displaySize];
    if (pos.display == nullptr) return false;
    pos.displayStale.store(1, std::memory_order_release); // a new table counts as stale
    return true;
}

void MorphTable::rebuildDisplay(OscillatorShared& block, int position, bool withReference) {
    MorphPosition& pos = *positions[position];
    buildPositionSpectrum(block, position, displaySize, work()->plans.forward64, work()->plans.inverse64,
                          pos.spectrum64, pos.display, withReference ? work()->reference64 : nullptr);
    if (position == 0) work()->referenceValid64 = false;
}

void MorphTable::updateDisplayPhaseReference(OscillatorShared& block) {
    MorphPosition& zero = *positions[0];
    if (ensureDisplay(zero) && zero.displayStale.exchange(0, std::memory_order_acq_rel) != 0) {
        rebuildDisplay(block, 0, false);
    }
    if (!work()->referenceValid64) {
        computePhaseReference(zero.spectrum64, kBins64, work()->reference64);
        work()->referenceValid64 = true;
    }
}

namespace {
// The next generation after g: never 0, which marks a level never built.
uint32_t nextGeneration(uint32_t g) {
    return g + 1 == 0 ? 1 : g + 1;
}
} // namespace

void MorphTable::invalidateAll() {
    shared->generation.store(nextGeneration(shared->generation.load(std::memory_order_relaxed)),
                             std::memory_order_release);
}

bool MorphTable::consumeShapeChange(OscillatorShared& block) {
    // Read first: the exchange (a locked instruction) only when there is a change to take.
    if (block.shapeChanged.load(std::memory_order_relaxed) == 0 ||
        block.shapeChanged.exchange(0, std::memory_order_acq_rel) == 0)
        return false;
    invalidateAll();
    return true;
}

void MorphTable::invalidateDisplayTables() {
    for (MorphPosition* position : positions) position->displayStale.store(1, std::memory_order_release);
}

void MorphTable::reset() {
    if (shared->builder == nullptr) {
        freeLevels();
        invalidateAll();
        work()->referenceValid512 = false;
        return;
    }
    // The levels built so far are never played again; the builder frees them.
    invalidateAll();
    shared->dropGeneration.store(shared->generation.load(std::memory_order_relaxed),
                                 std::memory_order_release);
    shared->dropRequested.store(true, std::memory_order_release);
    for (MorphPosition* position : positions) position->displayStale.store(1, std::memory_order_release);
}

bool MorphTable::hasLevelStorage(int position) const {
    if (position < 0 || position >= positionCount) return false;
    return positions[position]->levels.load(std::memory_order_acquire) != nullptr;
}

bool MorphTable::hasCurrentLevel(int position, int level) {
    if (position < 0 || position >= positionCount || level < 0 || level >= levelCount) return false;
    const ReadScope reading(*this);
    const LevelTable* table = findLevel(position, level);
    return table && table->generation == shared->generation.load(std::memory_order_acquire);
}
