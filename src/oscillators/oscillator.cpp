#include "oscillators/oscillator.h"

#include <cmath>
#include <cstring>

#include "core/maths.h"
#include "core/numeric.h"
#include "os/random.h"
#include "oscillators/oscillator_shared.h"

namespace {

// One period of a phase accumulator.
constexpr float kPeriod = 4294967296.0f;

// A random number uniform in 0..2 from the calling thread's sequence.
float random2() {
    return static_cast<float>(os::rand()) * (2.0f / static_cast<float>(os::RAND_MAXIMUM));
}

void clearStereo(float* stereo, int frames) {
    if (frames > 0) std::memset(stereo, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
}

} // namespace

void Oscillator::noteOn(OscillatorShared& block, bool retrigger, int n, float velocity) {
    shared = &block;
    note = n;

    // Amplitude key track: 1 up to the low key, 1 + amount from the high key on, linear between. A high
    // key at or below the low key sends every note above the low key to the high side, so the ramp
    // never divides by zero.
    const float key = static_cast<float>(n);
    const float lo = block.ampKeyTrackLo;
    const float hi = block.ampKeyTrackHi;
    const float amount = block.ampKeyTrack;
    if (!(key > lo))
        keyGain = 1.0f;
    else if (key >= hi)
        keyGain = 1.0f + amount;
    else
        keyGain = 1.0f + amount * (key - lo) / (hi - lo);

    // A legato note only retunes: phases, spreads, drifts and the kinds' states continue.
    if (!retrigger) return;

    tableState = tableRestarted;
    analog.startNote();

    int copies = truncHalfUp(block.superCount);
    copies = copies < 1 ? 1 : (copies > oscMaxCopies ? oscMaxCopies : copies);
    unisonCount = copies;

    // Phases: the start phase plus a random offset within +- freePhase periods for copy 0; each further
    // copy superPhase / copies of a period after the previous one; then every copy its own random offset
    // within +- superFree periods. All phase arithmetic wraps modulo one period.
    const float freeRange = block.freePhase * kPeriod;
    // Each part is truncated and saturated in 64 bits and taken modulo 2^32 (wrapToUint32): the sum of
    // the two 64-bit values modulo 2^32, without the 64-bit conversions that 32-bit x86 makes in the
    // x87 unit (it showed in a run of note starts).
    phase[0] = wrapToUint32(block.startPhase * kPeriod) + wrapToUint32(random2() * freeRange - freeRange);
    const float spacing = block.superPhase * kPeriod / static_cast<float>(copies);
    for (int i = 1; i < copies; ++i) phase[i] = wrapToUint32(static_cast<float>(phase[i - 1]) + spacing);
    const float superRange = block.superFree * kPeriod;
    for (int i = 0; i < copies; ++i) phase[i] += wrapToUint32(random2() * superRange - superRange);

    // The string model detunes its line 0 upwards and line 1 downwards.
    stringSign[0] = 1.0f;
    stringSign[1] = -1.0f;

    // Detune factors: evenly spread from -1 to +1, each jittered within +-3 %, then every other pair
    // (counted from both ends) swapped in sign so neighbouring copies sit on opposite sides.
    if (copies == 1) {
        detuneFactor[0] = 0.0f;
    } else {
        for (int i = 0; i < copies; ++i) {
            const float spread = static_cast<float>(i) / static_cast<float>(copies - 1) * 2.0f - 1.0f;
            detuneFactor[i] = spread * (1.0f + random2() * 0.03f - 0.03f);
        }
        for (int k = 0; k < copies / 4; ++k) {
            const int j = 2 * k + 1;
            detuneFactor[j] = -detuneFactor[j];
            detuneFactor[copies - 1 - j] = -detuneFactor[copies - 1 - j];
        }
    }
    for (int i = copies; i < oscMaxCopies; ++i) detuneFactor[i] = 0.0f;

    // Pan factors: the lower half of the copies left, the upper half right, each jittered within +-2 %,
    // the middle copy of an odd count in the centre. Entries beyond the copies keep their values.
    panFactor[0] = 0.0f;
    if (copies >= 2) {
        for (int j = 0; j < copies; ++j) {
            const int i = 2 * j;
            if (i == copies - 1)
                panFactor[j] = 0.0f;
            else if (i < copies - 1)
                panFactor[j] = -(1.0f + random2() * 0.02f - 0.02f);
            else
                panFactor[j] = 1.0f + random2() * 0.02f - 0.02f;
        }
    }

    const float unstableRange = block.unstable;
    for (float& d : drift) d = (random2() * unstableRange - unstableRange) * block.unstableSpeed;

    currentLevel = 0;
    targetLevel = 0;
    rompler.pickRegions(block, n, velocity, roundHalfUp(block.type) == OscillatorShared::kindRompler);
}

void Oscillator::ensureKindStorage(const OscillatorShared& block) {
    if (lacksKindStorage(block)) stringLines.allocate();
}

bool Oscillator::lacksKindStorage(const OscillatorShared& block) const {
    return roundHalfUp(block.type) == OscillatorShared::kindStringModel && stringLines.get() == nullptr;
}

float Oscillator::keyTrackGain() const {
    if (!shared) return 0.0f;
    const float key = static_cast<float>(note);
    const float lo = shared->ampKeyTrackLo;
    const float hi = shared->ampKeyTrackHi;
    if (!(key > lo)) return 0.0f;
    if (key >= hi) return 1.0f;
    return (key - lo) / (hi - lo);
}

void Oscillator::render(float sampleRate, const float* mod, float* stereo, int frames, bool& written) {
    if (!shared || frames <= 0) return;
    const OscillatorShared& block = *shared;
    if (!(block.on >= 0.5f)) return;
    // The low key is excluded: the default range 0..127 silences note 0, and lo k - 1, hi k selects key k.
    const int lo = roundHalfUp(block.loKey);
    const int hi = roundHalfUp(block.hiKey);
    if (!(lo < note && note <= hi)) return;
    if (written) {
        renderAdd(sampleRate, mod, stereo, frames);
    } else {
        renderWrite(sampleRate, mod, stereo, frames);
        written = true;
    }
}

void Oscillator::renderAdd(float sampleRate, const float* mod, float* stereo, int frames) {
    renderKind<true>(sampleRate, mod, stereo, frames);
}

void Oscillator::renderWrite(float sampleRate, const float* mod, float* stereo, int frames) {
    renderKind<false>(sampleRate, mod, stereo, frames);
}

template <bool Add>
void Oscillator::renderKind(float sampleRate, const float* mod, float* stereo, int frames) {
    if (frames <= 0) return;
    if (!shared) {
        if (!Add) clearStereo(stereo, frames);
        return;
    }
    OscillatorShared& block = *shared;
    const int kind = roundHalfUp(block.type);
    if (kind != currentKind) {
        // The new kind starts as after a note start, from the phases the previous kind left.
        currentKind = kind;
        tableState = tableRestarted;
    }
    switch (kind) {
    case OscillatorShared::kindWaveShaper:
        if (Add)
            renderWaveShaperAdd(sampleRate, block, mod, stereo, frames);
        else
            renderWaveShaperWrite(sampleRate, block, mod, stereo, frames);
        break;
    case OscillatorShared::kindNoise:
        if (Add)
            renderNoiseAdd(sampleRate, block, mod, stereo, frames);
        else
            renderNoiseWrite(sampleRate, block, mod, stereo, frames);
        break;
    case OscillatorShared::kindAnalog: renderAnalog<Add>(sampleRate, block, mod, stereo, frames); break;
    case OscillatorShared::kindStringModel:
        if (Add)
            renderStringAdd(sampleRate, block, mod, stereo, frames);
        else
            renderStringWrite(sampleRate, block, mod, stereo, frames);
        break;
    case OscillatorShared::kindRompler:
        // The sample player always adds; its writing form clears the buffer first.
        if (!Add) clearStereo(stereo, frames);
        rompler.render(sampleRate, block, mod, stereo, frames, keyGain);
        break;
    default:
        // Outside the type's range: nothing sounds, and a writing form must not leave stale samples.
        if (!Add) clearStereo(stereo, frames);
        break;
    }
}

template <bool Add>
void Oscillator::renderAnalog(float sampleRate, const OscillatorShared& block, const float* mod,
                              float* stereo, int frames) {
    AnalogControls controls;
    controls.sampleRate = sampleRate;
    controls.morph = block.analogMorph;
    controls.amplitude = block.amplitude;
    controls.pan = block.pan;
    controls.octaves = block.octaves;
    controls.semitones = block.semitones;
    controls.detune = block.detune;
    controls.unstable = block.unstable;
    controls.unstableSpeed = block.unstableSpeed;
    controls.keyGain = keyGain;
    if (roundHalfUp(block.analogType) != 0) {
        if (Add)
            renderAnalogDoubleSawAdd(analog, controls, tableState, drift[0], mod, stereo, frames);
        else
            renderAnalogDoubleSawWrite(analog, controls, tableState, drift[0], mod, stereo, frames);
    } else {
        if (Add)
            renderAnalogPwmAdd(analog, controls, tableState, drift[0], mod, stereo, frames);
        else
            renderAnalogPwmWrite(analog, controls, tableState, drift[0], mod, stereo, frames);
    }
}

// Control values shared by the kinds.

void Oscillator::stepDrift(float& d, const OscillatorShared& block, const float* mod, int k) {
    const float m = mod[oscModUnstable * oscModRowValues + k] * 12.0f / 64.0f + block.unstable;
    d += (random2() * m - m - d) * block.unstableSpeed;
}
