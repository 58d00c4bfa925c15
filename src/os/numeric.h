// Numeric conversion helpers shared by the whole program, from the platform layers up.
//
// Every conversion of a computed float or double to an integer goes through one of these: they
// saturate instead of invoking undefined behaviour (NaN gives 0, values beyond the 32-bit range give
// INT32_MIN or INT32_MAX). The three rounding rules of the program are kept apart on purpose, since
// they differ at halves and for negative values:
//   roundHalfAway  nearest integer, halves away from zero        (-2.5 -> -3,  2.5 -> 3)
//   roundHalfUp    floor(x + 0.5), halves towards +infinity      (-2.5 -> -2,  2.5 -> 3)
//   truncHalfUp    (int)(x + 0.5), truncation after adding 0.5    (-2.5 -> -2, -2.6 -> -2, 2.5 -> 3)
//   saturateToInt  plain truncation towards zero                  (-2.5 -> -2,  2.5 -> 2)
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// Truncates towards zero; NaN gives 0, values beyond the int32 range saturate.
inline int32_t saturateToInt(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483648.0) return INT32_MAX;
    if (x <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Nearest integer with halves away from zero: x + 0.5 truncated for positive x, x - 0.5 otherwise.
inline int32_t roundHalfAway(double x) {
    return x > 0.0 ? saturateToInt(x + 0.5) : saturateToInt(x - 0.5);
}

// Nearest integer with halves upwards: floor(x + 0.5).
inline int32_t roundHalfUp(double x) {
    return saturateToInt(std::floor(x + 0.5));
}

// The cast (int)(x + 0.5): truncation towards zero after adding a half.
inline int32_t truncHalfUp(double x) {
    return saturateToInt(x + 0.5);
}

// x truncated towards zero, clamped to the int64 range (below 2^63, at -2^63), then taken modulo 2^32;
// NaN gives 0. The phase words of the oscillators and modulators wrap by themselves, and a phase or an
// increment computed in floating point becomes one this way. Within +-2^32 it goes through 32-bit
// conversions with the same result: 32-bit x86 converts to and from 64-bit integers only through the
// x87 unit, switching its rounding mode twice each time.
inline uint32_t wrapToUint32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<uint32_t>(static_cast<int32_t>(x));
    // Above 2^31 less 2^31 (an exact difference), converted, and 2^31 added back modulo 2^32.
    if (x >= 2147483648.0 && x < 4294967296.0)
        return static_cast<uint32_t>(static_cast<int32_t>(x - 2147483648.0)) + 0x80000000u;
    if (!(x == x)) return 0;
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (x >= limit) return 0xFFFFFFFFu;
    if (x <= -limit) return 0u;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

// floor(x + 0.5) kept as a float, without any integer conversion: inside the int32 range the
// rounded value, outside it x + 0.5 itself (such floats are whole numbers anyway). NaN and the
// infinities pass through unchanged.
inline float roundHalfUpFloat(float x) {
    const double t = static_cast<double>(x) + 0.5;
    if (t > -2147483648.0 && t < 2147483648.0) return static_cast<float>(std::floor(t));
    return static_cast<float>(t);
}

// Limits a normalised value to 0..1: a result above 0 is capped at 1, anything else (zero,
// negative or NaN) gives 0.
inline float limitNormalized(float x) {
    if (x > 0.0f) return x < 1.0f ? x : 1.0f;
    return 0.0f;
}

// The bit pattern of a float and back (the stored form of continuous values).
inline uint32_t floatToBits(float f) {
    return std::bit_cast<uint32_t>(f);
}
inline float bitsToFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}
