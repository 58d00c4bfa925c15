// Small helpers shared by the global effects.
#pragma once

#include <cmath>

#include "core/maths.h"

namespace fx {

constexpr float twoPi = 6.28318530717958647692f;

// A recursive state whose magnitude is at most 1e-15 restarts from exactly 0, so that a decaying
// state never lingers in the slow denormal range.
inline void flush(float& state) {
    if (std::fabs(state) <= 1e-15f) state = 0.0f;
}
inline void flush(double& state) {
    if (std::fabs(state) <= 1e-15) state = 0.0;
}

// The one-pole coefficient of a cutoff in Hz: 1 - exp(-2*pi*F / rate), limited to 0.0001..0.9999.
inline float onePole(float hz, float sampleRate) {
    const float k = 1.0f - maths::exp(-twoPi * hz / sampleRate);
    if (!(k >= 0.0001f)) return 0.0001f; // NaN included
    return k > 0.9999f ? 0.9999f : k;
}

} // namespace fx
