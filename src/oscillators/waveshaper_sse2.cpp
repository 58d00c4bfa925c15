// The WaveShaper's loops with four SSE2 lanes: built wherever SSE2 is part of the target's baseline
// (x86-64, 32-bit x86 built for SSE2).
#include <cstdint>

#include "oscillators/waveshaper_loops.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>

namespace {
#include "oscillators/waveshaper_simd.h"

bool sse2Control(WaveShaperControl& s, int n) {
    simdControl<SimdSse>(s, n);
    return false;
}
bool sse2Render(WaveShaperCopies& c, int n, const float* from, const float* to, float* out, int frames,
                bool add, float& amount, float step) {
    simdRender<SimdSse, SimdSse>(c, n, from, to, out, frames, add, amount, step);
    return false;
}
const WaveShaperLoopSet sse2Loops = {&sse2Control, &sse2Render};
} // namespace

const WaveShaperLoopSet* waveShaperSse2Loops() {
    return &sse2Loops;
}

#else

const WaveShaperLoopSet* waveShaperSse2Loops() {
    return nullptr;
}

#endif
