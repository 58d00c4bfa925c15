// The global effects' loops with SSE2 lanes: built wherever SSE2 is part of the target's baseline
// (x86-64, 32-bit x86 built for SSE2).
#include <cstdint>

#include "engine/effects/effect_loops.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>

namespace {
#include "engine/effects/reverb_lanes.h"

// Eight lanes as two registers: lines 0-3 and lines 4-7.
struct LanesSse2 {
    struct T {
        __m128 lo, hi;
    };
    struct Offsets {
        uint32_t k[Reverb::lineCount];
    };
    static T set(float x) { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
    static T loadu(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
    static void storeu(float* p, T a) {
        _mm_storeu_ps(p, a.lo);
        _mm_storeu_ps(p + 4, a.hi);
    }
    static T add(T a, T b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
    static T sub(T a, T b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
    static T mul(T a, T b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }

    // Strides 1 and 2 inside a register: the upper lane of each pair takes a + (-b), which is a - b
    // exactly (a sign flip is exact, and IEEE subtraction is the addition of the negated operand).
    static __m128 stride1(__m128 x) {
        const __m128 flip = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
        const __m128 a = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 b = _mm_xor_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 1, 1)), flip);
        return _mm_add_ps(a, b);
    }
    static __m128 stride2(__m128 x) {
        const __m128 flip = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
        const __m128 a = _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 1, 0));
        const __m128 b = _mm_xor_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 2, 3, 2)), flip);
        return _mm_add_ps(a, b);
    }
    static T butterflies(T x) {
        const __m128 lo = stride2(stride1(x.lo)), hi = stride2(stride1(x.hi));
        return {_mm_add_ps(lo, hi), _mm_sub_ps(lo, hi)};
    }

    static Offsets offsets(const int32_t* o) {
        Offsets r;
        for (int k = 0; k < Reverb::lineCount; ++k) r.k[k] = static_cast<uint32_t>(o[k]);
        return r;
    }
    static T readLines(const float (*lines)[Reverb::lineCount], uint32_t n, const Offsets& o, float x5) {
        constexpr uint32_t m = reverb_layout::lineMask;
        return {_mm_setr_ps(lines[(n - o.k[0]) & m][0], lines[(n - o.k[1]) & m][1],
                            lines[(n - o.k[2]) & m][2], lines[(n - o.k[3]) & m][3]),
                _mm_setr_ps(lines[(n - o.k[4]) & m][4], x5, lines[(n - o.k[6]) & m][6],
                            lines[(n - o.k[7]) & m][7])};
    }
    static T readRing(const float* ring, uint32_t P) {
        constexpr uint32_t m = reverb_layout::ringMask;
        const uint32_t* t = reverb_layout::injectionTaps;
        return {_mm_setr_ps(ring[(P + t[0]) & m], ring[(P + t[1]) & m], ring[(P + t[2]) & m],
                            ring[(P + t[3]) & m]),
                _mm_setr_ps(ring[(P + t[4]) & m], ring[(P + t[5]) & m], ring[(P + t[6]) & m],
                            ring[(P + t[7]) & m])};
    }
    static void output(float* frame, float L, float R, float dry, float wet, T lp) {
        frame[0] = dry * L + wet * _mm_cvtss_f32(lp.hi);
        frame[1] = dry * R + wet * _mm_cvtss_f32(_mm_shuffle_ps(lp.hi, lp.hi, _MM_SHUFFLE(1, 1, 1, 1)));
    }
};

// std::floor of each lane: below 2^23 in magnitude the truncation, one less where it lies above x,
// with x's sign (so -0 stays -0); from 2^23 on, infinities and NaN, x itself.
__m128 floorLanes(__m128 x) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(sign, x), _mm_set1_ps(8388608.0f));
    __m128 r = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    r = _mm_sub_ps(r, _mm_and_ps(_mm_cmpgt_ps(r, x), _mm_set1_ps(1.0f)));
    r = _mm_or_ps(r, _mm_and_ps(x, sign));
    return _mm_or_ps(_mm_and_ps(small, r), _mm_andnot_ps(small, x));
}

// saturateToInt of each lane of whole numbers (or NaN, infinities): NaN gives 0, from 2^31 on the
// largest int; the conversion's own out-of-range value is already the smallest.
__m128i saturateLanes(__m128 x) {
    const __m128i r = _mm_cvttps_epi32(x);
    const __m128i above = _mm_castps_si128(_mm_cmpge_ps(x, _mm_set1_ps(2147483648.0f)));
    return _mm_and_si128(_mm_xor_si128(r, above), _mm_castps_si128(_mm_cmpord_ps(x, x)));
}

// Two floats in the low lanes (the upper lanes 0), moved as 64 bits of integer data: no alignment
// needed, and no floating-point load that could touch their bits.
__m128 loadPair(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
void storePair(float* p, __m128 x) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(x));
}

