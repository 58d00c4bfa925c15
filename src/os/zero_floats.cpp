#include "os/zero_floats.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32) && defined(__SSE2__) && defined(__GNUC__)
#define BRUME_OWN_ZERO_LOOP 1
#include <immintrin.h>

#include "os/simd.h"
#else
#define BRUME_OWN_ZERO_LOOP 0
#endif

namespace os {

#if BRUME_OWN_ZERO_LOOP
namespace {

// From here on the wide stores pay for leaving the wide vectors (os::leaveWideVectors) many times over.
constexpr size_t wideZeroFloats = 4096;

// Single floats up to a boundary of align bytes; answers the floats cleared.
size_t zeroUpTo(float* to, size_t count, uintptr_t align) {
    size_t done = 0;
    while (done < count && reinterpret_cast<uintptr_t>(to + done) % align != 0) to[done++] = 0.0f;
    return done;
}

// GCC would turn the loops back into calls of memset.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void zeroSse2(float* to, size_t count) {
    const size_t head = zeroUpTo(to, count, 16);
    to += head;
    count -= head;
    const __m128 zero = _mm_setzero_ps();
    for (; count >= 16; count -= 16, to += 16) {
        _mm_store_ps(to, zero);
        _mm_store_ps(to + 4, zero);
        _mm_store_ps(to + 8, zero);
        _mm_store_ps(to + 12, zero);
    }
    for (; count > 0; --count) *to++ = 0.0f;
}

__attribute__((target("avx"), optimize("no-tree-loop-distribute-patterns"))) void zeroAvx(float* to,
                                                                                          size_t count) {
    const WideVectorExit exit;
    const size_t head = zeroUpTo(to, count, 32);
    to += head;
    count -= head;
    const __m256 zero = _mm256_setzero_ps();
    for (; count >= 32; count -= 32, to += 32) {
        _mm256_store_ps(to, zero);
        _mm256_store_ps(to + 8, zero);
        _mm256_store_ps(to + 16, zero);
        _mm256_store_ps(to + 24, zero);
    }
    for (; count > 0; --count) *to++ = 0.0f;
}

} // namespace

void zeroFloats(float* to, size_t count) {
    if (count >= wideZeroFloats && simdPath() == SimdPath::avx2)
        zeroAvx(to, count);
    else
        zeroSse2(to, count);
}
#else
void zeroFloats(float* to, size_t count) {
    if (count > 0) std::memset(to, 0, sizeof(float) * count);
}
#endif

} // namespace os
