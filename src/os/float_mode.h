// Flush-to-zero and denormals-are-zero for the duration of a scope.
//
// Recursive filters and feedback lines that decay towards silence reach the denormal range, where
// every operation on x86 costs a hundred cycles or more. While a ScopedFlushDenormals lives, the
// SSE unit treats denormal inputs as zero and writes zero instead of a denormal result; its
// destructor restores the caller's mode exactly. On processors without SSE2 floating point (or
// other architectures) it does nothing.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define BRUME_HAS_SSE_CONTROL 1
#else
#define BRUME_HAS_SSE_CONTROL 0
#endif

namespace os {

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals();
    ~ScopedFlushDenormals();
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    [[maybe_unused]] unsigned saved_ = 0; // the caller's control word
};

#if BRUME_HAS_SSE_CONTROL
constexpr unsigned kFlushToZero = 0x8000;      // MXCSR.FTZ
constexpr unsigned kDenormalsAreZero = 0x0040; // MXCSR.DAZ

inline ScopedFlushDenormals::ScopedFlushDenormals() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
}
inline ScopedFlushDenormals::~ScopedFlushDenormals() {
    _mm_setcsr(saved_);
}
#else
inline ScopedFlushDenormals::ScopedFlushDenormals() {}
inline ScopedFlushDenormals::~ScopedFlushDenormals() {}
#endif

} // namespace os
