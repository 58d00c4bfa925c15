// The Std biquad's per-frame loop for a group of slots, written once over a lane type P (a value of one
// or more left/right pairs with +, -, *, +=, each one IEEE single-precision operation per lane, loadLanes
// and storeLanes from aligned memory, maskLanes (all bits set where the value is not 0), and
// select(mask, a, b) taking a where the mask lane is set), and a Frames type that reads and writes the
// slots' frames.
//
// This file is included inside a namespace, with no include guard, by each group build's own translation
// unit (after its target pragma where it has one), so every instantiation is compiled for that target
// and has internal linkage.

// The Std biquad of a group's slots over a block of steps (BiquadGroupBlock, filter_loops.h), as
// FilterSlot::renderStd computes it per slot: each step flushes the states and ramps the gains from the
// values the last step ended on; then y = b0 x + s1, s1 = (b1 x - a1 y) + s2, s2 = b2 x - a2 y (transposed
// direct form II), output y wet + x dry. In a step with a crossfade the old filter runs beside it from the
// same state, and the lanes whose fade mask is set put out x dry + (yo + (y - yo) g) wet, as
// runBiquadCrossfade does; the other lanes keep y (the sum's terms only swap places, which changes no
// bit). Frames gives the frames of the whole block (load, store). P has flushed(v) (0 where |v| is at
// most flushLimit).
template <class P, class Frames, class Block> void runBiquadBlock(Frames x, int frames, Block& b) {
    P s1 = P::loadLanes(b.s1), s2 = P::loadLanes(b.s2), dry = P::loadLanes(b.dry), wet = P::loadLanes(b.wet);
    P lastOld1 = P::loadLanes(b.oldS1), lastOld2 = P::loadLanes(b.oldS2);
    const P zero(0.0f), perFrame(1.0f / filter_math::stepFrames);
    for (int step = 0, begin = 0; begin < frames; ++step, begin += filter_math::stepFrames) {
        const auto& r = b.steps[step];
        const int end = frames - begin < filter_math::stepFrames ? frames : begin + filter_math::stepFrames;
        s1 = flushed(s1);
        s2 = flushed(s2);
        const P dryLevel = P::loadLanes(r.gains.dry), wetLevel = P::loadLanes(r.gains.wet);
        P dryStep = (dryLevel - dry) * perFrame, wetStep = (wetLevel - wet) * perFrame;
        if (step == 0) {
            const P direct = P::maskLanes(b.direct);
            dry = select(direct, dryLevel, dry);
            wet = select(direct, wetLevel, wet);
            dryStep = select(direct, zero, dryStep);
            wetStep = select(direct, zero, wetStep);
        }
        const P b0 = P::loadLanes(r.b0), b1 = P::loadLanes(r.b1), b2 = P::loadLanes(r.b2);
        const P a1 = P::loadLanes(r.a1), a2 = P::loadLanes(r.a2);
        if (r.anyFade) {
            const P ob0 = P::loadLanes(r.oldB0), ob1 = P::loadLanes(r.oldB1), ob2 = P::loadLanes(r.oldB2);
            const P oa1 = P::loadLanes(r.oldA1), oa2 = P::loadLanes(r.oldA2);
            const P fade = P::maskLanes(r.fade);
            P os1 = select(fade, s1, zero), os2 = select(fade, s2, zero);
#if defined(__i386__)
            // With eight vector registers, the loop below would keep the filters' states in memory (a
            // store and a load in their chains from one frame to the next) and the gains in registers.
            // So the gains' ramps are written out first, and the share of the new filter is k / 32 at
            // frame k of the step (the sums of 1 / 32 are exact): the same values as the sums in that loop.
            constexpr int n = sizeof(P) / sizeof(float);
            alignas(32) float dryRamp[filter_math::stepFrames * n], wetRamp[filter_math::stepFrames * n];
            for (int i = 0; i < end - begin; ++i) {
                dry.storeLanes(dryRamp + n * i);
                wet.storeLanes(wetRamp + n * i);
                dry += dryStep;
                wet += wetStep;
            }
            for (int i = begin; i < end; ++i) {
                const P in = x.load(i);
                const P y = b0 * in + s1;
                s1 = (b1 * in - a1 * y) + s2;
                s2 = b2 * in - a2 * y;
                const P yo = ob0 * in + os1;
                os1 = (ob1 * in - oa1 * yo) + os2;
                os2 = ob2 * in - oa2 * yo;
                const P share(static_cast<float>(i - begin) * (1.0f / filter_math::stepFrames));
                const int k = n * (i - begin);
                x.store(i, in * P::loadLanes(dryRamp + k) +
                               select(fade, yo + (y - yo) * share, y) * P::loadLanes(wetRamp + k));
            }
#else
            P g = zero;
            const P gStep(1.0f / filter_math::stepFrames);
            for (int i = begin; i < end; ++i) {
                const P in = x.load(i);
                const P y = b0 * in + s1;
                s1 = (b1 * in - a1 * y) + s2;
                s2 = b2 * in - a2 * y;
                const P yo = ob0 * in + os1;
                os1 = (ob1 * in - oa1 * yo) + os2;
                os2 = ob2 * in - oa2 * yo;
                x.store(i, in * dry + select(fade, yo + (y - yo) * g, y) * wet);
                g += gStep;
                dry += dryStep;
                wet += wetStep;
            }
#endif
            lastOld1 = select(fade, os1, lastOld1);
            lastOld2 = select(fade, os2, lastOld2);
        } else {
            for (int i = begin; i < end; ++i) {
                const P in = x.load(i);
                const P y = b0 * in + s1;
                s1 = (b1 * in - a1 * y) + s2;
                s2 = b2 * in - a2 * y;
                x.store(i, y * wet + in * dry);
                dry += dryStep;
                wet += wetStep;
            }
        }
    }
    s1.storeLanes(b.s1);
    s2.storeLanes(b.s2);
    dry.storeLanes(b.dry);
    wet.storeLanes(b.wet);
    lastOld1.storeLanes(b.oldS1);
    lastOld2.storeLanes(b.oldS2);
}
