/*
 * Clears long float runs with aligned vector stores: scalar stores bring the pointer to the store
 * width's boundary, an unrolled loop clears 16 or 32 floats a pass, and scalar stores finish the
 * tail; AVX stores are chosen only on the avx2 path.
 */
#include "os/zero_fill.h"

#include <cstdint>

#if BRUME_OWN_ZERO_FILL
#include <immintrin.h>

#include "os/simd.h"

namespace os {

namespace {

// Single floats up to a boundary of align bytes; answers the floats cleared.
size_t zeroUpTo(float* p, size_t count, uintptr_t align) {
    size_t done = 0;
    while (done < count && reinterpret_cast<uintptr_t>(p + done) % align != 0) p[done++] = 0.0f;
    return done;
}

// GCC would turn the loops back into calls of memset.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void zeroSse2(float* p, size_t count) {
    // For example, with p at an address ending in 0x8 and a count of 100, the head is 2 floats,
    // leaving 98: 6 passes clear 96 and the tail clears 2.
    const size_t head = zeroUpTo(p, count, 16);
    p += head;
    count -= head;
    const __m128 zero = _mm_setzero_ps();
    for (; count >= 16; count -= 16, p += 16) {
        _mm_store_ps(p, zero);
        _mm_store_ps(p + 4, zero);
        _mm_store_ps(p + 8, zero);
        _mm_store_ps(p + 12, zero);
    }
    for (; count > 0; --count) *p++ = 0.0f;
}

__attribute__((target("avx"), optimize("no-tree-loop-distribute-patterns"))) void zeroAvx(float* p,
                                                                                          size_t count) {
    // Constructed first and destroyed on return, so the restore runs after the last 256-bit store.
    const WideVectorExit exit;
    const size_t head = zeroUpTo(p, count, 32);
    p += head;
    count -= head;
    const __m256 zero = _mm256_setzero_ps();
    for (; count >= 32; count -= 32, p += 32) {
        _mm256_store_ps(p, zero);
        _mm256_store_ps(p + 8, zero);
        _mm256_store_ps(p + 16, zero);
        _mm256_store_ps(p + 24, zero);
    }
    for (; count > 0; --count) *p++ = 0.0f;
}

} // namespace

void zeroFloatsWide(float* p, size_t count) {
    if (simdPath() == SimdPath::avx2)
        zeroAvx(p, count);
    else
        zeroSse2(p, count);
}

} // namespace os
#endif
