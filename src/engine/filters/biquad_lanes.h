// The Std biquad's per-frame loop for a group of slots, written once over a lane type P (a value of one
// or more left/right pairs with +, -, *, +=, each one IEEE single-precision operation per lane, loadLanes
// and storeLanes from aligned memory, and select(mask, a, b) taking a where the mask lane is set), and
// a Frames type that reads and writes the slots' frames.
//
// This file is included inside a namespace, with no include guard, by each group build's own translation
// unit (after its target pragma where it has one), so every instantiation is compiled for that target
// and has internal linkage.

// One control step of the biquad (transposed direct form II) of every slot in the lanes of run, as
// FilterSlot::runBiquad computes it per slot: y = b0 x + s1, s1 = (b1 x - a1 y) + s2, s2 = b2 x - a2 y,
// output y wet + x dry. With Fade, the old filter runs beside it and the lanes whose fade mask is set
// put out x dry + (yo + (y - yo) g) wet, as runBiquadCrossfade does; the other lanes keep y (the sum's
// terms only swap places, which changes no bit), and their old filter's values are not used.
template <class P, class Frames, bool Fade>
void runBiquadLanes(const Frames& x, int count, BiquadGroupRun& r) {
    const P b0 = P::loadLanes(r.b0), b1 = P::loadLanes(r.b1), b2 = P::loadLanes(r.b2);
    const P a1 = P::loadLanes(r.a1), a2 = P::loadLanes(r.a2);
    P s1 = P::loadLanes(r.s1), s2 = P::loadLanes(r.s2);
    P dry = P::loadLanes(r.dry), wet = P::loadLanes(r.wet);
    const P dryStep = P::loadLanes(r.dryStep), wetStep = P::loadLanes(r.wetStep);
    if (Fade) {
        const P ob0 = P::loadLanes(r.oldB0), ob1 = P::loadLanes(r.oldB1), ob2 = P::loadLanes(r.oldB2);
        const P oa1 = P::loadLanes(r.oldA1), oa2 = P::loadLanes(r.oldA2);
        P os1 = P::loadLanes(r.oldS1), os2 = P::loadLanes(r.oldS2);
        P g = P::loadLanes(r.share);
        const P gStep = P::loadLanes(r.shareStep), fade = P::maskLanes(r.fade);
        for (int i = 0; i < count; ++i) {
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
        os1.storeLanes(r.oldS1);
        os2.storeLanes(r.oldS2);
    } else {
        for (int i = 0; i < count; ++i) {
            const P in = x.load(i);
            const P y = b0 * in + s1;
            s1 = (b1 * in - a1 * y) + s2;
            s2 = b2 * in - a2 * y;
            x.store(i, y * wet + in * dry);
            dry += dryStep;
            wet += wetStep;
        }
    }
    s1.storeLanes(r.s1);
    s2.storeLanes(r.s2);
    dry.storeLanes(r.dry);
    wet.storeLanes(r.wet);
}
