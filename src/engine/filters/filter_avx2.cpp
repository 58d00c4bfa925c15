// The resonant Ladder's and the Std crossfade's loops with AVX2 and fused multiply-adds. This file alone
// is compiled for those extensions (through the target pragma below, so the rest of the program stays at
// the target's baseline); its loops run only when the processor reports both (filterAvx2Loops). Every
// function defined after the pragma has internal linkage and uses no template from a header, so no wide
// code can stand in for a baseline function elsewhere.
//
// The Ladder holds the four stages of both channels in one register (left in the low half, right in the
// high half). A frame's two half steps act on the stages as one linear map plus the two inputs' terms,
// Y' = M Y + V1 u1 + V2 u2 (M the product of the half steps' lower-triangular Toeplitz maps), and the
// feedback sources are dot products of the stages with weights fixed over a control step. Each source is
// taken from the stages before the latest input's term is added (that term joins with one multiply-add),
// so the chain from one frame to the next is only the two feedback clips.
#include "engine/filters/filter_loops.h"
#include "os/simd.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && BRUME_FILTER_SSE2
#include <immintrin.h>

namespace {
bool cpuHasFma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
}
} // namespace

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
// Only the multiply-adds written out below are fused: the crossfade keeps the baseline's roundings.
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

using filter_math::LadderRun;
using filter_math::StereoPair;

// The coefficients of one half step at tune t and feedback gain k, as the baseline computes them.
struct Half {
    float p[4]; // q, m1, m2, m3: stage n gathers p0 y_n + p1 y_(n-1) + p2 y_(n-2) + p3 y_(n-3)
    float t[4]; // t, t², t³, t⁴: the weights of the half step's input per stage
    float kc;   // 0.17 k
};

Half half(float t, float k) {
    Half h;
    const float q = 1.0f - t, t2 = t * t, t3 = t2 * t, t4 = t2 * t2;
    h.p[0] = q;
    h.p[1] = t * q;
    h.p[2] = t2 * q;
    h.p[3] = t3 * q;
    h.t[0] = t;
    h.t[1] = t2;
    h.t[2] = t3;
    h.t[3] = t4;
    h.kc = 0.17f * k;
    return h;
}

// The weights of a step without a ramp (both half steps alike). With the stages Y at a frame's start,
// the inputs u1, u2 of its half steps and the previous frame's second input u2p:
//   Y' = M Y + V1 u1 + T u2                    (the stages after the frame)
//   source of u2  = E·Y / kc + t4 u1           (P4 + y4 + t4 u1)
//   next source   = C·Y + s u1 + t4 u2         (y4' + a4: twice the output)
// E·Y and C·Y are taken as E·Z + (E·T) u2p with Z = Y - T u2p = M Yp + V1 u1p, whose dot products come
// from the previous frame's stages: E·Z = (Mᵀ E)·Yp + (E·V1) u1p.
struct SteadyWeights {
    float d[4];                       // M = P², Toeplitz like P
    float v1[4], t[4], e[4], c[4];    // V1 = P T; E = kc (row 4 of I + P); C = row 4 of (I + P) P
    float em[4], cm[4];               // Mᵀ E, Mᵀ C
    float ev, ev1, ct, cv1, s, slope; // E·T, E·V1, C·T, C·V1, (row 4 of I + P)·T, t⁴
    float kc, kk, kcSlope;            // kc, 0.8 kc, kc t⁴
};

// Lanes moved k places up (towards the fourth stage) or down, zeros shifted in.
template <int k> inline __m128 up(__m128 x) {
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(x), 4 * k));
}
template <int k> inline __m128 down(__m128 x) {
    return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(x), 4 * k));
}
template <int k> inline __m128 lane(__m128 x) {
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(k, k, k, k));
}
// x0 × lane 0 of w + shifted x × the other lanes: with Up, the product of two lower-triangular Toeplitz
// maps (or a map applied to a vector); without, the transposed map applied to x.
template <bool Up> inline __m128 convolve(__m128 x, __m128 w) {
    if (Up)
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, lane<0>(w)), _mm_mul_ps(up<1>(x), lane<1>(w))),
                          _mm_add_ps(_mm_mul_ps(up<2>(x), lane<2>(w)), _mm_mul_ps(up<3>(x), lane<3>(w))));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, lane<0>(w)), _mm_mul_ps(down<1>(x), lane<1>(w))),
                      _mm_add_ps(_mm_mul_ps(down<2>(x), lane<2>(w)), _mm_mul_ps(down<3>(x), lane<3>(w))));
}
inline float dot(__m128 a, __m128 b) {
    const __m128 m = _mm_mul_ps(a, b);
    const __m128 s = _mm_add_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 1, 1, 1))));
}

