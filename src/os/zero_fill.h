// Clearing float buffers in the audio path.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(_WIN32) && defined(__SSE2__) && defined(__GNUC__)
#define BRUME_OWN_ZERO_FILL 1
#include <emmintrin.h>
#else
#define BRUME_OWN_ZERO_FILL 0
#endif

namespace os {

#if BRUME_OWN_ZERO_FILL
// Runs from this length on are cleared by zeroFloatsWide: there the wider stores pay for leaving the
// wide vectors (os::leaveWideVectors) many times over.
inline constexpr size_t wideZeroFloats = 4096;
// Clears count floats in 32-byte stores where the processor has AVX2 (leaving the wide vectors as every
// such loop does), else in 16-byte ones.
void zeroFloatsWide(float* p, size_t count);
#endif

// Sets count floats from p on to +0. A Windows build clears them with stores of its own: the C runtime
// it calls there may store four bytes at a time (wine's does on 32-bit x86, which showed in the profiles
// of segments of many voices), and long runs (the silent render of a large block) go at half the pace
// the processor's stores allow on either build (wine's on 64-bit stores 16 bytes at a time). Elsewhere
// the C library's memset is at least as fast.
inline void zeroFloats(float* p, size_t count) {
#if BRUME_OWN_ZERO_FILL
    if (count >= wideZeroFloats) {
        zeroFloatsWide(p, count);
        return;
    }
#if defined(__i386__)
    __m128 zero = _mm_setzero_ps();
    // Hidden from the optimiser, which would otherwise turn the loop back into a memset call.
    __asm__("" : "+x"(zero));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(p + i, zero);
    for (; i < count; ++i) _mm_store_ss(p + i, zero);
    return;
#endif
#endif
    std::memset(p, 0, count * sizeof(float));
}

} // namespace os