// The chorus's sample loop with the left channel in lane 0 and the right in lane 1 (lanes 2 and 3 run
// on zeros): the portable loop's operations per channel.
void chorusLanes(Chorus& c, const ChorusRun& run, const float* sineL, const float* sineR, float* x,
                 int count) {
    constexpr unsigned mask = Chorus::lineFrames - 1;
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 kLP = _mm_set1_ps(run.kLP), kHP = _mm_set1_ps(run.kHP);
    const __m128 t = _mm_set1_ps(run.t), v = _mm_set1_ps(run.v);
    const __m128 feedback = _mm_set1_ps(run.feedback), mix = _mm_set1_ps(run.mix);
    const bool flip = run.flip;
    float* const line = c.line;
    __m128 lp = _mm_setr_ps(c.lowPassL, c.lowPassR, 0.0f, 0.0f);
    __m128 hp = _mm_setr_ps(c.highPassL, c.highPassR, 0.0f, 0.0f);
    __m128 tap = _mm_setr_ps(c.tapL, c.tapR, 0.0f, 0.0f);
    unsigned w = c.writeIndex;
    for (int i = 0; i < count; ++i) {
        const __m128 sine = _mm_unpacklo_ps(_mm_load_ss(sineL + i), _mm_load_ss(sineR + i));
        const __m128 d = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(sine, one), half), v), t);

        const __m128 in = loadPair(x + 2 * i);
        lp = _mm_add_ps(lp, _mm_mul_ps(_mm_sub_ps(in, lp), kLP));
        hp = _mm_add_ps(hp, _mm_mul_ps(_mm_sub_ps(lp, hp), kHP));
        storePair(line + 2 * w, _mm_add_ps(_mm_sub_ps(hp, lp), _mm_mul_ps(feedback, tap)));

        const __m128 whole = floorLanes(d);
        const __m128i back = saturateLanes(whole);
        const unsigned iL = (w - static_cast<unsigned>(_mm_cvtsi128_si32(back))) & mask;
        const unsigned iR =
            (w - static_cast<unsigned>(_mm_cvtsi128_si32(_mm_shuffle_epi32(back, _MM_SHUFFLE(1, 1, 1, 1))))) &
            mask;
        const __m128 a = _mm_unpacklo_ps(_mm_load_ss(line + 2 * iL), _mm_load_ss(line + 2 * iR + 1));
        const __m128 b = _mm_unpacklo_ps(_mm_load_ss(line + 2 * ((iL - 1) & mask)),
                                         _mm_load_ss(line + 2 * ((iR - 1) & mask) + 1));
        tap = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_sub_ps(d, whole)));

        const __m128 wet = flip ? _mm_shuffle_ps(tap, tap, _MM_SHUFFLE(3, 2, 0, 1)) : tap;
        storePair(x + 2 * i, _mm_add_ps(in, _mm_mul_ps(_mm_sub_ps(wet, in), mix)));
        w = (w + 1) & mask;
    }
    float state[4];
    _mm_storeu_ps(state, lp);
    c.lowPassL = state[0];
    c.lowPassR = state[1];
    _mm_storeu_ps(state, hp);
    c.highPassL = state[0];
    c.highPassR = state[1];
    _mm_storeu_ps(state, tap);
    c.tapL = state[0];
    c.tapR = state[1];
    c.writeIndex = static_cast<uint16_t>(w);
}

// The phaser's stage loop with the left channel in lane 0 and the right in lane 1 (lanes 2 and 3 run on
// zeros): Phaser::portableLoop's operations per channel, one division (and square root) for both.
template <bool closedLoop>
void phaserStages(Phaser& ph, const PhaserRun& run, const float* sweepL, const float* sweepR, float* x,
                  int count) {
    const __m128 one = _mm_set1_ps(1.0f), m = _mm_set1_ps(run.spread), mix = _mm_set1_ps(run.mix);
    const float feedback = run.feedback;
    const int n = run.stages;
    float feedbackL = ph.feedbackL, feedbackR = ph.feedbackR;
    for (int i = 0; i < count; ++i) {
        __m128 d = _mm_unpacklo_ps(_mm_load_ss(sweepL + i), _mm_load_ss(sweepR + i));
        const __m128 in = loadPair(x + 2 * i);
        __m128 v = _mm_add_ps(in, _mm_setr_ps(feedback * phaser_loop::boundFeedback(feedbackL),
                                              feedback * phaser_loop::boundFeedback(feedbackR), 0.0f, 0.0f));
        for (int k = 0; k < n; ++k) {
            Phaser::Stage& st = ph.stage[k];
            const __m128 c = _mm_div_ps(_mm_sub_ps(one, d), _mm_add_ps(one, d));
            __m128 state = loadPair(&st.stateL);
            if (closedLoop) {
                const __m128 previous = loadPair(&st.coefL);
                state = _mm_mul_ps(state,
                                   _mm_sqrt_ps(_mm_div_ps(_mm_sub_ps(one, _mm_mul_ps(c, c)),
                                                          _mm_sub_ps(one, _mm_mul_ps(previous, previous)))));
            }
            storePair(&st.coefL, c);
            const __m128 y = _mm_sub_ps(state, _mm_mul_ps(c, v));
            storePair(&st.stateL, _mm_add_ps(_mm_mul_ps(c, y), v));
            v = y;
            d = _mm_mul_ps(d, m);
        }
        feedbackL = _mm_cvtss_f32(v);
        feedbackR = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        storePair(x + 2 * i, _mm_add_ps(in, _mm_mul_ps(_mm_sub_ps(v, in), mix)));
    }
    ph.feedbackL = feedbackL;
    ph.feedbackR = feedbackR;
}

void phaserLanes(Phaser& ph, const PhaserRun& run, const float* sweepL, const float* sweepR, float* x,
                 int count) {
    if (run.closedLoop)
        phaserStages<true>(ph, run, sweepL, sweepR, x, count);
    else
        phaserStages<false>(ph, run, sweepL, sweepR, x, count);
}

} // namespace

Reverb::Loop reverbSse2Loop() {
    return &reverbLanesLoop<LanesSse2>;
}

Chorus::Loop chorusSse2Loop() {
    return &chorusLanes;
}

Phaser::Loop phaserSse2Loop() {
    return &phaserLanes;
}

#else

Reverb::Loop reverbSse2Loop() {
    return nullptr;
}

Chorus::Loop chorusSse2Loop() {
    return nullptr;
}

Phaser::Loop phaserSse2Loop() {
    return nullptr;
}

#endif
