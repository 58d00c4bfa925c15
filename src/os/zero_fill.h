// Clearing float buffers in the audio path.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(_WIN32) && defined(__i386__) && defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

namespace os {

// Sets count floats from p on to +0. A 32-bit Windows build clears them in 16-byte stores of its own:
// the C runtime it calls there may store four bytes at a time (wine's does), which showed in the
// profiles of segments of many voices. Elsewhere the C library's memset is at least as fast.
inline void zeroFloats(float* p, size_t count) {
#if defined(_WIN32) && defined(__i386__) && defined(__SSE2__) && defined(__GNUC__)
    __m128 zero = _mm_setzero_ps();
    // Hidden from the optimiser, which would otherwise turn the loop back into a memset call.
    __asm__("" : "+x"(zero));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(p + i, zero);
    for (; i < count; ++i) _mm_store_ss(p + i, zero);
#else
    std::memset(p, 0, count * sizeof(float));
#endif
}

} // namespace os