SteadyWeights steadyWeights(const Half& h) {
    SteadyWeights w;
    const __m128 p = _mm_loadu_ps(h.p), t = _mm_loadu_ps(h.t);
    const __m128 d = convolve<true>(p, p), v1 = convolve<true>(t, p);
    // Row 4 of I + P: m3, m2, m1, q + 1.
    const __m128 row = _mm_add_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 1, 2, 3)), _mm_setr_ps(0, 0, 0, 1.0f));
    const __m128 e = _mm_mul_ps(_mm_set1_ps(h.kc), row), c = convolve<false>(row, p);
    _mm_storeu_ps(w.d, d);
    _mm_storeu_ps(w.v1, v1);
    _mm_storeu_ps(w.t, t);
    _mm_storeu_ps(w.e, e);
    _mm_storeu_ps(w.c, c);
    _mm_storeu_ps(w.em, convolve<false>(e, d));
    _mm_storeu_ps(w.cm, convolve<false>(c, d));
    w.s = dot(row, t);
    w.ev = dot(e, t);
    w.ev1 = dot(e, v1);
    w.ct = dot(c, t);
    w.cv1 = dot(c, v1);
    w.slope = h.t[3];
    w.kc = h.kc;
    w.kk = h.kc * 0.8f;
    w.kcSlope = h.kc * h.t[3];
    return w;
}

inline __m256 all(float v) {
    return _mm256_set1_ps(v);
}
// A four-lane weight vector in both halves.
inline __m256 quad(const float* w) {
    return _mm256_setr_ps(w[0], w[1], w[2], w[3], w[0], w[1], w[2], w[3]);
}
// A left/right pair (l r l r) as l in the low half's four lanes and r in the high half's.
inline __m256 halves(__m128 pair) {
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(pair), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
}
// The frame at p (l r 0 0); frames are only 4-byte aligned, so the pair is loaded as a 64-bit integer.
inline __m128 loadPair(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m256 loadFrame(const float* p) {
    return halves(loadPair(p));
}
// Lane 0 of each half as the frame at p.
inline void storeFrame(float* p, __m256 v) {
    const __m128 pair = _mm_unpacklo_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    _mm_storel_pi(reinterpret_cast<__m64*>(p), pair);
}
// The sum of each half's four lanes, in all of them.
inline __m256 halfSum(__m256 x) {
    const __m256 s = _mm256_add_ps(x, _mm256_permute_ps(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_add_ps(s, _mm256_permute_ps(s, _MM_SHUFFLE(1, 0, 3, 2)));
}
template <int k> inline __m256 shiftStages(__m256 y) {
    return _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(y), 4 * k));
}
// The Toeplitz map d0 y_n + d1 y_(n-1) + d2 y_(n-2) + d3 y_(n-3) of each half's stages.
inline __m256 toeplitz(const __m256* d, __m256 y) {
    const __m256 low = _mm256_fmadd_ps(d[1], shiftStages<1>(y), _mm256_mul_ps(d[0], y));
    const __m256 high = _mm256_fmadd_ps(d[3], shiftStages<3>(y), _mm256_mul_ps(d[2], shiftStages<2>(y)));
    return _mm256_add_ps(low, high);
}
// x - kc fb(source) for the source base + slope u, with kb = kc base and kcSlope = kc slope (see drive
// in ladder_kernel.h).
inline __m256 drive(__m256 in, __m256 kb, __m256 kk, __m256 kcSlope, __m256 u) {
    const __m256 a = _mm256_fmadd_ps(kcSlope, u, _mm256_sub_ps(kb, kk));
    const __m256 b = _mm256_fmadd_ps(kcSlope, u, _mm256_add_ps(kb, kk));
    const __m256 c = _mm256_fnmadd_ps(kcSlope, u, _mm256_sub_ps(in, kb));
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    return _mm256_add_ps(c, _mm256_sub_ps(_mm256_and_ps(a, magnitude), _mm256_and_ps(b, magnitude)));
}

inline float lowLane(StereoPair v) {
    return _mm_cvtss_f32(v.v);
}
inline float highLane(StereoPair v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(1, 1, 1, 1)));
}

