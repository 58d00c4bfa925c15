// The Noise kind's loop with four SSE2 lanes: built wherever SSE2 is part of the target's baseline
// (x86-64, 32-bit x86 built for SSE2).
#include <cstdint>

#include "os/random.h"
#include "oscillators/noise_loops.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>

namespace {
#include "oscillators/noise_simd.h"

constexpr NoiseLoopSet sse2Loops = simdNoiseLoops<NoiseSse, NoiseSse>();
} // namespace

const NoiseLoopSet* noiseSse2Loops() {
    return &sse2Loops;
}

#else

const NoiseLoopSet* noiseSse2Loops() {
    return nullptr;
}

#endif
