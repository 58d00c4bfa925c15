// The global effects' loops with AVX2 lanes. This file alone is compiled for AVX2 (through the target
// pragma below, so the rest of the program stays at the target's baseline); its loops run only when the
// processor reports AVX2 (os::simdPath). Every function defined here has internal linkage, and only
// headers with nothing to instantiate come after the pragma, so no AVX2 code can stand in for a
// baseline function elsewhere. The target has no fused multiply-add, so every product is rounded on
// its own, as in the baseline.
#include <cstdint>

#include "core/maths.h"
#include "engine/effects/effect_loops.h"
#include "os/simd.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// clang takes the target through an attribute applied to every function that follows; g++ through
// its target pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {
#include "engine/effects/reverb_lanes.h"

// The eight lanes in one register, line k in lane k.
struct LanesAvx2 {
    using T = __m256;
    struct Offsets {
        __m256i k;
    };
    static T set(float x) { return _mm256_set1_ps(x); }
    static T loadu(const float* p) { return _mm256_loadu_ps(p); }
    static void storeu(float* p, T a) { _mm256_storeu_ps(p, a); }
    static T add(T a, T b) { return _mm256_add_ps(a, b); }
    static T sub(T a, T b) { return _mm256_sub_ps(a, b); }
    static T mul(T a, T b) { return _mm256_mul_ps(a, b); }

    // One stage: lane k and its partner k ^ h; the lower takes x + partner, the upper partner - x.
    template <int Blend> static T stage(T x, T partner) {
        return _mm256_blend_ps(_mm256_add_ps(x, partner), _mm256_sub_ps(partner, x), Blend);
    }
    static T butterflies(T x) {
        x = stage<0xAA>(x, _mm256_permute_ps(x, _MM_SHUFFLE(2, 3, 0, 1)));
        x = stage<0xCC>(x, _mm256_permute_ps(x, _MM_SHUFFLE(1, 0, 3, 2)));
        return stage<0xF0>(x, _mm256_permute2f128_ps(x, x, 1));
    }

    static Offsets offsets(const int32_t* o) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(o))};
    }
    static T readLines(const float (*lines)[Reverb::lineCount], uint32_t n, const Offsets& o, float x5) {
        const __m256i slot = _mm256_and_si256(_mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(n)), o.k),
                                              _mm256_set1_epi32(static_cast<int>(reverb_layout::lineMask)));
        const __m256i index =
            _mm256_add_epi32(_mm256_slli_epi32(slot, 3), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const T g = _mm256_i32gather_ps(&lines[0][0], index, 4);
        return _mm256_blend_ps(g, _mm256_set1_ps(x5), 0x20);
    }
    static T readRing(const float* ring, uint32_t P) {
        const uint32_t* t = reverb_layout::injectionTaps;
        const __m256i taps = _mm256_setr_epi32(
            static_cast<int>(t[0]), static_cast<int>(t[1]), static_cast<int>(t[2]), static_cast<int>(t[3]),
            static_cast<int>(t[4]), static_cast<int>(t[5]), static_cast<int>(t[6]), static_cast<int>(t[7]));
        const __m256i index = _mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(P)), taps),
                                               _mm256_set1_epi32(static_cast<int>(reverb_layout::ringMask)));
        return _mm256_i32gather_ps(ring, index, 4);
    }
    static void output(float* frame, float L, float R, float dry, float wet, T lp) {
        const __m128 hi = _mm256_extractf128_ps(lp, 1);
        frame[0] = dry * L + wet * _mm_cvtss_f32(hi);
        frame[1] = dry * R + wet * _mm_cvtss_f32(_mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 1, 1, 1)));
    }
};

void avx2Reverb(Reverb& reverb, const ReverbRun& run, float* stereo, int frames) {
    const os::WideVectorExit wideExit;
    reverbLanesLoop<LanesAvx2>(reverb, run, stereo, frames);
}

