// The per-frame loops of the resonant Ladder kinds, on left/right pairs. The slot's render computes the
// coefficients of each control step and runs one of these loops over the step's frames.
#pragma once

#include "engine/filters/filter_math.h"
#include "engine/filters/stereo_pair.h"

namespace filter_math {

#include "engine/filters/ladder_lanes.h"

using HalfStep = HalfStepOf<StereoPair>;
using LadderRun = LadderRunOf<StereoPair>;

// The frames of one slot's interleaved stereo buffer as pairs.
struct PairFrames {
    float* x;
    StereoPair load(int i) const { return StereoPair::load(x + 2 * i); }
    void store(int i, StereoPair v) const { v.store(x + 2 * i); }
};

// runLadderLanes on one slot's interleaved stereo frames.
template <int Tap, bool Ramp> void runLadder(float* x, int count, LadderRun& r) {
    runLadderLanes<Tap, Ramp>(PairFrames{x}, count, r);
}

#if BRUME_FILTER_SSE2

// The coefficients of a half step laid out for stages held two to a vector: stage pairs (1, 2) and
// (3, 4), each lane pair left and right.
struct PackedHalfStep {
    __m128 q, m1, m2, m3, t12, t34;
};

inline PackedHalfStep packHalfStep(const HalfStep& h) {
    return {h.q.v, h.m1.v, h.m2.v, h.m3.v, _mm_movelh_ps(h.t1.v, h.t2.v), _mm_movelh_ps(h.t3.v, h.t4.v)};
}

// P_n of every stage from the stages (y1, y2) and (y3, y4): P12 = (q y1, q y2 + m1 y1) and
// P34 = ((q y3 + m1 y2) + m2 y1, (q y4 + m1 y3) + (m2 y2 + m3 y1)).
inline void packedPrevious(const PackedHalfStep& h, __m128 y12, __m128 y34, __m128& p12, __m128& p34) {
    const __m128 z1 = _mm_movelh_ps(_mm_setzero_ps(), y12);               // (0, y1)
    const __m128 y23 = _mm_shuffle_ps(y12, y34, _MM_SHUFFLE(1, 0, 3, 2)); // (y2, y3)
    p12 = _mm_add_ps(_mm_mul_ps(h.q, y12), _mm_mul_ps(h.m1, z1));
    p34 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(h.q, y34), _mm_mul_ps(h.m1, y23)),
                     _mm_add_ps(_mm_mul_ps(h.m2, y12), _mm_mul_ps(h.m3, z1)));
}

inline StereoPair lowPair(__m128 x) {
    return StereoPair(_mm_movelh_ps(x, x));
}
inline StereoPair highPair(__m128 x) {
    return StereoPair(_mm_movehl_ps(x, x));
}

// The weights of a frame's two half steps that runLadderFast applies to the stages at the frame's start.
struct FrameWeights {
    PackedHalfStep g1, g2;
    __m128 e12, e34; // kc2 (P4 + y4), the second half step's kc times its source, from (y1, y2), (y3, y4)
    __m128 w12, w34; // b0, the part of the next source y4 + a4 without u1
    StereoPair s;    // the factor of u1 in the next source
    StereoPair ks2, kk2;
};

inline FrameWeights frameWeights(const HalfStep& h1, const HalfStep& h2) {
    FrameWeights f;
    f.g1 = packHalfStep(h1);
    f.g2 = packHalfStep(h2);
    const StereoPair one(1.0f), kc2 = h2.kc;
    // P4 + y4 = (q + 1) y4 + m1 y3 + m2 y2 + m3 y1 with the first half step's coefficients.
    f.e12 = _mm_movelh_ps((kc2 * h1.m3).v, (kc2 * h1.m2).v);
    f.e34 = _mm_movelh_ps((kc2 * h1.m1).v, (kc2 * (h1.q + one)).v);
    // y4 + a4 = r4 + a4 = c1 a1 + c2 a2 + c3 a3 + c4 a4 with the second half step's weights c, and
    // a_n = P_n + t_n u1 with the P_n written out in the stages.
    const StereoPair c1 = h2.m3, c2 = h2.m2, c3 = h2.m1, c4 = h2.q + one;
    const StereoPair q = h1.q, m1 = h1.m1, m2 = h1.m2, m3 = h1.m3;
    f.w12 = _mm_movelh_ps(((c1 * q + c2 * m1) + (c3 * m2 + c4 * m3)).v, ((c2 * q + c3 * m1) + c4 * m2).v);
    f.w34 = _mm_movelh_ps((c3 * q + c4 * m1).v, (c4 * q).v);
    f.s = (c1 * h1.t1 + c2 * h1.t2) + (c3 * h1.t3 + c4 * h1.t4);
    f.ks2 = kc2 * h1.t4;
    f.kk2 = kc2 * StereoPair(0.8f);
    return f;
}