template <int Tap> void ladderSteady(float* x, int count, LadderRun& r) {
    const os::WideVectorExit wideExit;
    const SteadyWeights w = steadyWeights(half(lowLane(r.t), lowLane(r.k)));
    __m256 d[4];
    for (int j = 0; j < 4; ++j) d[j] = all(w.d[j]);
    const __m256 v1 = quad(w.v1), t = quad(w.t), em = quad(w.em), cm = quad(w.cm);
    const __m256 ev = all(w.ev), ev1 = all(w.ev1), ct = all(w.ct), cv1 = all(w.cv1), s = all(w.s);
    const __m256 slope = all(w.slope), kc = all(w.kc), kk = all(w.kk), kcSlope = all(w.kcSlope);
    const __m256 kcT4 = all(w.kc * w.t[3]);
    __m256 z = _mm256_setr_ps(lowLane(r.y1), lowLane(r.y2), lowLane(r.y3), lowLane(r.y4), highLane(r.y1),
                              highLane(r.y2), highLane(r.y3), highLane(r.y4));
    __m256 dotE = halfSum(_mm256_mul_ps(quad(w.e), z)), dotC = halfSum(_mm256_mul_ps(quad(w.c), z));
    __m256 base = halves(r.sum.v), u2 = _mm256_setzero_ps();
    // For the fourth stage's tap (half the next source) the wet gain carries the half: scaling by a power
    // of two changes no rounding.
    const __m256 wetScale = all(Tap == 4 ? 0.5f : 1.0f);
    __m256 dry = halves(r.dry.v), wet = _mm256_mul_ps(halves(r.wet.v), wetScale);
    const __m256 dryStep = halves(r.dryStep.v), wetStep = _mm256_mul_ps(halves(r.wetStep.v), wetScale);
    for (int i = 0; i < count; ++i) {
        const __m256 in = loadFrame(x + 2 * i);
        const __m256 y = _mm256_fmadd_ps(t, u2, z);
        const __m256 u1 = drive(in, _mm256_mul_ps(kc, base), kk, kcSlope, u2);
        const __m256 kb2 = _mm256_fmadd_ps(ev, u2, dotE);
        const __m256 u2Next = drive(in, kb2, kk, kcT4, u1);
        base = _mm256_fmadd_ps(s, u1, _mm256_fmadd_ps(ct, u2, dotC));
        z = _mm256_fmadd_ps(v1, u1, toeplitz(d, y));
        dotE = _mm256_fmadd_ps(ev1, u1, halfSum(_mm256_mul_ps(em, y)));
        dotC = _mm256_fmadd_ps(cv1, u1, halfSum(_mm256_mul_ps(cm, y)));
        u2 = u2Next;
        __m256 tap;
        if (Tap == 4) {
            tap = _mm256_fmadd_ps(slope, u2, base);
        } else {
            constexpr int lane = Tap - 1;
            tap = _mm256_permute_ps(_mm256_fmadd_ps(t, u2, z), _MM_SHUFFLE(lane, lane, lane, lane));
        }
        storeFrame(x + 2 * i, _mm256_fmadd_ps(tap, wet, _mm256_mul_ps(in, dry)));
        dry = _mm256_add_ps(dry, dryStep);
        wet = _mm256_add_ps(wet, wetStep);
    }
    alignas(32) float stages[8], sum[8], dw[16];
    _mm256_store_ps(stages, _mm256_fmadd_ps(t, u2, z));
    _mm256_store_ps(sum, _mm256_fmadd_ps(slope, u2, base));
    _mm256_store_ps(dw, dry);
    _mm256_store_ps(dw + 8, _mm256_div_ps(wet, wetScale));
    r.y1 = StereoPair(stages[0], stages[4]);
    r.y2 = StereoPair(stages[1], stages[5]);
    r.y3 = StereoPair(stages[2], stages[6]);
    r.y4 = StereoPair(stages[3], stages[7]);
    r.sum = StereoPair(sum[0], sum[4]);
    r.dry = StereoPair(dw[0], dw[4]);
    r.wet = StereoPair(dw[8], dw[12]);
}

