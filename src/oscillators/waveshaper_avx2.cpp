// The WaveShaper's loops with eight AVX2 lanes. This file alone is compiled for AVX2 (through the
// target pragma below, so the rest of the program stays at the target's baseline); its functions are
// called only when the processor reports AVX2 (os::simdPath). Every function defined here has internal
// linkage, and only headers with nothing to instantiate come after the pragma, so no AVX2 code can
// stand in for a baseline function elsewhere.
#include <cstdint>

#include "os/simd.h"
#include "oscillators/waveshaper_loops.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// clang takes the target through an attribute applied to every function that follows; g++ through
// its target pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {
#include "oscillators/waveshaper_simd.h"

struct SimdAvx2 {
    static constexpr int W = 8;
    static constexpr int log2W = 3;
    using F = __m256;
    using I = __m256i;
    static F load(const float* p) { return _mm256_load_ps(p); }
    static F loadu(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F x) { _mm256_store_ps(p, x); }
    static void storeu(float* p, F x) { _mm256_storeu_ps(p, x); }
    static F set(float x) { return _mm256_set1_ps(x); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F div(F a, F b) { return _mm256_div_ps(a, b); }
    static F abs(F x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }
    static F andF(F a, F b) { return _mm256_and_ps(a, b); }
    static F cmpge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static F cmplt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static F cmpeq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F selectF(F mask, F a, F b) { return _mm256_blendv_ps(b, a, mask); }
    static I iload(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
    static void istore(void* p, I x) { _mm256_store_si256(static_cast<__m256i*>(p), x); }
    static I iloadu(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void istoreu(void* p, I x) { _mm256_storeu_si256(static_cast<__m256i*>(p), x); }
    static I iset(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    static I iadd(I a, I b) { return _mm256_add_epi32(a, b); }
    static I isub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I iand(I a, I b) { return _mm256_and_si256(a, b); }
    static I ixor(I a, I b) { return _mm256_xor_si256(a, b); }
    static I imul(I a, I b) { return _mm256_mullo_epi32(a, b); }
    template <int k> static I shiftLeft(I x) { return _mm256_slli_epi32(x, k); }
    template <int k> static I shiftRight(I x) { return _mm256_srli_epi32(x, k); }
    static I index(I phase) { return _mm256_srli_epi32(phase, 23); }
    static F cvt(I x) { return _mm256_cvtepi32_ps(x); }
    static I cvtt(F x) { return _mm256_cvttps_epi32(x); }
    static I castFI(F x) { return _mm256_castps_si256(x); }
    static I select(F mask, I a, I b) { return _mm256_blendv_epi8(b, a, _mm256_castps_si256(mask)); }

    // Points j and j + 1 of the table for each lane: each lane's pair in one 8-byte load, at the index
    // stored and read back, then sorted into a and b. The same values as two gathers (vgatherdps), which
    // cost several times more on some processors (measured: the 512-frame renders a third faster on AMD
    // Zen 4, in 64-bit and 32-bit builds alike).
    static void read(const float* t, I j, F& a, F& b) {
        alignas(32) uint32_t k[W];
        _mm256_store_si256(reinterpret_cast<__m256i*>(k), j);
        const __m128 p0 = SimdSse::loadPair(t + k[0]), p1 = SimdSse::loadPair(t + k[1]);
        const __m128 p2 = SimdSse::loadPair(t + k[2]), p3 = SimdSse::loadPair(t + k[3]);
        const __m128 p4 = SimdSse::loadPair(t + k[4]), p5 = SimdSse::loadPair(t + k[5]);
        const __m128 p6 = SimdSse::loadPair(t + k[6]), p7 = SimdSse::loadPair(t + k[7]);
        // a0 a1 b0 b1 | a4 a5 b4 b5, and a2 a3 b2 b3 | a6 a7 b6 b7
        const F low = _mm256_set_m128(_mm_unpacklo_ps(p4, p5), _mm_unpacklo_ps(p0, p1));
        const F high = _mm256_set_m128(_mm_unpacklo_ps(p6, p7), _mm_unpacklo_ps(p2, p3));
        a = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(1, 0, 1, 0));
        b = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 2, 3, 2));
    }
    static void pairSum(float* acc, F l, F r, bool add) {
        const F h = _mm256_hadd_ps(l, r); // l01 l23 r01 r23 | l45 l67 r45 r67
        const __m128 q = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
        __m128 pair = _mm_hadd_ps(q, q); // l r l r
        if (add)
            pair = _mm_add_ps(pair, _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(acc), _mm_castps_si128(pair));
    }
    static void addInterleaved(float* acc, F l, F r) {
        const F low = _mm256_unpacklo_ps(l, r);  // l0 r0 l1 r1 | l4 r4 l5 r5
        const F high = _mm256_unpackhi_ps(l, r); // l2 r2 l3 r3 | l6 r6 l7 r7
        _mm256_store_ps(acc, _mm256_add_ps(_mm256_load_ps(acc), _mm256_permute2f128_ps(low, high, 0x20)));
        _mm256_store_ps(acc + 8,
                        _mm256_add_ps(_mm256_load_ps(acc + 8), _mm256_permute2f128_ps(low, high, 0x31)));
    }

    template <bool Add> static void writeInterleaved(float* out, F l, F r) {
        const F low = _mm256_unpacklo_ps(l, r);
        const F high = _mm256_unpackhi_ps(l, r);
        F first = _mm256_permute2f128_ps(low, high, 0x20);
        F second = _mm256_permute2f128_ps(low, high, 0x31);
        if constexpr (Add) {
            first = _mm256_add_ps(first, _mm256_loadu_ps(out));
            second = _mm256_add_ps(second, _mm256_loadu_ps(out + 8));
        }
        _mm256_storeu_ps(out, first);
        _mm256_storeu_ps(out + 8, second);
    }

    // Lanes 0-3 hold frame f's four sums, lanes 4-7 frame f + 1's: acc[0..1] (and acc[2..3] when both)
    // become (or grow by) each frame's sums of l and of r, added in the order the four-lane pairSum
    // adds them, so each frame's result is the same float.
    static void framePairSum(float* acc, F l, F r, bool accumulate, bool both) {
        const F t = _mm256_add_ps(_mm256_unpacklo_ps(l, r), _mm256_unpackhi_ps(l, r));
        const F s = _mm256_add_ps(t, _mm256_permute_ps(t, _MM_SHUFFLE(3, 2, 3, 2)));
        __m128 frames = _mm_movelh_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1)); // l r l r
        if (both) {
            if (accumulate) frames = _mm_add_ps(frames, _mm_loadu_ps(acc));
            _mm_storeu_ps(acc, frames);
        } else {
            if (accumulate) frames = _mm_add_ps(frames, SimdSse::loadPair(acc));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(acc), _mm_castps_si128(frames));
        }
    }
    // The next two frames' gains from a pair (frame f low, f + 1 high): f + 2 is f + 1's plus the step,
    // f + 3 that plus the step again, as the frame-by-frame ramp rounds them.
    static F nextGainPair(F gains, F step) {
        const F next = _mm256_add_ps(_mm256_permute2f128_ps(gains, gains, 0x11), step);
        return _mm256_blend_ps(next, _mm256_add_ps(next, step), 0xF0);
    }

    // The group of 4 copies from copy `first` (the narrow group of simdRender), two frames to a vector:
    // lanes 0-3 are the copies at frame f, lanes 4-7 the same copies at frame f + 1. Each lane computes
    // exactly what the four-lane group computes for its copy and frame, the gains step frame by frame,
    // and each frame's copies are summed in the four-lane order: the sums are the same floats, in half
    // the passes. Stores each frame's sums into acc (and accTo when crossfading) or adds them when
    // `accumulate`.
    template <bool Fade>
    static void narrowGroup(WaveShaperCopies& c, int first, const float* from, const float* to, float* acc,
                            float* accTo, int count, bool accumulate) {
        const __m128i phase0 = _mm_load_si128(reinterpret_cast<const __m128i*>(c.phase + first));
        const __m128i increment0 = _mm_load_si128(reinterpret_cast<const __m128i*>(c.increment + first));
        const __m128i step0 = _mm_load_si128(reinterpret_cast<const __m128i*>(c.incrementStep + first));
        const __m128 stepLeft0 = _mm_load_ps(c.stepLeft + first);
        const __m128 stepRight0 = _mm_load_ps(c.stepRight + first);
        __m128 lastLeft = _mm_load_ps(c.gainLeft + first), lastRight = _mm_load_ps(c.gainRight + first);
        const __m128 left0 = _mm_add_ps(lastLeft, stepLeft0);
        const __m128 right0 = _mm_add_ps(lastRight, stepRight0);
        // Frame 0 low, frame 1 high; two frames on, a phase has gained its increment twice and the
        // step once: phase + 2 increment + step.
        I phase = _mm256_set_m128i(_mm_add_epi32(phase0, increment0), phase0);
        I increment = _mm256_set_m128i(_mm_add_epi32(increment0, step0), increment0);
        const I step = _mm256_set_m128i(step0, step0);
        const I twoSteps = _mm256_add_epi32(step, step);
        const F stepLeft = _mm256_set_m128(stepLeft0, stepLeft0);
        const F stepRight = _mm256_set_m128(stepRight0, stepRight0);
        F gainLeft = _mm256_set_m128(_mm_add_ps(left0, stepLeft0), left0);
        F gainRight = _mm256_set_m128(_mm_add_ps(right0, stepRight0), right0);
        const I mask = iset(simdFractionMask);
        const F scale = set(simdFractionScale);
        for (int f = 0; f < count; f += 2) {
            const bool both = f + 1 < count;
            const I j = index(phase);
            const F fraction = mul(cvt(iand(phase, mask)), scale);
            F a, b;
            read(from, j, a, b);
            const F v = add(a, mul(sub(b, a), fraction));
            framePairSum(acc + 2 * f, mul(v, gainLeft), mul(v, gainRight), accumulate, both);
            if constexpr (Fade) {
                read(to, j, a, b);
                const F w = add(a, mul(sub(b, a), fraction));
                framePairSum(accTo + 2 * f, mul(w, gainLeft), mul(w, gainRight), accumulate, both);
            }
            if (f + 2 >= count) {
                lastLeft = both ? _mm256_extractf128_ps(gainLeft, 1) : _mm256_castps256_ps128(gainLeft);
                lastRight = both ? _mm256_extractf128_ps(gainRight, 1) : _mm256_castps256_ps128(gainRight);
            }
            phase = iadd(phase, iadd(iadd(increment, increment), step));
            increment = iadd(increment, twoSteps);
            gainLeft = nextGainPair(gainLeft, stepLeft);
            gainRight = nextGainPair(gainRight, stepRight);
        }
        // The state after count frames, as the frame-by-frame loop leaves it (modulo 2^32).
        const uint32_t frames = static_cast<uint32_t>(count);
        const __m128i advanced = _mm_add_epi32(
            _mm_mullo_epi32(increment0, _mm_set1_epi32(static_cast<int>(frames))),
            _mm_mullo_epi32(step0, _mm_set1_epi32(static_cast<int>(frames * (frames - 1u) / 2u))));
        _mm_store_si128(reinterpret_cast<__m128i*>(c.phase + first), _mm_add_epi32(phase0, advanced));
        _mm_store_si128(
            reinterpret_cast<__m128i*>(c.increment + first),
            _mm_add_epi32(increment0, _mm_mullo_epi32(step0, _mm_set1_epi32(static_cast<int>(frames)))));
        _mm_store_ps(c.gainLeft + first, lastLeft);
        _mm_store_ps(c.gainRight + first, lastRight);
    }

    static __m256d power2(__m256d p, double log2Base) {
        __m256d y = _mm256_mul_pd(p, _mm256_set1_pd(log2Base));
        y = _mm256_min_pd(_mm256_max_pd(y, _mm256_set1_pd(-waveShaperPowerLimit)),
                          _mm256_set1_pd(waveShaperPowerLimit));
        const __m256d magic = _mm256_set1_pd(6755399441055744.0);
        const __m256d t = _mm256_add_pd(y, magic);
        const __m256d r = _mm256_sub_pd(y, _mm256_sub_pd(t, magic));
        const double* c = waveShaperPower.c;
        const __m256d r2 = _mm256_mul_pd(r, r);
        const __m256d r4 = _mm256_mul_pd(r2, r2);
        const __m256d r8 = _mm256_mul_pd(r4, r4);
        auto pair = [r, c](int k) {
            return _mm256_add_pd(_mm256_set1_pd(c[k]), _mm256_mul_pd(_mm256_set1_pd(c[k + 1]), r));
        };
        const __m256d low = _mm256_add_pd(pair(0), _mm256_mul_pd(pair(2), r2));
        const __m256d high = _mm256_add_pd(pair(4), _mm256_mul_pd(pair(6), r2));
        const __m256d poly =
            _mm256_add_pd(_mm256_add_pd(low, _mm256_mul_pd(high, r4)), _mm256_mul_pd(pair(8), r8));
        const __m256i exponent = _mm256_add_epi64(_mm256_slli_epi64(_mm256_castpd_si256(t), 52),
                                                  _mm256_set1_epi64x(static_cast<long long>(1023) << 52));
        return _mm256_mul_pd(poly, _mm256_castsi256_pd(exponent));
    }
    static void semitonePower(F p, double log2Base, float* out) {
        const __m128 low = _mm256_cvtpd_ps(power2(_mm256_cvtps_pd(_mm256_castps256_ps128(p)), log2Base));
        const __m128 high = _mm256_cvtpd_ps(power2(_mm256_cvtps_pd(_mm256_extractf128_ps(p, 1)), log2Base));
        const F result = _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
        const F nan = _mm256_cmp_ps(p, p, _CMP_UNORD_Q);
        _mm256_store_ps(out, _mm256_blendv_ps(result, p, nan));
    }
};

// The kernel leaves the wide vectors after its call when one of these answered true (they ran 256-bit
// vectors), not after each of these: one control step is too short a call to pay for leaving on a
// 32-bit build (os/simd.h).
bool avx2Control(WaveShaperControl& step, int n) {
    // A call of one or two control steps for a few copies (short calls between dense events) has at
    // most four pitches to raise: the four-lane build computes the same values with half the work.
    if (step.steps * (n + 1) <= SimdSse::W) {
        simdControl<SimdSse>(step, n);
        return false;
    }
    simdControl<SimdAvx2>(step, n);
    return true;
}
bool avx2Render(WaveShaperCopies& c, int n, const float* from, const float* to, float* out, int frames,
                bool add, float& amount, float step) {
    return simdRender<SimdAvx2, SimdSse>(c, n, from, to, out, frames, add, amount, step);
}
} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {
const WaveShaperLoopSet avx2Loops = {&avx2Control, &avx2Render};
} // namespace

const WaveShaperLoopSet* waveShaperAvx2Loops() {
    return os::simdPathAvailable(os::SimdPath::avx2) ? &avx2Loops : nullptr;
}

#else

const WaveShaperLoopSet* waveShaperAvx2Loops() {
    return nullptr;
}

#endif