// The sum of the two stage pairs' lanes of a weighted pair of vectors, as a pair.
inline StereoPair weighted(__m128 w12, __m128 y12, __m128 w34, __m128 y34) {
    const __m128 d = _mm_add_ps(_mm_mul_ps(w12, y12), _mm_mul_ps(w34, y34));
    return lowPair(d) + highPair(d);
}

// The loop of runLadder without a ramp, with two stages to a vector, which halves the stage arithmetic
// (the pairs otherwise fill only half of each vector). The loop is bound by its chains of dependent
// operations from one frame to the next, so the two feedback sources are computed from the stages at
// the frame's start with weights fixed over the step: the second half step's source P4 + y4 directly,
// and the next frame's source y4 + a4 as b0 + s u1. Neither then waits on the stage updates of a half
// step. (Under a ramp the weights would change every frame, and the plain loop measures no slower than
// any rearrangement tried.) Agrees with runLadder within float rounding.
template <int Tap> void runLadderSteady(float* x, int count, LadderRun& r) {
    const HalfStep h = halfStep(r.t, r.k);
    const FrameWeights f = frameWeights(h, h);
    const StereoPair half(0.5f);
    __m128 y12 = _mm_movelh_ps(r.y1.v, r.y2.v), y34 = _mm_movelh_ps(r.y3.v, r.y4.v);
    StereoPair dry = r.dry, wet = r.wet;
    // The source's slope multiplies u = 0 in the first frame, so it may start at its value in the
    // frames after (which keeps it fixed over the step).
    StereoPair base = r.sum, u(0.0f);
    const StereoPair slope = h.t4;
    for (int i = 0; i < count; ++i) {
        const StereoPair in = StereoPair::load(x + 2 * i);
        // First half step.
        __m128 p12, p34;
        packedPrevious(f.g1, y12, y34, p12, p34);
        const StereoPair kb2 = weighted(f.e12, y12, f.e34, y34);
        const StereoPair b0 = weighted(f.w12, y12, f.w34, y34);
        const StereoPair u1 = drive(in, h.kc, base, slope, u);
        const __m128 a12 = _mm_add_ps(p12, _mm_mul_ps(f.g1.t12, u1.v));
        const __m128 a34 = _mm_add_ps(p34, _mm_mul_ps(f.g1.t34, u1.v));
        // Second half step, with the same input and the source a4 + y4 (drive with kb2 for kc × source).
        __m128 r12, r34;
        packedPrevious(f.g2, a12, a34, r12, r34);
        const StereoPair v2 = f.ks2 * u1;
        const StereoPair u2 = ((in - kb2) - v2) + (abs((kb2 - f.kk2) + v2) - abs((kb2 + f.kk2) + v2));
        y12 = _mm_add_ps(r12, _mm_mul_ps(f.g2.t12, u2.v));
        y34 = _mm_add_ps(r34, _mm_mul_ps(f.g2.t34, u2.v));
        base = b0 + f.s * u1;
        u = u2;
        const StereoPair tap = Tap == 4   ? (base + slope * u) * half
                               : Tap == 3 ? lowPair(y34)
                               : Tap == 2 ? highPair(y12)
                                          : lowPair(y12);
        (in * dry + tap * wet).store(x + 2 * i);
        dry += r.dryStep;
        wet += r.wetStep;
    }
    r.y1 = lowPair(y12);
    r.y2 = highPair(y12);
    r.y3 = lowPair(y34);
    r.y4 = highPair(y34);
    r.sum = base + slope * u;
    r.dry = dry;
    r.wet = wet;
}

#else

template <int Tap> void runLadderSteady(float* x, int count, LadderRun& r) {
    runLadder<Tap, false>(x, count, r);
}

#endif

} // namespace filter_math