// Two biquads (the new and the old coefficients) on both channels in one register: lanes new left, new
// right, old left, old right. Every lane runs the baseline's operations in the baseline's order, so the
// result is the baseline's to the bit; the gain is half the operations of two pairs. (Regrouping the
// recursion to shorten its chain from one frame to the next would gain more, but moves a full-resonance
// low cutoff by about 1e-3 of its level after a second.)
void biquadCrossfade(float* stereo, int count, BiquadCrossfadeRun& run) {
    const os::WideVectorExit wideExit;
    const float* c = run.coef;
    const float* o = run.oldCoef;
    const __m128 b0 = _mm_setr_ps(c[0], c[0], o[0], o[0]), b1 = _mm_setr_ps(c[1], c[1], o[1], o[1]);
    const __m128 b2 = _mm_setr_ps(c[2], c[2], o[2], o[2]), a1 = _mm_setr_ps(c[3], c[3], o[3], o[3]);
    const __m128 a2 = _mm_setr_ps(c[4], c[4], o[4], o[4]);
    __m128 s1 = _mm_setr_ps(run.state[0], run.state[4], run.oldState[0], run.oldState[4]);
    __m128 s2 = _mm_setr_ps(run.state[1], run.state[5], run.oldState[1], run.oldState[5]);
    __m128 dry = _mm_setr_ps(run.dry[0], run.dry[1], 0.0f, 0.0f),
           wet = _mm_setr_ps(run.wet[0], run.wet[1], 0.0f, 0.0f);
    const __m128 dryStep = _mm_setr_ps(run.dryStep[0], run.dryStep[1], 0.0f, 0.0f);
    const __m128 wetStep = _mm_setr_ps(run.wetStep[0], run.wetStep[1], 0.0f, 0.0f);
    __m128 g = _mm_set1_ps(run.start);
    const __m128 gStep = _mm_set1_ps(run.step);
    for (int i = 0; i < count; ++i) {
        const __m128 frame = loadPair(stereo + 2 * i);
        const __m128 x = _mm_movelh_ps(frame, frame);
        const __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), s1);
        s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y)), s2);
        s2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y));
        const __m128 swapped = _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 0, 3, 2)); // old, new
        const __m128 mixed = _mm_add_ps(swapped, _mm_mul_ps(_mm_sub_ps(y, swapped), g));
        _mm_storel_pi(reinterpret_cast<__m64*>(stereo + 2 * i),
                      _mm_add_ps(_mm_mul_ps(x, dry), _mm_mul_ps(mixed, wet)));
        g = _mm_add_ps(g, gStep);
        dry = _mm_add_ps(dry, dryStep);
        wet = _mm_add_ps(wet, wetStep);
    }
    alignas(16) float v[4];
    _mm_store_ps(v, s1);
    run.state[0] = v[0];
    run.state[4] = v[1];
    run.oldState[0] = v[2];
    run.oldState[4] = v[3];
    _mm_store_ps(v, s2);
    run.state[1] = v[0];
    run.state[5] = v[1];
    run.oldState[1] = v[2];
    run.oldState[5] = v[3];
    _mm_store_ps(v, dry);
    run.dry[0] = v[0];
    run.dry[1] = v[1];
    _mm_store_ps(v, wet);
    run.wet[0] = v[0];
    run.wet[1] = v[1];
}

// The resonant Ladder of four slots at once: each slot's left/right pair in two of the eight lanes, with
// the baseline's loop and its operations in its order, so each slot's result is the baseline's to the
// bit. (The grouped loop is written over its lane type in ladder_lanes.h; its instantiations here have
// internal linkage.)
#include "engine/filters/ladder_lanes.h"

struct FourPairs {
    __m256 v;

    FourPairs() : v(_mm256_setzero_ps()) {}
    explicit FourPairs(__m256 x) : v(x) {}
    explicit FourPairs(float all) : v(_mm256_set1_ps(all)) {}
    static FourPairs loadLanes(const float* p) { return FourPairs(_mm256_load_ps(p)); }
    // All bits set in the lanes where p is not 0.
    static FourPairs maskLanes(const float* p) {
        return FourPairs(_mm256_cmp_ps(_mm256_load_ps(p), _mm256_setzero_ps(), _CMP_NEQ_UQ));
    }
    void storeLanes(float* p) const { _mm256_store_ps(p, v); }
    FourPairs& operator+=(FourPairs b) {
        v = _mm256_add_ps(v, b.v);
        return *this;
    }
};

