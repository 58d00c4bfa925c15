// The global effects' loops with SSE2 lanes: built wherever SSE2 is part of the target's baseline
// (x86-64, 32-bit x86 built for SSE2).
#include <cstdint>

#include "engine/effects/effect_loops.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>

namespace {
#include "engine/effects/reverb_lanes.h"

// Eight lanes as two registers: lines 0-3 and lines 4-7.
struct LanesSse2 {
    struct T {
        __m128 lo, hi;
    };
    struct Offsets {
        uint32_t k[Reverb::lineCount];
    };
    static T set(float x) { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
    static T loadu(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
    static void storeu(float* p, T a) {
        _mm_storeu_ps(p, a.lo);
        _mm_storeu_ps(p + 4, a.hi);
    }
    static T add(T a, T b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
    static T sub(T a, T b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
    static T mul(T a, T b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }

    // Strides 1 and 2 inside a register: the upper lane of each pair takes a + (-b), which is a - b
    // exactly (a sign flip is exact, and IEEE subtraction is the addition of the negated operand).
    static __m128 stride1(__m128 x) {
        const __m128 flip = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
        const __m128 a = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 b = _mm_xor_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 1, 1)), flip);
        return _mm_add_ps(a, b);
    }
    static __m128 stride2(__m128 x) {
        const __m128 flip = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
        const __m128 a = _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 1, 0));
        const __m128 b = _mm_xor_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 2, 3, 2)), flip);
        return _mm_add_ps(a, b);
    }
    static T butterflies(T x) {
        const __m128 lo = stride2(stride1(x.lo)), hi = stride2(stride1(x.hi));
        return {_mm_add_ps(lo, hi), _mm_sub_ps(lo, hi)};
    }

    static Offsets offsets(const int32_t* o) {
        Offsets r;
        for (int k = 0; k < Reverb::lineCount; ++k) r.k[k] = static_cast<uint32_t>(o[k]);
        return r;
    }
    static T readLines(const float (*lines)[Reverb::lineCount], uint32_t n, const Offsets& o, float x5) {
        constexpr uint32_t m = reverb_layout::lineMask;
        return {_mm_setr_ps(lines[(n - o.k[0]) & m][0], lines[(n - o.k[1]) & m][1],
                            lines[(n - o.k[2]) & m][2], lines[(n - o.k[3]) & m][3]),
                _mm_setr_ps(lines[(n - o.k[4]) & m][4], x5, lines[(n - o.k[6]) & m][6],
                            lines[(n - o.k[7]) & m][7])};
    }
    static T readRing(const float* ring, uint32_t P) {
        constexpr uint32_t m = reverb_layout::ringMask;
        const uint32_t* t = reverb_layout::injectionTaps;
        return {_mm_setr_ps(ring[(P + t[0]) & m], ring[(P + t[1]) & m], ring[(P + t[2]) & m],
                            ring[(P + t[3]) & m]),
                _mm_setr_ps(ring[(P + t[4]) & m], ring[(P + t[5]) & m], ring[(P + t[6]) & m],
                            ring[(P + t[7]) & m])};
    }
    static void output(float* frame, float L, float R, float dry, float wet, T lp) {
        frame[0] = dry * L + wet * _mm_cvtss_f32(lp.hi);
        frame[1] = dry * R + wet * _mm_cvtss_f32(_mm_shuffle_ps(lp.hi, lp.hi, _MM_SHUFFLE(1, 1, 1, 1)));
    }
};

} // namespace

Reverb::Loop reverbSse2Loop() {
    return &reverbLanesLoop<LanesSse2>;
}

#else

Reverb::Loop reverbSse2Loop() {
    return nullptr;
}

#endif
