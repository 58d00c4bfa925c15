// A left/right pair of floats that the filter kernels process as one value, so both channels of an
// interleaved stereo frame run through the same arithmetic at once.
//
// Where SSE2 is part of the target (x86-64, 32-bit x86 built for SSE2) a pair is the low half of a
// vector register whose upper half mirrors it (so the spare lanes never hold other values, such as
// denormals, than the two that count); elsewhere it is two plain floats. Both forms give the same
// results: every operation is one IEEE single-precision operation per lane.
#pragma once

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define BRUME_FILTER_SSE2 1
#include <emmintrin.h>
#else
#define BRUME_FILTER_SSE2 0
#endif

namespace filter_math {

#if BRUME_FILTER_SSE2

struct StereoPair {
    __m128 v;

    StereoPair() : v(_mm_setzero_ps()) {}
    explicit StereoPair(__m128 x) : v(x) {}
    StereoPair(float both) : v(_mm_set1_ps(both)) {}
    StereoPair(float left, float right) : v(_mm_setr_ps(left, right, left, right)) {}

    // The frame at p (left, right).
    static StereoPair load(const float* p) {
        const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
        return StereoPair(_mm_movelh_ps(low, low));
    }
    void store(float* p) const { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }
    float left() const { return _mm_cvtss_f32(v); }
    float right() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
    // The mean of both lanes, in both lanes.
    StereoPair mean() const {
        const __m128 swapped = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
        return StereoPair(_mm_mul_ps(_mm_add_ps(v, swapped), _mm_set1_ps(0.5f)));
    }
};

inline StereoPair operator+(StereoPair a, StereoPair b) {
    return StereoPair(_mm_add_ps(a.v, b.v));
}
inline StereoPair operator-(StereoPair a, StereoPair b) {
    return StereoPair(_mm_sub_ps(a.v, b.v));
}
inline StereoPair operator*(StereoPair a, StereoPair b) {
    return StereoPair(_mm_mul_ps(a.v, b.v));
}
inline StereoPair operator/(StereoPair a, StereoPair b) {
    return StereoPair(_mm_div_ps(a.v, b.v));
}
inline StereoPair abs(StereoPair a) {
    return StereoPair(_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))));
}

#else

struct StereoPair {
    float l = 0.0f, r = 0.0f;

    StereoPair() = default;
    StereoPair(float both) : l(both), r(both) {}
    StereoPair(float left, float right) : l(left), r(right) {}

    static StereoPair load(const float* p) { return StereoPair(p[0], p[1]); }
    void store(float* p) const {
        p[0] = l;
        p[1] = r;
    }
    float left() const { return l; }
    float right() const { return r; }
    StereoPair mean() const {
        const float m = (l + r) * 0.5f;
        return StereoPair(m, m);
    }
};

inline StereoPair operator+(StereoPair a, StereoPair b) {
    return {a.l + b.l, a.r + b.r};
}
inline StereoPair operator-(StereoPair a, StereoPair b) {
    return {a.l - b.l, a.r - b.r};
}
inline StereoPair operator*(StereoPair a, StereoPair b) {
    return {a.l * b.l, a.r * b.r};
}
inline StereoPair operator/(StereoPair a, StereoPair b) {
    return {a.l / b.l, a.r / b.r};
}
inline StereoPair abs(StereoPair a) {
    return {std::fabs(a.l), std::fabs(a.r)};
}

#endif

inline StereoPair& operator+=(StereoPair& a, StereoPair b) {
    return a = a + b;
}
inline StereoPair& operator-=(StereoPair& a, StereoPair b) {
    return a = a - b;
}

// Four-point third-order Lagrange interpolation between y0 (x = 0) and y1 (x = 1).
// (Halving is exact as a product; the thirds and sixths are products with their reciprocals.)
inline StereoPair lagrange(StereoPair ym1, StereoPair y0, StereoPair y1, StereoPair y2, StereoPair x) {
    const StereoPair half(0.5f), third(1.0f / 3.0f), sixth(1.0f / 6.0f);
    const StereoPair c3 = (y0 - y1) * half + (y2 - ym1) * sixth;
    const StereoPair c2 = (ym1 + y1) * half - y0;
    const StereoPair c1 = y1 - ym1 * third - y0 * half - y2 * sixth;
    return ((c3 * x + c2) * x + c1) * x + y0;
}

} // namespace filter_math
