// The program's maths functions: sin, cos, sinh, exp, exp2, log, log2 and pow, in float and double.
//
// Everything that reaches the sound computes its transcendental functions here instead of through the
// C runtime, so that every build of the module (Linux, Windows x64, Windows x86) and every processor
// computes the same bits: the C runtimes differ from each other (and glibc picks fused multiply-add
// variants on processors that have them). Each function is plain double arithmetic in a fixed order:
// no table, no call, no instruction-set choice; the build keeps floating-point contraction off, so no
// compiler fuses a multiply and an add here. The float functions compute in double and round once, so
// their results are the correctly rounded ones but in rare cases. The double ones are within a few units
// in the last place, but for pow: 2^(y log2 x) carries the rounding of y log2 x into the result, so its
// error grows with that product, within 3 (|y log2 x| + 1) units (a few for a semitone power, about 150
// where the result is near 2^+-50, some 3,000 at the ends of the double range). Exact operations (sqrt,
// fmod, floor, ...) stay std's: they are the same everywhere.
//
// Reductions: x = k * (pi / 2) + r for sin and cos, x = k + f for exp2, x = k ln 2 + r for exp; the
// polynomials are the Taylor series, long enough for the precision each function promises over its
// reduced range. Arguments whose reduction would lose precision (sin and cos beyond about 10^6) are
// first reduced with fmod by 2 pi, which is exact but whose 2 pi is rounded: such phases never reach the
// sound, but they still give the same value everywhere.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__i386__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

// Forced inline: a call with a constant base (pow(1.0594631f, pitch), the most common here) then folds
// the base's logarithm at compile time instead of computing it at every call.
#if defined(__GNUC__)
#define BRUME_MATHS_INLINE [[gnu::always_inline]] inline
#else
#define BRUME_MATHS_INLINE inline
#endif

namespace maths {

namespace detail {

// 1.5 * 2^52: x + shifter - shifter rounds x (|x| < 2^51) to the nearest integer, ties to even, and the
// low 32 bits of x + shifter hold that integer (two's complement), without any conversion to int.
constexpr double shifter = 0x1.8p52;

inline int32_t shiftedInteger(double shifted) {
    return static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted)));
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// |x|, the sign bit cleared. A 32-bit x86 build computed std::fabs of a double on the x87 unit (a store, a
// load onto the x87 stack, fabs, a store and a load back); the and with a mask stays in the vector
// registers and gives the same bits.
inline double magnitude(double x) {
#if defined(__i386__) && defined(__SSE2__)
    const __m128d signCleared = _mm_castsi128_pd(_mm_set_epi32(0, 0, 0x7FFFFFFF, -1));
    return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(x), signCleared));
#else
    return std::fabs(x);
#endif
}

// e^r for |r| <= 0.35 (ln 2 / 2), to double precision: Taylor series up to r^13.
inline double expReduced(double r) {
    // Estrin's scheme: pairs of terms first, so the chain of dependent operations is four steps long
    // instead of thirteen (these run at every control step).
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double a0 = 1.0 + r, a1 = 0.5 + r * 0x1.5555555555555p-3;
    const double a2 = 0x1.5555555555555p-5 + r * 0x1.1111111111111p-7;
    const double a3 = 0x1.6c16c16c16c17p-10 + r * 0x1.a01a01a01a01ap-13;
    const double a4 = 0x1.a01a01a01a01ap-16 + r * 0x1.71de3a556c734p-19;
    const double a5 = 0x1.27e4fb7789f5cp-22 + r * 0x1.ae64567f544e4p-26;
    const double a6 = 0x1.1eed8eff8d898p-29 + r * 0x1.6124613a86d09p-33; // 1/12!, 1/13!
    const double b0 = a0 + a1 * r2, b1 = a2 + a3 * r2, b2 = a4 + a5 * r2;
    return (b0 + b1 * r4) + (b2 + a6 * r4) * r8;
}

// p * 2^k for p near 1 and -1100 < k < 1100, rounding once (also into the subnormal range). Within the
// float's exponent range 2^k is built as a float, in one 32-bit word: 32-bit x86 would assemble the
// double's pattern from two words in memory and stall reading it back as one.
inline double scaleByPowerOfTwo(double p, int32_t k) {
    if (static_cast<uint32_t>(k + 126) <= 253u)
        return p * static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(k + 127) << 23));
    const auto power = [](int32_t e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); };
    if (k > 1000) return p * power(k - 1000) * 0x1p1000;
    if (k < -1000) return p * power(k + 1000) * 0x1p-1000;
    return p * power(k);
}

