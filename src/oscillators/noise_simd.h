// The Noise kind's vector loop (where every sample draws), written once over a vector type V and built
// by the SSE2 and the AVX2 source files (each includes this after choosing its instruction set).
// Everything here has internal linkage, so the two builds never share a function.
//
// V provides W float lanes (F) and as many 32-bit integer lanes (I) with the operations used below.
//
// The interleaved output holds a frame's left value, then its right one. In stereo these are the run's
// draws in order (value 2i + 1 left, 2i + 2 right), so W consecutive output values are W consecutive
// draws times W consecutive gains. In mono W draws make W frames: each value is paired with itself.
// The gains are summed serially first, as the scalar loop sums them, into an interleaved array.
//
// Not a standalone header: include it inside an anonymous namespace after the intrinsics headers.

#include "oscillators/simd_draws.h"

// noiseDrawnValue lane by lane, with the same operations.
template <class V> inline typename V::F noiseValues(typename V::I draws) {
    return V::sub(
        V::mul(V::mul(V::cvt(draws), V::set(2.0f / static_cast<float>(os::RAND_MAXIMUM))), V::set(0.5f)),
        V::set(0.5f));
}

// W output values at out: gains times values, stored or added to what out holds.
template <class V, bool Add> inline void noisePut(float* out, const float* gains, typename V::F values) {
    typename V::F x = V::mul(V::loadu(gains), values);
    if constexpr (Add) x = V::add(V::loadu(out), x);
    V::storeu(out, x);
}

// Output values from `done` (frames from done / 2 in mono) on, a vector of V at a time while a whole
// one fits in `total` output values; answers where it stopped.
template <class V, bool Add, bool Stereo>
inline int noiseVectors(float* out, const float* gains, uint32_t run, int done, int total) {
    if constexpr (Stereo) {
        for (; done + V::W <= total; done += V::W)
            noisePut<V, Add>(out + done, gains + done, noiseValues<V>(simdDraws<V>(run, done)));
    } else {
        for (; done + 2 * V::W <= total; done += 2 * V::W) {
            const typename V::F values = noiseValues<V>(simdDraws<V>(run, done / 2));
            noisePut<V, Add>(out + done, gains + done, V::pairLow(values));
            noisePut<V, Add>(out + done + V::W, gains + done + V::W, V::pairHigh(values));
        }
    }
    return done;
}

// The loop (a NoiseDrawLoop) with the vectors of V, then those of Narrow (fewer lanes, when V is wider),
// then the values left one at a time.
template <class V, class Narrow, bool Add, bool Stereo>
void simdNoiseDraws(float* out, int count, uint32_t run, float& gainLeft, float& gainRight, float stepLeft,
                    float stepRight) {
    [[maybe_unused]] const typename V::Exit exit; // see os::WideVectorExit
    // Accessed without assuming its alignment: some targets cannot align the stack beyond 16 bytes.
    alignas(32) float gains[2 * noiseRunFrames];
    if (stepLeft == 0.0f && stepRight == 0.0f) {
        // Held gains: after the first addition of a zero, adding it again changes nothing (a zero added
        // to x gives x, except +0 to -0, and the first sum is never -0 unless the step is -0).
        gainLeft += stepLeft;
        gainRight += stepRight;
        const typename V::F pair = V::pairs(gainLeft, gainRight);
        for (int k = 0; k < 2 * count; k += V::W) V::storeu(gains + k, pair);
    } else {
        for (int i = 0; i < count; ++i) {
            gainLeft += stepLeft;
            gainRight += stepRight;
            gains[2 * i] = gainLeft;
            gains[2 * i + 1] = gainRight;
        }
    }
    const int total = 2 * count;
    int done = noiseVectors<V, Add, Stereo>(out, gains, run, 0, total);
    if constexpr (Narrow::W < V::W) done = noiseVectors<Narrow, Add, Stereo>(out, gains, run, done, total);
    for (; done < total; ++done) {
        const float value = noiseDrawnValue(os::randJumpValue(run, (Stereo ? done : done / 2) + 1));
        const float x = gains[done] * value;
        if constexpr (Add)
            out[done] += x;
        else
            out[done] = x;
    }
}

template <class V, class Narrow> constexpr NoiseLoopSet simdNoiseLoops() {
    return {{{&simdNoiseDraws<V, Narrow, false, false>, &simdNoiseDraws<V, Narrow, true, false>},
             {&simdNoiseDraws<V, Narrow, false, true>, &simdNoiseDraws<V, Narrow, true, true>}}};
}

// Four lanes of SSE2 (also the narrow vectors of the AVX2 build, where it is encoded in VEX form).
struct NoiseSse {
    static constexpr int W = 4;
    struct Exit {};
    using F = __m128;
    using I = __m128i;
    static F loadu(const float* p) { return _mm_loadu_ps(p); }
    static void storeu(float* p, F x) { _mm_storeu_ps(p, x); }
    static F set(float x) { return _mm_set1_ps(x); }
    static F pairs(float a, float b) { return _mm_setr_ps(a, b, a, b); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    // Lanes 0 0 1 1 and 2 2 3 3.
    static F pairLow(F x) { return _mm_unpacklo_ps(x, x); }
    static F pairHigh(F x) { return _mm_unpackhi_ps(x, x); }
    static I iloadu(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static I iset(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
    static I iadd(I a, I b) { return _mm_add_epi32(a, b); }
    static I iand(I a, I b) { return _mm_and_si128(a, b); }
    static I imul(I a, I b) { return sse2MultiplyLow(a, b); }
    template <int k> static I shiftRight(I x) { return _mm_srli_epi32(x, k); }
    static F cvt(I x) { return _mm_cvtepi32_ps(x); }
};
