// Conversions of computed values into phase accumulators and step counts.
//
// The modulators keep their phases in unsigned 32-bit words that wrap by themselves. A phase, an
// increment or a speed-scaled increment computed in floating point is turned into such a word by
// truncation and reduction modulo 2^32; these helpers make that conversion defined for every input:
// NaN gives 0, and a value is clamped to the int64 range (below 2^63) before it is reduced.
#pragma once

#include <cstdint>

// x truncated towards zero, clamped below 2^63 (and at -2^63), then taken modulo 2^32; NaN gives 0.
inline uint32_t wrapToUint32(double x) {
    if (!(x == x)) return 0;
    constexpr double limit = 9223372036854775808.0; // 2^63
    int64_t whole;
    if (x >= limit)
        whole = INT64_MAX;
    else if (x <= -limit)
        whole = INT64_MIN;
    else
        whole = static_cast<int64_t>(x);
    return static_cast<uint32_t>(static_cast<uint64_t>(whole));
}
