#include "oscillators/morph_table.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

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

// Answered when a position's level storage cannot be allocated: the oscillator plays silence.
const float kSilentTable[MorphTable::audioStride] = {};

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

// One morph position: the audio side (512 points, 256 levels) and the display side (64 points), each
// with its own spectrum, stale flag and storage. The audio side is touched only by the audio thread;
// the display side only by the editor thread, except that reset raises displayStale.
struct MorphPosition {
    uint8_t audioStale = 1;
    kiss_fft_cpx spectrum512[kBins512] = {};
    float* levelStorage = nullptr; // levelCount tables of audioStride floats; table L at L * audioStride
    uint8_t levelBuilt[MorphTable::levelCount] = {};

    std::atomic<uint8_t> displayStale{1};
    kiss_fft_cpx spectrum64[kBins64] = {};
    float* display = nullptr; // displaySize floats

    MorphPosition() = default;
    ~MorphPosition() {
        freeAudioTables();
        delete[] display;
    }

    MorphPosition(const MorphPosition&) = delete;
    MorphPosition& operator=(const MorphPosition&) = delete;

    // Frees the level storage and marks both sides stale; the display storage stays.
    void freeAudioTables() {
        delete[] levelStorage;
        levelStorage = nullptr;
        audioStale = 1;
        std::memset(levelBuilt, 0, sizeof levelBuilt);
        displayStale.store(1, std::memory_order_release);
    }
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

struct MorphTable::Workspace {
    MorphPlans plans;
    kiss_fft_cpx reference512[kBins512] = {};        // audio thread: position 0's unit phase vectors
    kiss_fft_cpx reference64[kBins64] = {};          // editor thread: the same at 64 points
    kiss_fft_cpx levelBins[kBins512] = {};           // audio thread: the bins of the level being filled
    float renderScratch[MorphTable::audioSize] = {}; // audio thread: the shaped period being analysed
    bool referenceValid512 = false;
    bool referenceValid64 = false;
};

MorphTable::MorphTable() {
    try {
        work = new Workspace();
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
    for (MorphPosition*& position : positions) {
        delete position;
        position = nullptr;
    }
    delete work;
    work = nullptr;
}

const float* MorphTable::levelTable(OscillatorShared& block, int position, int level) {
    position = std::min(std::max(position, 0), positionCount - 1);
    level = std::min(std::max(level, 0), levelCount - 1);

    const bool withReference = position != 0 && phaseModeOf(block) == phaseCopy;
    if (withReference) updatePhaseReference(block);

    MorphPosition& pos = *positions[position];
    if (pos.levelStorage == nullptr) {
        pos.levelStorage = new (std::nothrow) float[static_cast<size_t>(levelCount) * audioStride];
        if (pos.levelStorage == nullptr) return kSilentTable;
    }
    if (pos.audioStale != 0) rebuildAudio(block, position, withReference);

    float* table = pos.levelStorage + static_cast<size_t>(level) * audioStride;
    if (pos.levelBuilt[level] == 0) {
        pos.levelBuilt[level] = 1;
        // Bins 0..level of the spectrum, nothing above.
        kiss_fft_cpx* bins = work->levelBins;
        std::memcpy(bins, pos.spectrum512, sizeof(kiss_fft_cpx) * static_cast<size_t>(level + 1));
        std::memset(bins + level + 1, 0, sizeof(kiss_fft_cpx) * static_cast<size_t>(kBins512 - level - 1));
        kiss_fftri(work->plans.inverse512, bins, table);
        table[audioSize] = table[0]; // the guard point: interpolating loops read point j + 1 of j = 511
    }
    return table;
}

void MorphTable::rebuildAudio(OscillatorShared& block, int position, bool withReference) {
    MorphPosition& pos = *positions[position];
    buildPositionSpectrum(block, position, audioSize, work->plans.forward512, nullptr, pos.spectrum512,
                          work->renderScratch, withReference ? work->reference512 : nullptr);
    std::memset(pos.levelBuilt, 0, sizeof pos.levelBuilt);
    pos.audioStale = 0;
    if (position == 0) work->referenceValid512 = false;
}

void MorphTable::updatePhaseReference(OscillatorShared& block) {
    MorphPosition& zero = *positions[0];
    // Position 0's storage is obtained first, as for any position that is served.
    if (zero.levelStorage == nullptr) {
        zero.levelStorage = new (std::nothrow) float[static_cast<size_t>(levelCount) * audioStride];
    }
    if (zero.audioStale != 0) rebuildAudio(block, 0, false);
    if (!work->referenceValid512) {
        computePhaseReference(zero.spectrum512, kBins512, work->reference512);
        work->referenceValid512 = true;
    }
}

const float* MorphTable::displayTable(OscillatorShared& block, int position) {
    position = std::min(std::max(position, 0), positionCount - 1);

    const bool withReference = position != 0 && phaseModeOf(block) == phaseCopy;
    if (withReference) updateDisplayPhaseReference(block);

    MorphPosition& pos = *positions[position];
    if (!ensureDisplay(pos)) return kSilentTable;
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
    buildPositionSpectrum(block, position, displaySize, work->plans.forward64, work->plans.inverse64,
                          pos.spectrum64, pos.display, withReference ? work->reference64 : nullptr);
    if (position == 0) work->referenceValid64 = false;
}

void MorphTable::updateDisplayPhaseReference(OscillatorShared& block) {
    MorphPosition& zero = *positions[0];
    if (ensureDisplay(zero) && zero.displayStale.exchange(0, std::memory_order_acq_rel) != 0) {
        rebuildDisplay(block, 0, false);
    }
    if (!work->referenceValid64) {
        computePhaseReference(zero.spectrum64, kBins64, work->reference64);
        work->referenceValid64 = true;
    }
}

void MorphTable::invalidateAll() {
    for (MorphPosition* position : positions) position->audioStale = 1;
}

bool MorphTable::consumeShapeChange(OscillatorShared& block) {
    if (block.shapeChanged.exchange(0, std::memory_order_acq_rel) == 0) return false;
    invalidateAll();
    return true;
}

void MorphTable::invalidateDisplayTables() {
    for (MorphPosition* position : positions) position->displayStale.store(1, std::memory_order_release);
}

void MorphTable::reset() {
    for (MorphPosition* position : positions) position->freeAudioTables();
    work->referenceValid512 = false;
}

bool MorphTable::hasLevelStorage(int position) const {
    if (position < 0 || position >= positionCount) return false;
    return positions[position]->levelStorage != nullptr;
}