// x = k (pi / 2) + r with |r| <= pi / 4 (a little more at the ends of rounding), for |x| < 2^20: pi / 2
// in three parts, the first two short enough that k times them is exact.
struct QuarterTurns {
    double r;
    uint32_t k;
};

inline QuarterTurns reduceQuarterTurns(double x) {
    const double shifted = x * 0x1.45f306dc9c883p-1 + shifter; // x * 2 / pi
    const double k = shifted - shifter;
    const double r = ((x - k * 0x1.921fb54400000p+0) - k * 0x1.0b4611a600000p-34) - k * 0x1.3198a2e037073p-69;
    return {r, static_cast<uint32_t>(shiftedInteger(shifted))};
}

// |x| beyond which sin and cos reduce by 2 pi first.
constexpr double quarterTurnLimit = 0x1p20;

// sin r and cos r for |r| <= pi / 4 to double precision (Taylor series up to r^19 and r^20).
inline double sinReduced(double r) {
    const double s = r * r;
    double p = -0x1.2f49b46814157p-57; // -1/19!
    p = p * s + 0x1.952c77030ad4ap-49;
    p = p * s - 0x1.ae7f3e733b81fp-41;
    p = p * s + 0x1.6124613a86d09p-33;
    p = p * s - 0x1.ae64567f544e4p-26;
    p = p * s + 0x1.71de3a556c734p-19;
    p = p * s - 0x1.a01a01a01a01ap-13;
    p = p * s + 0x1.1111111111111p-7;
    p = p * s - 0x1.5555555555555p-3;
    return r + r * (p * s);
}

inline double cosReduced(double r) {
    const double s = r * r;
    double p = 0x1.e542ba4020225p-62; // 1/20!
    p = p * s - 0x1.6827863b97d97p-53;
    p = p * s + 0x1.ae7f3e733b81fp-45;
    p = p * s - 0x1.93974a8c07c9dp-37;
    p = p * s + 0x1.1eed8eff8d898p-29;
    p = p * s - 0x1.27e4fb7789f5cp-22;
    p = p * s + 0x1.a01a01a01a01ap-16;
    p = p * s - 0x1.6c16c16c16c17p-10;
    p = p * s + 0x1.5555555555555p-5;
    p = p * s - 0.5;
    return 1.0 + p * s;
}

// The constants of the float sine and cosine below: their reduction by pi / 2 in two parts and their
// series (1/3!, 1/5!, ... and 1/4!, 1/6!, ...). The chorus's vector loops compute the same operations
// lane by lane from these.
struct FloatSine {
    static constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
    static constexpr double halfPiHigh = 0x1.921fb54400000p+0, halfPiLow = 0x1.0b4611a626331p-34;
    static constexpr double s3 = 0x1.5555555555555p-3, s5 = 0x1.1111111111111p-7, s7 = 0x1.a01a01a01a01ap-13,
                            s9 = 0x1.71de3a556c734p-19, s11 = 0x1.ae64567f544e4p-26,
                            s13 = 0x1.6124613a86d09p-33;
    static constexpr double c4 = 0x1.5555555555555p-5, c6 = 0x1.6c16c16c16c17p-10, c8 = 0x1.a01a01a01a01ap-16,
                            c10 = 0x1.27e4fb7789f5cp-22, c12 = 0x1.1eed8eff8d898p-29,
                            c14 = 0x1.93974a8c07c9dp-37;
};

// The same to the precision a float result needs (relative error below 10^-13): up to r^13 and r^14.
inline double sinReducedShort(double r) {
    // Estrin's scheme in s = r^2 (the chorus takes two of these at every frame).
    using F = FloatSine;
    const double s = r * r, s2 = s * s, s4 = s2 * s2;
    const double a0 = 1.0 - s * F::s3;
    const double a1 = F::s5 - s * F::s7;
    const double a2 = F::s9 - s * F::s11;
    const double p = (a0 + a1 * s2) + (a2 + s * F::s13 * s2) * s4; // up to r^12 / 13!
    return r * p;                                                  // keeps -0
}

inline double cosReducedShort(double r) {
    using F = FloatSine;
    const double s = r * r, s2 = s * s, s4 = s2 * s2;
    const double a0 = 1.0 - s * 0.5;
    const double a1 = F::c4 - s * F::c6;
    const double a2 = F::c8 - s * F::c10;
    const double a3 = F::c12 - s * F::c14;
    return (a0 + a1 * s2) + (a2 + a3 * s2) * s4;
}

