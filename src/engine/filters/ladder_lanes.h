// The resonant Ladder's per-frame loop and the coefficients it runs on, written once over a lane type P
// (a value of one or more left/right pairs with +, -, *, += and abs, each one IEEE single-precision
// operation per lane, and a constructor from a float that sets every lane).
//
// This file is included inside a namespace, with no include guard: by ladder_kernel.h into filter_math
// for the baseline build, and by a wide build's own translation unit after its target pragma, so that
// every instantiation there is compiled for that target and has internal linkage.

// The coefficients of one half step at tune t and feedback gain k: with q = 1 - t, stage n after the
// half step is P_n + t^n × u, where P_n = q y_n + t q y_(n-1) + t² q y_(n-2) + ... gathers the stages'
// previous values and u = x - k × fb(feedback source) is the step's input.
//
// The loops below are written over a lane type P: StereoPair for one slot's left/right pair, or a wider
// type holding the pairs of several slots side by side (the grouped loops), with the same arithmetic
// per lane.
template <class P> struct HalfStepOf { P q, t1, t2, t3, t4, m1, m2, m3, kc; };

template <class P> inline HalfStepOf<P> halfStep(P t, P k) {
    HalfStepOf<P> h;
    h.q = P(1.0f) - t;
    h.t1 = t;
    h.t2 = t * t;
    h.t3 = h.t2 * t;
    h.t4 = h.t2 * h.t2;
    h.m1 = t * h.q;
    h.m2 = h.t2 * h.q;
    h.m3 = h.t3 * h.q;
    h.kc = P(0.17f) * k;
    return h;
}

// The running values of one control step of the resonant ladder.
template <class P> struct LadderRunOf {
    P t, k, tStep, kStep, tStep2, kStep2;
    P y1, y2, y3, y4;
    P sum; // twice the last output average: the feedback source
    P dry, wet, dryStep, wetStep;
};

// x - k × fb(S / 2) with fb(v) = 0.34 (v + |v + 0.4| - |v - 0.4|) = 0.17 (S + |S + 0.8| - |S - 0.8|),
// for a feedback source S = base + slope × u that the previous update leaves as its base, slope and
// input. kc = 0.17 k is never negative, so it multiplies into the magnitudes; after u only a product, a
// sum, the magnitudes and two sums remain in series.
template <class P> inline P drive(P in, P kc, P base, P slope, P u) {
    const P kb = kc * base, kk = kc * P(0.8f);
    const P v = (kc * slope) * u;
    return ((in - kb) - v) + (abs((kb - kk) + v) - abs((kb + kk) + v));
}