// The float sine's pieces in double lanes: a - s b, and Estrin's (a0 + a1 s2) + (a2 + a3) s4.
__m256d lessProduct(double a, __m256d s, double b) {
    return _mm256_sub_pd(_mm256_set1_pd(a), _mm256_mul_pd(s, _mm256_set1_pd(b)));
}
__m256d estrin(__m256d a0, __m256d a1, __m256d a2, __m256d a3, __m256d s2, __m256d s4) {
    return _mm256_add_pd(_mm256_add_pd(a0, _mm256_mul_pd(a1, s2)), _mm256_mul_pd(_mm256_add_pd(a2, a3), s4));
}

// maths::sin of four floats in double lanes: the float sine's quarter-turn reduction and both of its
// series (maths::detail::sinReducedShort and cosReducedShort), the quarter's series chosen and its sign
// set per lane. Every lane runs the scalar function's operations in its order, so the bits are its bits.
__m256d sineLanes(__m256d x) {
    using F = maths::detail::FloatSine;
    const __m256d shifter = _mm256_set1_pd(maths::detail::shifter);
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(F::twoOverPi)), shifter);
    const __m256d k = _mm256_sub_pd(shifted, shifter);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k, _mm256_set1_pd(F::halfPiHigh))),
                                    _mm256_mul_pd(k, _mm256_set1_pd(F::halfPiLow)));
    const __m256d s = _mm256_mul_pd(r, r), s2 = _mm256_mul_pd(s, s), s4 = _mm256_mul_pd(s2, s2);
    const __m256d sine = _mm256_mul_pd(
        r, estrin(lessProduct(1.0, s, F::s3), lessProduct(F::s5, s, F::s7), lessProduct(F::s9, s, F::s11),
                  _mm256_mul_pd(_mm256_mul_pd(s, _mm256_set1_pd(F::s13)), s2), s2, s4));
    const __m256d cosine =
        estrin(lessProduct(1.0, s, 0.5), lessProduct(F::c4, s, F::c6), lessProduct(F::c8, s, F::c10),
               _mm256_mul_pd(lessProduct(F::c12, s, F::c14), s2), s2, s4);
    // The quarter k in the low bits of each lane of shifted: bit 0 picks the cosine, bit 1 the sign.
    const __m256i quarter = _mm256_castpd_si256(shifted);
    const __m256i odd =
        _mm256_sub_epi64(_mm256_setzero_si256(), _mm256_and_si256(quarter, _mm256_set1_epi64x(1)));
    const __m256i sign = _mm256_slli_epi64(_mm256_and_si256(quarter, _mm256_set1_epi64x(2)), 62);
    return _mm256_xor_pd(_mm256_blendv_pd(sine, cosine, _mm256_castsi256_pd(odd)), _mm256_castsi256_pd(sign));
}

// Four values at a time while they lie inside the quarter-turn reduction's range (the scalar function
// reduces others by 2 pi first, and gives NaN for one that is not finite): the chorus's phases always do.
int chorusSines(const float* x, float* out, int count) {
    const os::WideVectorExit wideExit;
    const __m128 limit = _mm_set1_ps(static_cast<float>(maths::detail::quarterTurnLimit));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        if (_mm_movemask_ps(_mm_cmpnlt_ps(_mm_and_ps(v, magnitude), limit))) break; // NaN included
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(sineLanes(_mm256_cvtps_pd(v))));
    }
    return i;
}

} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

Reverb::Loop reverbAvx2Loop() {
    return os::simdPathAvailable(os::SimdPath::avx2) ? &avx2Reverb : nullptr;
}

Chorus::Sines chorusSinesAvx2() {
    return os::simdPathAvailable(os::SimdPath::avx2) ? &chorusSines : nullptr;
}

#else

Reverb::Loop reverbAvx2Loop() {
    return nullptr;
}

Chorus::Sines chorusSinesAvx2() {
    return nullptr;
}

#endif