// sin x (quarter = 0) or cos x (quarter = 1) through the quarter-turn reduction.
template <bool shortSeries> inline double sinQuarter(double x, uint32_t quarter) {
    if (!shortSeries && x == 0.0 && quarter == 0u) return x; // keeps the sign of zero
    if (!(magnitude(x) < quarterTurnLimit)) {
        if (!std::isfinite(x)) return x - x; // NaN
        x = std::fmod(x, 0x1.921fb54442d18p+2);
    }
    QuarterTurns q;
    if (shortSeries) {
        // A float's reduction needs pi / 2 in two parts only (the second's error, k 2^-87, is far below
        // what a float result can show).
        const double shifted = x * FloatSine::twoOverPi + shifter;
        const double k = shifted - shifter;
        q = {(x - k * FloatSine::halfPiHigh) - k * FloatSine::halfPiLow,
             static_cast<uint32_t>(shiftedInteger(shifted))};
    } else {
        q = reduceQuarterTurns(x);
    }
    const uint32_t k = q.k + quarter;
    double v;
    if (shortSeries)
        v = (k & 1u) ? cosReducedShort(q.r) : sinReducedShort(q.r);
    else
        v = (k & 1u) ? cosReduced(q.r) : sinReduced(q.r);
    return (k & 2u) ? -v : v;
}

} // namespace detail

// 2^x.
BRUME_MATHS_INLINE double exp2(double x) {
    if (!(x < 1024.0)) return x != x ? x : detail::infinity;
    if (!(x > -1080.0)) return 0.0;
    const double shifted = x + detail::shifter;
    const double k = shifted - detail::shifter;
    const double r = (x - k) * 0x1.62e42fefa39efp-1; // exact difference, times ln 2
    return detail::scaleByPowerOfTwo(detail::expReduced(r), detail::shiftedInteger(shifted));
}

// e^x.
inline double exp(double x) {
    if (!(x < 710.0)) return x != x ? x : detail::infinity;
    if (!(x > -750.0)) return 0.0;
    const double shifted = x * 0x1.71547652b82fep+0 + detail::shifter; // x / ln 2
    const double k = shifted - detail::shifter;
    const double r = (x - k * 0x1.62e42ff000000p-1) - k * -0x1.718432a1b0e26p-35; // ln 2 in two parts
    return detail::scaleByPowerOfTwo(detail::expReduced(r), detail::shiftedInteger(shifted));
}

// ln x: x = m 2^e with sqrt(1/2) <= m < sqrt(2), ln m = 2 atanh((m - 1) / (m + 1)) by its series.
BRUME_MATHS_INLINE double log(double x) {
    if (!(x > 0.0)) return x == 0.0 ? -detail::infinity : (x - x) / 0.0; // zero, negative or NaN
    if (x == detail::infinity) return x;
    int32_t e = 0;
    if (x < 0x1p-1022) { // subnormal
        x *= 0x1p54;
        e = -54;
    }
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    e += static_cast<int32_t>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > 0x1.6a09e667f3bcdp+0) {
        m *= 0.5;
        e += 1;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    // p = 1/3 + z/5 + ... + z^9/21, in Estrin's scheme.
    const double a0 = 0x1.5555555555555p-2 + z * 0x1.999999999999ap-3; // 1/3, 1/5
    const double a1 = 0x1.2492492492492p-3 + z * 0x1.c71c71c71c71cp-4; // 1/7, 1/9
    const double a2 = 0x1.745d1745d1746p-4 + z * 0x1.3b13b13b13b14p-4; // 1/11, 1/13
    const double a3 = 0x1.1111111111111p-4 + z * 0x1.e1e1e1e1e1e1ep-5; // 1/15, 1/17
    const double a4 = 0x1.af286bca1af28p-5 + z * 0x1.8618618618618p-5; // 1/19, 1/21
    const double p = ((a0 + a1 * z2) + (a2 + a3 * z2) * z4) + a4 * z8;
    const double lnm = 2.0 * s + 2.0 * s * (p * z);
    const double k = static_cast<double>(e);
    return k * 0x1.62e42ff000000p-1 + (lnm + k * -0x1.718432a1b0e26p-35);
}

