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