inline FourPairs operator+(FourPairs a, FourPairs b) {
    return FourPairs(_mm256_add_ps(a.v, b.v));
}
inline FourPairs operator-(FourPairs a, FourPairs b) {
    return FourPairs(_mm256_sub_ps(a.v, b.v));
}
inline FourPairs operator*(FourPairs a, FourPairs b) {
    return FourPairs(_mm256_mul_ps(a.v, b.v));
}
inline FourPairs abs(FourPairs a) {
    return FourPairs(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v));
}
inline FourPairs select(FourPairs mask, FourPairs a, FourPairs b) {
    return FourPairs(_mm256_blendv_ps(b.v, a.v, mask.v));
}
// 0 where |a| is at most the flush limit (filter_math::flush), a elsewhere (NaN included).
inline FourPairs flushed(FourPairs a) {
    const __m256 small = _mm256_cmp_ps(abs(a).v, _mm256_set1_ps(filter_math::flushLimit), _CMP_LE_OQ);
    return FourPairs(_mm256_andnot_ps(small, a.v));
}
// Whether any lane is not 0 (NaN included).
inline bool anyNonZero(FourPairs a) {
    return _mm256_movemask_ps(_mm256_cmp_ps(a.v, _mm256_setzero_ps(), _CMP_NEQ_UQ)) != 0;
}

// The frames of four slots. The pointers are copied, so that the loops keep them where a store of a frame
// (through a type that may alias any other) cannot change them.
struct FourSlotFrames {
    float* x[4];
    explicit FourSlotFrames(float* const* slots) : x{slots[0], slots[1], slots[2], slots[3]} {}
    static __m128 two(const float* a, const float* b) {
        const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a));
        return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(b));
    }
    FourPairs load(int i) const {
        const __m128 low = two(x[0] + 2 * i, x[1] + 2 * i), high = two(x[2] + 2 * i, x[3] + 2 * i);
        return FourPairs(_mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1));
    }
    void store(int i, FourPairs f) const {
        const __m128 low = _mm256_castps256_ps128(f.v), high = _mm256_extractf128_ps(f.v, 1);
        _mm_storel_pi(reinterpret_cast<__m64*>(x[0] + 2 * i), low);
        _mm_storeh_pi(reinterpret_cast<__m64*>(x[1] + 2 * i), low);
        _mm_storel_pi(reinterpret_cast<__m64*>(x[2] + 2 * i), high);
        _mm_storeh_pi(reinterpret_cast<__m64*>(x[3] + 2 * i), high);
    }
};

template <int Tap> void ladderGroup(float* const* x, int frames, LadderGroupBlock& block) {
    const os::WideVectorExit wideExit;
    runLadderBlock<Tap, FourPairs>(FourSlotFrames{x}, frames, block);
}

// The Std biquad of four slots at once, lane by lane the baseline's operations in its order (the loop
// is written over its lane type in biquad_lanes.h; its instantiations here have internal linkage). Four
// slots share the recursion's chain of dependent operations from one frame to the next.
#include "engine/filters/biquad_lanes.h"

void biquadGroup(float* const* x, int frames, BiquadGroupBlock& block) {
    const os::WideVectorExit wideExit;
    runBiquadBlock<FourPairs>(FourSlotFrames{x}, frames, block);
}

} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {
const FilterLoopSet avx2Loops = {
    {&ladderSteady<1>, &ladderSteady<2>, &ladderSteady<3>, &ladderSteady<4>},
    {nullptr, nullptr, nullptr, nullptr},
    &biquadCrossfade,
    4,
    {&ladderGroup<1>, &ladderGroup<2>, &ladderGroup<3>, &ladderGroup<4>},
    4,
    &biquadGroup,
};
} // namespace

const FilterLoopSet* filterAvx2Loops() {
    static const bool usable = os::simdPathAvailable(os::SimdPath::avx2) && cpuHasFma();
    return usable ? &avx2Loops : nullptr;
}

#else

const FilterLoopSet* filterAvx2Loops() {
    return nullptr;
}

#endif
