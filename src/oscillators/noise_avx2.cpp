// The Noise kind's loop with eight AVX2 lanes. This file alone is compiled for AVX2 (through the target
// pragma below, so the rest of the program stays at the target's baseline); its functions are called
// only when the processor reports AVX2 (os::simdPath). Every function defined here has internal
// linkage, and only headers with nothing to instantiate come after the pragma, so no AVX2 code can stand
// in for a baseline function elsewhere.
#include <cstdint>

#include "os/random.h"
#include "os/simd.h"
#include "oscillators/noise_loops.h"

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
#include "oscillators/noise_simd.h"

struct NoiseAvx2 {
    static constexpr int W = 8;
    using Exit = os::WideVectorExit;
    using F = __m256;
    using I = __m256i;
    static F loadu(const float* p) { return _mm256_loadu_ps(p); }
    static void storeu(float* p, F x) { _mm256_storeu_ps(p, x); }
    static F set(float x) { return _mm256_set1_ps(x); }
    static F pairs(float a, float b) { return _mm256_setr_ps(a, b, a, b, a, b, a, b); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    // Lanes 0 0 1 1 2 2 3 3 and 4 4 5 5 6 6 7 7.
    static F pairLow(F x) { return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)); }
    static F pairHigh(F x) { return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)); }
    static I iloadu(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static I iset(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    static I iadd(I a, I b) { return _mm256_add_epi32(a, b); }
    static I iand(I a, I b) { return _mm256_and_si256(a, b); }
    static I imul(I a, I b) { return _mm256_mullo_epi32(a, b); }
    template <int k> static I shiftRight(I x) { return _mm256_srli_epi32(x, k); }
    static F cvt(I x) { return _mm256_cvtepi32_ps(x); }
};

constexpr NoiseLoopSet avx2Loops = simdNoiseLoops<NoiseAvx2, NoiseSse>();
} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const NoiseLoopSet* noiseAvx2Loops() {
    return os::simdPathAvailable(os::SimdPath::avx2) ? &avx2Loops : nullptr;
}

#else

const NoiseLoopSet* noiseAvx2Loops() {
    return nullptr;
}

#endif
