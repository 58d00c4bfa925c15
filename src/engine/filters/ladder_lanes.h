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
void runLadderLanes(Frames x, int count, LadderRunOf<P>& r) {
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

#if BRUME_FILTER_SSE2

// Frames starting at frame begin of a block's Frames.
template <class Frames> struct FramesFrom {
    Frames x;
    int begin;
    auto load(int i) const { return x.load(begin + i); }
    template <class P> void store(int i, P v) const { x.store(begin + i, v); }
};

// The resonant Ladder of a group's slots over a block of steps (LadderGroupBlock, filter_loops.h): lane
// type P holds the slots' left/right pairs and Frames reads and writes their frames. Each step begins as
// the slot's own step does (FilterSlot::ladderStepBegin): the state flushed, the coefficients' and the
// gains' increments from the values the last step ended on, and runs runLadderLanes, lane by lane the
// slot's own arithmetic. P has flushed(v) (0 where |v| is at most flushLimit) and anyNonZero(v).
template <int Tap, class P, class Frames, class Block> void runLadderBlock(Frames x, int frames, Block& b) {
    LadderRunOf<P> r;
    r.y1 = P::loadLanes(b.y1);
    r.y2 = P::loadLanes(b.y2);
    r.y3 = P::loadLanes(b.y3);
    r.y4 = P::loadLanes(b.y4);
    r.t = P::loadLanes(b.t);
    r.k = P::loadLanes(b.k);
    r.dry = P::loadLanes(b.dry);
    r.wet = P::loadLanes(b.wet);
    P out = P::loadLanes(b.out);
    const P zero(0.0f), perFrame(1.0f / filter_math::stepFrames);
    for (int step = 0, begin = 0; begin < frames; ++step, begin += filter_math::stepFrames) {
        const auto& s = b.steps[step];
        const P dryLevel = P::loadLanes(s.gains.dry), wetLevel = P::loadLanes(s.gains.wet);
        r.dryStep = (dryLevel - r.dry) * perFrame;
        r.wetStep = (wetLevel - r.wet) * perFrame;
        r.y1 = flushed(r.y1);
        r.y2 = flushed(r.y2);
        r.y3 = flushed(r.y3);
        r.y4 = flushed(r.y4);
        out = flushed(out);
        const P tune = P::loadLanes(s.tune), feedback = P::loadLanes(s.feedback);
        // A 64th as a product: the quotient by a power of two, rounded the same.
        P dt = (tune - r.t) * P(1.0f / 64.0f), dk = (feedback - r.k) * P(1.0f / 64.0f);
        if (step == 0) {
            const P first = P::maskLanes(b.first);
            r.t = select(first, tune, r.t);
            r.k = select(first, feedback, r.k);
            dt = select(first, zero, dt);
            dk = select(first, zero, dk);
        }
        r.tStep = dt;
        r.kStep = dk;
        r.tStep2 = P(2.0f) * dt;
        r.kStep2 = P(2.0f) * dk;
        r.sum = out * P(2.0f);
        const int count = frames - begin < filter_math::stepFrames ? frames - begin : filter_math::stepFrames;
        if (anyNonZero(dt) || anyNonZero(dk))
            runLadderLanes<Tap, true>(FramesFrom<Frames>{x, begin}, count, r);
        else
            runLadderLanes<Tap, false>(FramesFrom<Frames>{x, begin}, count, r);
        out = r.sum * P(0.5f);
    }
    r.y1.storeLanes(b.y1);
    r.y2.storeLanes(b.y2);
    r.y3.storeLanes(b.y3);
    r.y4.storeLanes(b.y4);
    r.t.storeLanes(b.t);
    r.k.storeLanes(b.k);
    r.dry.storeLanes(b.dry);
    r.wet.storeLanes(b.wet);
    out.storeLanes(b.out);
}

#endif
