#include "engine/effects/phaser.h"

#include <algorithm>
#include <cmath>

#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/effect_common.h"
#include "engine/effects/effect_loops.h"
#include "engine/synth_engine.h"

void Phaser::declareParameters(PhaserParams& p, ParameterRegistry& registry) {
    using decl::declare;
    p.on = 0.0f;
    p.stages = 8.0f;
    p.freq1 = 5000.0f;
    p.freq2 = 7000.0f;
    // The spread has no initial value of its own: it starts at 0 so that its parameter's default is
    // the same in every instance.
    p.spread = 0.0f;
    p.period = 2.0f;
    p.wide = 0.0f;
    p.feedback = 0.0f;
    p.mix = 0.5f;

    LayoutRowScope row(registry);
    declare(registry, 12, 12, "", &p.on, CurveStepped, 0.5f, 0.5f, nullptr, "PhsOn|Phaser On");
    declare(registry, 12, 12, "", &p.stages, CurveStepped, 8.0f, 4.0f, nullptr, "PhsS|Phaser Stages");
    declare(registry, 12, 12, "", &p.freq1, CurveExponential, 500.0f, 5.0f, nullptr, "PhsF|Phaser Freq 1");
    declare(registry, 12, 12, "", &p.freq2, CurveExponential, 500.0f, 5.0f, nullptr, "PhsF2|Phaser Freq 2");
    declare(registry, 12, 12, "", &p.spread, CurveLinear, 0.5f, 0.5f, nullptr, "PhsSp|Phaser Spread");
    declare(registry, 12, 12, "", &p.period, CurveExponential, 0.5f, 6.0f, nullptr, "PhsP|Phaser Period");
    declare(registry, 12, 12, "", &p.wide, CurveLinear, 0.0f, 180.0f, nullptr, "PhsW|Phaser Wide");
    declare(registry, 12, 12, "", &p.feedback, CurveLinear, 0.0f, 1.0f, nullptr, "PhsFb|Phaser Feedback");
    declare(registry, 12, 12, "", &p.mix, CurveLinear, 0.5f, 0.5f, nullptr, "PhsM|Phaser Mix");
}

void Phaser::reset(SynthEngine& e, PhaserParams& p) {
    engine = &e;
    params = &p;
    for (Stage& s : stage) s.stateL = s.stateR = 0.0f;
    feedbackL = feedbackR = 0.0f;
    position = 0.0f;
}

namespace {

// The sweep's shape over a position of -2..2: a sine-like curve through 0.5, 0 (at -1), 0.5, 1 (at 1).
inline float sweepShape(float q) {
    return ((2.0f - std::fabs(q)) * q + 1.0f) * 0.5f;
}

// One all-pass stage, y = s - c x, s' = c y + x. In the loop (closedLoop) its state is first rescaled by
// sqrt((1 - c^2) / (1 - c_prev^2)), the previous frame's coefficient being the one stored: the stage
// then works as the energy-preserving (normalised) form of the same all-pass, whose state s /
// sqrt(1 - c^2) is unchanged by a change of c. Without that, a coefficient that moves quickly (a fast
// sweep over a wide range, spread stages near -1) pumps energy into the states, and the loop builds up
// even below a feedback of 1. A still coefficient rescales by exactly 1.
template <bool closedLoop> inline float allPass(float& state, float& storedCoef, float c, float x) {
    if (closedLoop) {
        const float previous = storedCoef;
        state *= std::sqrt((1.0f - c * c) / (1.0f - previous * previous));
    }
    storedCoef = c;
    const float y = state - c * x;
    state = c * y + x;
    return y;
}

template <bool closedLoop>
void portableStages(Phaser& ph, const PhaserRun& run, const float* sweepL, const float* sweepR, float* stereo,
                    int count) {
    const float m = run.spread, feedback = run.feedback, mix = run.mix;
    const int n = run.stages;
    for (int i = 0; i < count; ++i) {
        float dL = sweepL[i], dR = sweepR[i];
        const float inL = stereo[2 * i], inR = stereo[2 * i + 1];
        float xL = inL + feedback * phaser_loop::boundFeedback(ph.feedbackL);
        float xR = inR + feedback * phaser_loop::boundFeedback(ph.feedbackR);
        for (int k = 0; k < n; ++k) {
            Phaser::Stage& st = ph.stage[k];
            xL = allPass<closedLoop>(st.stateL, st.coefL, (1.0f - dL) / (1.0f + dL), xL);
            xR = allPass<closedLoop>(st.stateR, st.coefR, (1.0f - dR) / (1.0f + dR), xR);
            dL *= m;
            dR *= m;
        }
        ph.feedbackL = xL;
        ph.feedbackR = xR;
        stereo[2 * i] = inL + (xL - inL) * mix;
        stereo[2 * i + 1] = inR + (xR - inR) * mix;
    }
}

} // namespace

