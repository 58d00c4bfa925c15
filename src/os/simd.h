// The instruction-set paths of the hot loops, chosen once per process.
//
// The program is built for the baseline of its target (x86-64, or 32-bit x86 with SSE2) and never
// requires more; loops that gain from wider vectors also exist in builds for AVX2, compiled for that
// extension in their own source files, and run only where the processor has it. Targets outside x86
// run the portable loops.
//
// The environment variable BRUME_SIMD ("portable", "sse2" or "avx2") forces a path, for tests and for
// tracking down a problem on one machine; a path the processor or the build cannot run falls back to
// the best one it can.
#pragma once

namespace os {

enum class SimdPath {
    portable, // plain scalar loops
    sse2,     // 4 float lanes (the x86 baseline)
    avx2,     // 8 float lanes
};

// Whether this build and this processor can run path.
bool simdPathAvailable(SimdPath path);

// The path of this process: BRUME_SIMD when set to a path that can run, else the widest available.
// Decided at the first call (thread-safe) and fixed from then on.
SimdPath simdPath();

// The path a text names ("portable", "sse2", "avx2"); false for any other text.
bool parseSimdPath(const char* text, SimdPath& path);

// The path's name as BRUME_SIMD spells it.
const char* simdPathName(SimdPath path);

// After 256-bit AVX code, a 32-bit x86 process can find every later SSE instruction several times slower
// (measured 4 to 5 times on AMD EPYC, under wine): in 32-bit mode vzeroupper reaches the upper halves of
// ymm0-7 only, and the processor keeps the vector state marked as in use. Restoring the AVX state's
// initial value (XRSTOR, the vector registers' lower halves and MXCSR kept) clears the mark. A 32-bit
// build's AVX2 loops leave through a WideVectorExit; on other builds both do nothing.
//
// The restore takes about 0.1 us (some 400 cycles, measured on the same machine): more than eight lanes
// save over four in a loop of one control step (32 frames) of one voice. So a 32-bit build runs such
// short loops in SSE2 (shortLoopPath) where that path gives the same samples (the noise draws, the sample
// player's reads). The WaveShaper, whose paths round its sums differently, keeps AVX2 and leaves once per
// call of its kernel, after all its control steps (the kernel's own work between them is light), and
// before a table fetch that may build a level. The filters' group loops run a block of control steps
// (the slots of four voices at once) a call, their coefficients worked out before it, and leave once a
// block: leaving once after several calls with SSE code between them (the coefficients) would not pay,
// as that code would run at the slow pace.
#if defined(__GNUC__) && defined(__i386__)
void leaveWideVectors();
inline constexpr bool wideVectorsLeftByRestore = true;
#else
inline void leaveWideVectors() {}
inline constexpr bool wideVectorsLeftByRestore = false;
#endif

// The path of the loops that run one control step or one short read a call and give the same samples on
// every path (the noise draws): simdPath(), except SSE2 for AVX2 on a build that leaves the wide vectors
// by a restore.
SimdPath shortLoopPath();

struct WideVectorExit {
    WideVectorExit() = default;
    WideVectorExit(const WideVectorExit&) = delete;
    WideVectorExit& operator=(const WideVectorExit&) = delete;
    ~WideVectorExit() { leaveWideVectors(); }
};

} // namespace os
