// The WaveShaper's per-frame loops and its per-copy control arithmetic, in one build per instruction
// path (portable, SSE2, AVX2). The kernel (oscillator_waveshaper.cpp) keeps the state machine and the
// table requests and calls the path's functions once per control step and per run of frames.
//
// Every build computes each copy's values with the same operations in the same order, so the paths
// agree exactly on the running state (phases, increments, gains, drifts); the rendered samples differ
// only in the order in which copies are summed and, where one copy is vectorised over frames, in the
// rounding of its gain ramp inside a run.
//
// Internal to the oscillators.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/numeric.h"

#include "os/random.h"

// The running values of the copies during one call, padded to 16 lanes plus one spare vector. Only
// lanes below the copy count are read as copies; the others hold whatever they held (the padding
// zeros), and the per-frame steps are set for the copies only.
struct alignas(32) WaveShaperCopies {
    static constexpr int lanes = 24;
    uint32_t phase[lanes];
    uint32_t increment[lanes];
    int32_t incrementStep[lanes];
    float gainLeft[lanes];
    float gainRight[lanes];
    float stepLeft[lanes];
    float stepRight[lanes];
};

// The control steps of one call, computed together before any frame is rendered: the inputs of each
// step (one value per step, steps 0..steps-1) and the per-copy arrays (padded; lanes beyond the copy
// count are computed along and never used). Per-copy results are stored step after step: copy i of step k at
// k * n + i.
struct WaveShaperControl {
    static constexpr int maxSteps = 16;
    static constexpr int pad = 8;
    static constexpr int flat = maxSteps * 16 + maxSteps + 2 * pad;
    double log2Base;           // log2 of the semitone ratio 1.0594631f, in double precision
    float speed;               // drift speed
    float sampleRate;          // frames per second
    int steps;                 // control steps of the call, 1..16
    float pitch[maxSteps];     // semitones above MIDI note 0, before spread and drift
    float spread[maxSteps];    // unison spread in semitones per unit of detune factor
    float range[maxSteps];     // drift range, semitones
    float amplitude[maxSteps]; // (AMP * 0.01 + amplitude) * keyGain
    float panCentre[maxSteps]; // PAN * 0.01 + pan
    float width[maxSteps];     // WIDE / 127 + super wide
    float harmonics[maxSteps]; // the band limit's pitch, semitones above MIDI note 0
    float morph[maxSteps];     // the morph position value (row / 127 + shape morph)
    float cutoffCapHz;         // the band limit's ceiling: 21 kHz, at most half the sample rate
    // The run of random values the steps draw, one per copy and step in that order: the draw of copy i
    // at step k is os::randJumpValue(randStart, k * n + i + 1).
    uint32_t randStart;
    alignas(32) float drift[WaveShaperCopies::lanes];     // in: the drifts; out: the walked drifts
    alignas(32) float detune[WaveShaperCopies::lanes];    // detune factors
    alignas(32) float panFactor[WaveShaperCopies::lanes]; // pan factors
    // Results.
    alignas(32) uint32_t increment[flat];
    alignas(32) float left[flat];
    alignas(32) float right[flat];
    alignas(32) float frequency[flat]; // cycles per frame of each copy
    float harmonicsHz[maxSteps];       // 8.175799 * 2^(harmonics / 12)
    int level[maxSteps];               // the band limit level of the last copy's frequency
    int position[maxSteps];            // the morph position 0..63
    // Scratch: every step's pitches, then the band limit's pitches, and their powers.
    alignas(32) float pitches[flat];
    alignas(32) float powers[flat];
};

// Band limit levels 0..255 (level L plays harmonics 1..L) and morph positions 0..63 of the tables.
inline constexpr int waveShaperLevels = 256;
inline constexpr int waveShaperPositions = 64;
// Fundamentals below this many cycles per frame play level 0, as do those at or above the cutoff.
inline constexpr float waveShaperMinFrequency = 1.0f / 8388608.0f; // 2^-23

// The band limit's cutoff in cycles per frame: its frequency, at most the ceiling (an undefined
// frequency stays undefined).
inline float waveShaperCutoff(float harmonicsHz, float capHz, float sampleRate) {
    return std::min(harmonicsHz, capHz) / sampleRate;
}

