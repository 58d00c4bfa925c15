// The global effects' loops with AVX2 lanes. This file alone is compiled for AVX2 (through the target
// pragma below, so the rest of the program stays at the target's baseline); its loops run only when the
// processor reports AVX2 (os::simdPath). Every function defined here has internal linkage, and only
// headers with nothing to instantiate come after the pragma, so no AVX2 code can stand in for a
// baseline function elsewhere. The target has no fused multiply-add, so every product is rounded on
// its own, as in the baseline.
#include <cstdint>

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

const Reverb::Loop avx2Reverb = &reverbLanesLoop<LanesAvx2>;

} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

Reverb::Loop reverbAvx2Loop() {
    return os::simdPathAvailable(os::SimdPath::avx2) ? avx2Reverb : nullptr;
}

#else

Reverb::Loop reverbAvx2Loop() {
    return nullptr;
}

#endif