// Both half steps of count frames. Computing the P_n beside the feedback keeps the chain from one frame
// to the next down to the two feedback clips instead of eight stage updates. Without a ramp the
// coefficients are the same for every half step. Frames gives the lanes' input of frame i (load) and takes
// their output (store).
template <int Tap, bool Ramp, class P, class Frames>
void runLadderLanes(const Frames& x, int count, LadderRunOf<P>& r) {
    HalfStepOf<P> h1 = halfStep(r.t, r.k), h2 = h1;
    const P half(0.5f);
    P y1 = r.y1, y2 = r.y2, y3 = r.y3, y4 = r.y4, dry = r.dry, wet = r.wet;
    // The feedback source (twice the last output average) as base + slope × u.
    P base = r.sum, slope(0.0f), u(0.0f);
    for (int i = 0; i < count; ++i) {
        if (Ramp) {
            h1 = halfStep(r.t + r.tStep, r.k + r.kStep);
            h2 = halfStep(r.t + r.tStep2, r.k + r.kStep2);
            r.t = h2.t1;
            r.k = r.k + r.kStep2;
        }
        const P in = x.load(i);
        // First half step.
        const P p1 = h1.q * y1, p2 = h1.q * y2 + h1.m1 * y1, p3 = h1.q * y3 + (h1.m1 * y2 + h1.m2 * y1);
        const P p4 = (h1.q * y4 + h1.m1 * y3) + (h1.m2 * y2 + h1.m3 * y1);
        const P u1 = drive(in, h1.kc, base, slope, u);
        const P a1 = p1 + h1.t1 * u1, a2 = p2 + h1.t2 * u1, a3 = p3 + h1.t3 * u1, a4 = p4 + h1.t4 * u1;
        // Second half step, with the same input; its source is a4 + y4.
        const P r1 = h2.q * a1, r2 = h2.q * a2 + h2.m1 * a1, r3 = h2.q * a3 + (h2.m1 * a2 + h2.m2 * a1);
        const P r4 = (h2.q * a4 + h2.m1 * a3) + (h2.m2 * a2 + h2.m3 * a1);
        const P u2 = drive(in, h2.kc, p4 + y4, h1.t4, u1);
        y1 = r1 + h2.t1 * u2;
        y2 = r2 + h2.t2 * u2;
        y3 = r3 + h2.t3 * u2;
        y4 = r4 + h2.t4 * u2;
        base = r4 + a4; // the next source, y4 + a4
        slope = h2.t4;
        u = u2;
        const P tap = Tap == 4 ? (base + slope * u) * half : Tap == 3 ? y3 : Tap == 2 ? y2 : y1;
        x.store(i, in * dry + tap * wet);
        dry += r.dryStep;
        wet += r.wetStep;
    }
    r.y1 = y1;
    r.y2 = y2;
    r.y3 = y3;
    r.y4 = y4;
    r.sum = base + slope * u;
    r.dry = dry;
    r.wet = wet;
}

// Calls f(a.v, b.v) for each value v of two runs, in member order.
template <class A, class B, class F> inline void forEachRunValue(A& a, B& b, F&& f) {
    f(a.t, b.t);
    f(a.k, b.k);
    f(a.tStep, b.tStep);
    f(a.kStep, b.kStep);
    f(a.tStep2, b.tStep2);
    f(a.kStep2, b.kStep2);
    f(a.y1, b.y1);
    f(a.y2, b.y2);
    f(a.y3, b.y3);
    f(a.y4, b.y4);
    f(a.sum, b.sum);
    f(a.dry, b.dry);
    f(a.wet, b.wet);
    f(a.dryStep, b.dryStep);
    f(a.wetStep, b.wetStep);
}
constexpr int runValueCount = 15;

#if BRUME_FILTER_SSE2

// One step of the resonant Ladder for G slots at once, lane type P holding G left/right pairs (lanes
// 2g, 2g + 1 for slot g) and Frames reading and writing the G slots' frames. The slots' runs (one
// StereoPair per value, its pair in the low lanes: LadderRun) are moved into the lanes through memory and
// back.
template <int G, class P, class Frames, int Tap, bool Ramp, class Run>
void runLadderGroup(float* const* x, int count, Run* const* runs) {
    alignas(32) float lanes[runValueCount][2 * G];
    for (int g = 0; g < G; ++g) {
        int n = 0;
        (forEachRunValue)(*runs[g], *runs[g], [&](StereoPair& s, StereoPair&) {
            _mm_storel_pi(reinterpret_cast<__m64*>(&lanes[n++][2 * g]), s.v);
        });
    }
    LadderRunOf<P> wide;
    int n = 0;
    forEachRunValue(wide, wide, [&](P& v, P&) { v = P::loadLanes(lanes[n++]); });
    runLadderLanes<Tap, Ramp>(Frames{x}, count, wide);
    n = 0;
    forEachRunValue(wide, wide, [&](P& v, P&) { v.storeLanes(lanes[n++]); });
    for (int g = 0; g < G; ++g) {
        n = 0;
        (forEachRunValue)(*runs[g], *runs[g], [&](StereoPair& s, StereoPair&) {
            const __m128 pair =
                _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&lanes[n++][2 * g]));
            s.v = _mm_movelh_ps(pair, pair);
        });
    }
}

#endif