// The highest harmonic of f below the cutoff (both in cycles per frame), 0..255: level L satisfies
// L f < cutoff <= (L + 1) f up to a tolerance of 1e-4. A fundamental below 2^-23, at or above the
// cutoff, or undefined gives 0 (silence). The result is limited after the conversion, so no value of
// f or the cutoff can index outside the tables.
inline int waveShaperBandLevel(float f, float cutoff) {
    float headroom = 0.0f;
    if (f >= waveShaperMinFrequency && f < cutoff) headroom = std::min((cutoff - f) / f, 255.0f);
    const int level = saturateToInt(headroom + 1024.9999f) - 1024;
    return std::clamp(level, 0, waveShaperLevels - 1);
}

// The morph position 0..63 of a position value 0..1, limited in the renders' branch-free form
// (|x| + 1 - |x - 1|) / 2 before the conversion and again after it.
inline int waveShaperMorphPosition(float morph) {
    const float unit = (std::fabs(morph) + 1.0f - std::fabs(morph - 1.0f)) * 0.5f;
    return std::clamp(saturateToInt(63.0f * unit), 0, waveShaperPositions - 1);
}

// Each step's band limit level and morph position, step after step.
inline void waveShaperStepTables(WaveShaperControl& s, int n) {
    for (int k = 0; k < s.steps; ++k) {
        s.level[k] = waveShaperBandLevel(s.frequency[k * n + n - 1],
                                         waveShaperCutoff(s.harmonicsHz[k], s.cutoffCapHz, s.sampleRate));
        s.position[k] = waveShaperMorphPosition(s.morph[k]);
    }
}

struct WaveShaperLoopSet {
    // The control steps of a call for n copies (1..16): step after step, each copy's drift walk, its
    // frequency, its phase increment (f * 2^32 truncated to 64 bits and kept modulo 2^32; NaN gives 0,
    // beyond 64 bits saturates) and its pan gains; also the band limit's frequency of each step, its
    // level and the step's morph position. Answers whether it ran 256-bit vectors (below).
    bool (*control)(WaveShaperControl& step, int n);
    // Renders frames frames (at most one control step) of n copies reading table from (and, when to is
    // not null, crossfading towards table to, the fade amount advancing by step after each frame) into
    // interleaved stereo out, adding to it or storing. Tables hold their first point again after the
    // last. Answers whether it ran 256-bit vectors (below).
    bool (*render)(WaveShaperCopies& copies, int n, const float* from, const float* to, float* out,
                   int frames, bool add, float& amount, float step);
    // Only the AVX2 build runs 256-bit vectors, and not in every call: a short one (a control step or a
    // run of a few frames of a few copies, as between dense events) keeps to its four-lane loops, in
    // AVX encoding. The loops do not leave the wide vectors themselves: the kernel leaves after its
    // control steps, and before a table fetch that may build a level, when a call answered true
    // (os::leaveWideVectors; code in AVX encoding that keeps to 128 bits leaves nothing to restore).
};

// The builds; the SSE2 and AVX2 ones are null where this build or this processor has none.
const WaveShaperLoopSet& waveShaperPortableLoops();
const WaveShaperLoopSet* waveShaperSse2Loops();
const WaveShaperLoopSet* waveShaperAvx2Loops();

// The Taylor coefficients ln2^k / k! of 2^r for |r| <= 1/2 (degree 9: relative error below 1e-11),
// shared by every build so that all compute the same values. The polynomial is evaluated in Estrin's
// form, in the same order everywhere:
// ((c0 + c1 r) + (c2 + c3 r) r^2) + ((c4 + c5 r) + (c6 + c7 r) r^2) r^4 + (c8 + c9 r) r^8.
struct WaveShaperPowerCoefficients {
    static constexpr int count = 10;
    double c[count] = {};
    constexpr WaveShaperPowerCoefficients() {
        c[0] = 1.0;
        for (int k = 1; k < count; ++k) c[k] = c[k - 1] * 0.69314718055994530942 / k;
    }
};
inline constexpr WaveShaperPowerCoefficients waveShaperPower{};
// The exponent range the power is computed over; beyond it the float result is 0 or infinity anyway.
inline constexpr double waveShaperPowerLimit = 1000.0;

// The scalar reference of the semitone exponential the control steps use: 1.0594631f^p computed as
// 2^(p * log2Base) in double precision and rounded once to float (within 1 ulp of powf).
float waveShaperSemitonePower(float p, double log2Base);
