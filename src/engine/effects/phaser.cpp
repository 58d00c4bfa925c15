#include "engine/effects/phaser.h"

#include <algorithm>
#include <cmath>

#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/effect_common.h"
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

// The feedback path's bound. At a feedback of +1 or -1 the loop's gain reaches 1 and the swept allpass
// chain can build up without limit (fast sweeps over many stages do so below 1 too); a feedback value
// beyond the bound clears the stages and the feedback at the next control step (one that is not finite
// is cleared by the next call, as a reset does). Normal settings stay far below it
// (about 3 at a feedback of 0.9 on full-scale noise, 15 at 0.99).
constexpr float feedbackBound = 64.0f;

// The sweep's shape over a position of -2..2: a sine-like curve through 0.5, 0 (at -1), 0.5, 1 (at 1).
inline float sweepShape(float q) {
    return ((2.0f - std::fabs(q)) * q + 1.0f) * 0.5f;
}

} // namespace

void Phaser::clearLoop() {
    for (Stage& s : stage) s.stateL = s.stateR = 0.0f;
    feedbackL = feedbackR = 0.0f;
}

void Phaser::process(float* stereo, const float* speed, int frames) {
    const PhaserParams& p = *params;
    if (!active()) return;
    // A NaN or infinity anywhere in the state (from the input, or a speed row) starts the phaser over as
    // a reset leaves it.
    bool finite = allFinite({feedbackL, feedbackR, position});
    for (const Stage& st : stage) finite = finite && allFinite({st.stateL, st.stateR});
    if (!finite) reset(*engine, *params);

    const float rate = engine->sampleRate;
    const float g = fx::onePole(p.freq1, rate);
    const float o = fx::onePole(p.freq2, rate) - g;
    const float m = p.spread + 1.0f;
    const int n = std::clamp(roundHalfUp(p.stages), 0, maxStages);
    const float e = 4.0f / (rate * p.period);
    const float feedback = p.feedback;
    const float mix = p.mix;
    const float wideOffset = p.wide * 2.0f / 180.0f;

    fx::flush(feedbackL);
    fx::flush(feedbackR);
    for (int k = 0; k < n; ++k) {
        fx::flush(stage[k].coefL);
        fx::flush(stage[k].coefR);
        fx::flush(stage[k].stateL);
        fx::flush(stage[k].stateR);
    }

    for (int start = 0; start < frames; start += controlInterval) {
        const int end = std::min(frames, start + controlInterval);
        const float s = speed ? speed[std::min(start / controlInterval, controlValues - 1)] : 0.0f;
        const float u = (maths::pow(16.0f, s / 127.0f) + 1.0f) * e;
        if (std::fabs(feedbackL) > feedbackBound || std::fabs(feedbackR) > feedbackBound) clearLoop();
        for (int i = start; i < end; ++i) {
            position += u;
            if (position > 2.0f) position = std::min(std::max(position - 4.0f, -2.0f), 2.0f);
            float a = wideOffset + position;
            if (a > 2.0f)
                a -= 4.0f;
            else if (a < -2.0f)
                a += 4.0f;
            a = std::min(std::max(a, -2.0f), 2.0f);
            float dL = sweepShape(position) * o + g;
            float dR = sweepShape(a) * o + g;

            const float inL = stereo[2 * i], inR = stereo[2 * i + 1];
            float xL = inL + feedback * feedbackL;
            float xR = inR + feedback * feedbackR;
            for (int k = 0; k < n; ++k) {
                Stage& st = stage[k];
                const float cL = (1.0f - dL) / (1.0f + dL);
                const float cR = (1.0f - dR) / (1.0f + dR);
                st.coefL = cL;
                st.coefR = cR;
                const float yL = st.stateL - cL * xL;
                st.stateL = cL * yL + xL;
                xL = yL;
                const float yR = st.stateR - cR * xR;
                st.stateR = cR * yR + xR;
                xR = yR;
                dL *= m;
                dR *= m;
            }
            feedbackL = xL;
            feedbackR = xR;
            stereo[2 * i] = inL + (xL - inL) * mix;
            stereo[2 * i + 1] = inR + (xR - inR) * mix;
        }
    }
}
