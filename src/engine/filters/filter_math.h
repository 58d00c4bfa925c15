// Small arithmetic shared by the filter kernels.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/maths.h"

namespace filter_math {

// The row offsets inside a slot's five modulation rows.
constexpr int rowFreq = 0;
constexpr int rowRes = 16;
constexpr int rowMix = 32;
constexpr int rowGain = 48;
constexpr int rowPan = 64;

constexpr int stepFrames = 32;
constexpr float flushLimit = 1e-15f;

// x limited to a..b without a branch: (|x - a| + a + b - |x - b|) / 2.
inline float clampBranchFree(float x, float a, float b) {
    return (std::fabs(x - a) + a + b - std::fabs(x - b)) * 0.5f;
}

// The larger of a and b without a branch: (|a - b| + a + b) / 2.
inline float maxBranchFree(float a, float b) {
    return (std::fabs(a - b) + a + b) * 0.5f;
}

// The lowest frequency of the Std and EQ designs, as a share of the sample rate. Below ω ≈ 2.44e-4 rad
// the single-precision cos ω rounds to 1, and the band-pass, high-pass and shelf designs put a pole on or
// outside the unit circle. 4.25e-5 (ω ≈ 2.67e-4) lies just below what 48 kHz reaches at their -24
// semitone floor, so at 44.1 and 48 kHz that floor alone still decides.
constexpr float lowestBiquadFrequencyRatio = 4.25e-5f;
constexpr float biquadSemitoneFloor = -24.0f;

// The Std and EQ designs' lowest pitch at a sample rate: the semitone floor, raised at high rates to the
// pitch of lowestBiquadFrequencyRatio × the rate.
inline float biquadPitchFloorAt(float sampleRate) {
    const double lowest =
        12.0 * maths::log2(static_cast<double>(lowestBiquadFrequencyRatio) * sampleRate / 8.175799);
    return lowest > biquadSemitoneFloor ? static_cast<float>(lowest) : biquadSemitoneFloor;
}

// Frequency in Hz of a pitch in semitones above MIDI note 0.
inline float pitchToFrequency(float pitch) {
    return 8.175799f * maths::pow(1.0594631f, pitch);
}

// A recursive state that has decayed to nothing becomes 0, so it never runs on denormals.
inline void flush(float& v) {
    if (std::fabs(v) <= flushLimit) v = 0.0f;
}

// The control step of frame `begin` within a segment; rows hold 16 values.
inline int stepIndex(int begin) {
    return std::min(begin / stepFrames, 15);
}

} // namespace filter_math