// log2 x.
BRUME_MATHS_INLINE double log2(double x) {
    if (!(x > 0.0) || x == detail::infinity) return maths::log(x);
    // Powers of two are exact: the exponent of x (of x 2^54 for a subnormal, less 54) when the mantissa
    // is 1. The logarithm of any other x is taken of x itself, which log scales on its own.
    const bool subnormal = x < 0x1p-1022;
    const uint64_t bits = std::bit_cast<uint64_t>(subnormal ? x * 0x1p54 : x);
    if ((bits & 0x000fffffffffffffull) == 0u)
        return static_cast<double>(static_cast<int32_t>(bits >> 52) - 1023 - (subnormal ? 54 : 0));
    return maths::log(x) * 0x1.71547652b82fep+0;
}

// x^y. For x > 0 it is 2^(y log2 x) (exact powers of two keep the precision of exp2; any other base
// gives up to 3 (|y log2 x| + 1) units in the last place, see above); for x <= 0 and the special values
// it follows the C library's rules.
BRUME_MATHS_INLINE double pow(double x, double y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (x != x || y != y) return x + y;
    if (x == -1.0 && std::isinf(y)) return 1.0;
    if (x > 0.0) {
        if (x == detail::infinity) return y > 0.0 ? x : 0.0;
        return maths::exp2(y * maths::log2(x));
    }
    const bool integer = std::floor(y) == y;
    const bool odd = integer && detail::magnitude(y) < 0x1p53 && std::fmod(y, 2.0) != 0.0;
    if (x == 0.0) {
        if (y > 0.0) return odd ? x : 0.0;
        return odd ? 1.0 / x : detail::infinity;
    }
    if (-x == detail::infinity) { // any y: -0 or -inf for an odd integer, +0 or +inf otherwise
        const double magnitude = y > 0.0 ? detail::infinity : 0.0;
        return odd ? -magnitude : magnitude;
    }
    if (!integer) return (x - x) / 0.0; // NaN
    const double magnitude = maths::exp2(y * maths::log2(-x));
    return odd ? -magnitude : magnitude;
}

inline double sin(double x) {
    return detail::sinQuarter<false>(x, 0u);
}

inline double cos(double x) {
    return detail::sinQuarter<false>(x, 1u);
}

// sinh x: its Taylor series below 1 in magnitude (e^x - e^-x cancels there), from exp above.
inline double sinh(double x) {
    const double a = detail::magnitude(x);
    if (a < 1.0) {
        const double z = x * x;
        double p = 0x1.2f49b46814157p-57; // 1/19!
        p = p * z + 0x1.952c77030ad4ap-49;
        p = p * z + 0x1.ae7f3e733b81fp-41;
        p = p * z + 0x1.6124613a86d09p-33;
        p = p * z + 0x1.ae64567f544e4p-26;
        p = p * z + 0x1.71de3a556c734p-19;
        p = p * z + 0x1.a01a01a01a01ap-13;
        p = p * z + 0x1.1111111111111p-7;
        p = p * z + 0x1.5555555555555p-3;
        return x + x * (p * z);
    }
    if (a != a) return x;
    double h;
    if (a < 709.0) {
        const double e = maths::exp(a);
        h = 0.5 * (e - 1.0 / e);
    } else { // e^a would overflow before sinh does: (e^(a/2) / 2) e^(a/2)
        const double e = maths::exp(0.5 * a);
        h = (0.5 * e) * e;
    }
    return x < 0.0 ? -h : h;
}

// The float functions: the double ones on the exact double of the argument, rounded once.
inline float exp2(float x) {
    return static_cast<float>(maths::exp2(static_cast<double>(x)));
}
inline float exp(float x) {
    return static_cast<float>(maths::exp(static_cast<double>(x)));
}
inline float log(float x) {
    return static_cast<float>(maths::log(static_cast<double>(x)));
}
inline float log2(float x) {
    return static_cast<float>(maths::log2(static_cast<double>(x)));
}
BRUME_MATHS_INLINE float pow(float x, float y) {
    return static_cast<float>(maths::pow(static_cast<double>(x), static_cast<double>(y)));
}
inline float sinh(float x) {
    return static_cast<float>(maths::sinh(static_cast<double>(x)));
}
// sin and cos of a float, with the shorter series (these run once a sample in the chorus).
inline float sin(float x) {
    return static_cast<float>(detail::sinQuarter<true>(static_cast<double>(x), 0u));
}
inline float cos(float x) {
    return static_cast<float>(detail::sinQuarter<true>(static_cast<double>(x), 1u));
}

} // namespace maths