void Phaser::portableLoop(Phaser& phaser, const PhaserRun& run, const float* sweepL, const float* sweepR,
                          float* stereo, int count) {
    if (run.closedLoop)
        portableStages<true>(phaser, run, sweepL, sweepR, stereo, count);
    else
        portableStages<false>(phaser, run, sweepL, sweepR, stereo, count);
}

Phaser::Loop Phaser::loopFor(os::SimdPath path) {
    if (path != os::SimdPath::portable)
        if (Loop loop = phaserSse2Loop()) return loop;
    return &portableLoop;
}

void Phaser::process(float* stereo, const float* speed, int frames) {
    const PhaserParams& p = *params;
    if (!active()) return;
    // A NaN or infinity anywhere in the state (from the input, or a speed row) starts the phaser over as
    // a reset leaves it.
    bool finite = allFinite({feedbackL, feedbackR, position});
    for (const Stage& st : stage) finite = finite && allFinite({st.stateL, st.stateR});
    if (!finite) reset(*engine, *params);

    const int n = std::clamp(roundHalfUp(p.stages), 0, maxStages);
    fx::flush(feedbackL);
    fx::flush(feedbackR);
    for (int k = 0; k < n; ++k) {
        fx::flush(stage[k].coefL);
        fx::flush(stage[k].coefR);
        fx::flush(stage[k].stateL);
        fx::flush(stage[k].stateR);
    }
    const float rate = engine->sampleRate;
    const float g = fx::onePole(p.freq1, rate);
    const float o = fx::onePole(p.freq2, rate) - g;
    const float e = 4.0f / (rate * p.period);
    const float wideOffset = p.wide * 2.0f / 180.0f;
    PhaserRun run;
    run.spread = p.spread + 1.0f;
    run.feedback = std::clamp(p.feedback, -phaser_loop::maxFeedback, phaser_loop::maxFeedback);
    run.mix = p.mix;
    run.stages = n;
    // Without feedback there is no loop: the stages run as plain all-passes.
    run.closedLoop = p.feedback != 0.0f;
    const Loop loop = loopFor(path);

    // The sweep depends on nothing but its position: a control interval's first-stage values are worked
    // out first, then the stages run over its frames.
    float sweepL[controlInterval], sweepR[controlInterval];
    for (int start = 0; start < frames; start += controlInterval) {
        const int end = std::min(frames, start + controlInterval);
        const float s = speed ? speed[std::min(start / controlInterval, controlValues - 1)] : 0.0f;
        const float u = (maths::pow(16.0f, s / 127.0f) + 1.0f) * e;
        for (int i = 0; i < end - start; ++i) {
            position += u;
            if (position > 2.0f) position = std::min(std::max(position - 4.0f, -2.0f), 2.0f);
            float a = wideOffset + position;
            if (a > 2.0f)
                a -= 4.0f;
            else if (a < -2.0f)
                a += 4.0f;
            a = std::min(std::max(a, -2.0f), 2.0f);
            sweepL[i] = sweepShape(position) * o + g;
            sweepR[i] = sweepShape(a) * o + g;
        }
        loop(*this, run, sweepL, sweepR, stereo + 2 * start, end - start);
    }
}
