#include "os/simd.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__GNUC__) && defined(__i386__)
#include <immintrin.h>
#endif

namespace os {

namespace {

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
constexpr bool builtSse2 = true;
#else
constexpr bool builtSse2 = false;
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
constexpr bool builtAvx2 = true;
bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#else
constexpr bool builtAvx2 = false;
bool cpuHasAvx2() {
    return false;
}
#endif

SimdPath choosePath() {
    SimdPath best = SimdPath::portable;
    if (builtSse2) best = SimdPath::sse2;
    if (builtAvx2 && builtSse2 && cpuHasAvx2()) best = SimdPath::avx2;
    SimdPath forced;
    const char* text = std::getenv("BRUME_SIMD");
    if (text != nullptr && parseSimdPath(text, forced) && simdPathAvailable(forced)) return forced;
    return best;
}

} // namespace

bool simdPathAvailable(SimdPath path) {
    switch (path) {
    case SimdPath::portable: return true;
    case SimdPath::sse2: return builtSse2;
    case SimdPath::avx2: return builtSse2 && builtAvx2 && cpuHasAvx2();
    }
    return false;
}

SimdPath simdPath() {
    static const SimdPath path = choosePath();
    return path;
}

bool parseSimdPath(const char* text, SimdPath& path) {
    if (text == nullptr) return false;
    for (SimdPath p : {SimdPath::portable, SimdPath::sse2, SimdPath::avx2}) {
        if (std::strcmp(text, simdPathName(p)) == 0) {
            path = p;
            return true;
        }
    }
    return false;
}

#if defined(__GNUC__) && defined(__i386__)
// Runs only after AVX2 code, so the processor has XSAVE and the system keeps the AVX state.
__attribute__((target("xsave"))) void leaveWideVectors() {
    // An XSAVE area in the standard form: the header's zero XSTATE_BV restores the AVX component (bit 2
    // of the mask) to its initial state, all upper halves zero; that component also loads MXCSR from the
    // legacy area, so it gets the current one. Nothing else is read or changed.
    unsigned char raw[576 + 64];
    unsigned char* area =
        raw + ((64 - reinterpret_cast<uintptr_t>(raw) % 64) % 64); // 64-byte aligned, whatever the stack
    std::memset(area + 512, 0, 64);
    const unsigned mxcsr = _mm_getcsr();
    std::memcpy(area + 24, &mxcsr, sizeof mxcsr);
    _xrstor(area, 4);
}
#endif

const char* simdPathName(SimdPath path) {
    switch (path) {
    case SimdPath::portable: return "portable";
    case SimdPath::sse2: return "sse2";
    case SimdPath::avx2: return "avx2";
    }
    return "portable";
}

} // namespace os
