// The saturating numeric conversions live in the base layer (os/numeric.h) so that the platform
// layers can use them too; the synthesizer's code keeps including them from here.
#pragma once

#include "os/numeric.h"

#include <cstddef>
#include <initializer_list>

// Whether every one of count floats is finite, in one pass without a branch per value (an exponent of
// all ones marks infinity and NaN): the once-per-call test of a module's recursive state, or of a
// block it wrote, after which a state that has turned non-finite is cleared as a reset would.
inline bool allFinite(const float* v, size_t count) {
    uint32_t marks = 0;
    for (size_t i = 0; i < count; ++i) marks |= (std::bit_cast<uint32_t>(v[i]) & 0x7FFFFFFFu) + 0x00800000u;
    return (marks & 0x80000000u) == 0;
}
inline bool allFinite(std::initializer_list<float> values) {
    return allFinite(values.begin(), values.size());
}
