// The saturating numeric conversions live in the base layer (os/numeric.h) so that the platform
// layers can use them too; the synthesizer's code keeps including them from here.
#pragma once

#include "os/numeric.h"

#include <cstddef>
#include <initializer_list>

// Whether every one of count floats is finite, by their sum: a NaN or an infinity among them makes it
// non-finite (and so would finite values near the float limit, which no working state reaches). One
// addition per value, in four chains: the once-per-call test of a module's recursive state, or of a
// block it wrote, after which a state that has turned non-finite is cleared as a reset would.
inline bool allFinite(const float* v, size_t count) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (size_t k = 0; k < 4; ++k) sum[k] += v[i + k];
    for (; i < count; ++i) sum[0] += v[i];
    return std::isfinite((sum[0] + sum[1]) + (sum[2] + sum[3]));
}
inline bool allFinite(std::initializer_list<float> values) {
    return allFinite(values.begin(), values.size());
}
