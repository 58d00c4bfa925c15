#include "engine/effects/limiter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/effect_common.h"
#include "engine/synth_engine.h"

void Limiter::declareParameters(LimiterParams& p, ParameterRegistry& registry) {
    using decl::declare;
    p.on = 0.0f;
    p.type = 0.0f;
    p.attack = 0.01f;
    p.release = 0.1f;
    p.threshold = 0.75f;
    p.mix = 1.0f;
    p.gain = 1.0f;

    {
        LayoutColumnScope column(registry);
        declare(registry, 12, 12, "on", &p.on, CurveStepped, 0.5f, 0.5f, nullptr, "LimOn|Limiter On");
    }
    {
        LayoutColumnScope column(registry);
        decl::element(registry, "LIM_DISP", 12, 12);
    }
    LayoutColumnScope column(registry);
    LayoutRowScope row(registry);
    {
        LayoutColumnScope c(registry);
        Parameter* type =
            declare(registry, 64, 8, "", &p.type, CurveStepped, 0.5f, 0.5f, nullptr, "LimTp|Limiter Type");
        type->setOptions("PEAK SEP|RMS SEP");
        type->darkText = 1;
    }
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "ms", &p.attack, CurveExponential, 1.0f, 9.0f, nullptr,
                "LimA|Limiter Attack");
    }
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "s", &p.release, CurveExponential, 0.125f, 4.0f, nullptr,
                "LimR|Limiter Release");
    }
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "tresh", &p.threshold, CurveExponential, 0.0625f, 4.0f, nullptr,
                "LimT|Limiter Threshold");
    }
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "mix", &p.mix, CurveLinear, 0.0f, 1.0f, nullptr, "LimM|Limiter Mix");
    }
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "", &p.gain, CurveExponential, 1.0f, 3.0f, nullptr, "LimG|Limiter Gain");
    }
}

void Limiter::reset(SynthEngine& e, LimiterParams& p) {
    engine = &e;
    params = &p;
    left = right = Channel{};
    publishedGain.store(1.0f, std::memory_order_relaxed);
}

namespace {

// One channel; peak selects the "PEAK SEP" detector, otherwise "RMS SEP".
template <bool peak>
void runChannel(float* samples, int frames, Limiter::Channel& ch, float h, float rho, float threshold,
                float wetGain, float dryGain) {
    float average = ch.average, hold = ch.hold, gain = ch.gain;
    for (int i = 0; i < frames; ++i) {
        const float x = samples[2 * i];
        // A sample that is not finite counts as silence for the detector (an infinite level would hold
        // the gain at zero for good); the soft clip below silences the sample itself.
        const float level = std::fabs(x) <= std::numeric_limits<float>::max() ? std::fabs(x) : 0.0f;
        float d;
        if (peak) {
            d = std::max(std::max(hold, threshold), level);
        } else {
            average += (2.0f * level - average) * h;
            d = std::max(average, 2.0f * std::max(hold, threshold));
        }
        gain += (1.0f / d - gain) * h;
        const float v = (gain * wetGain + dryGain) * x;
        // Soft clip: unit slope at 0, a maximum of 4 at v = 8, folding back above towards 0. Where v * v
        // overflows the fold has reached 0 (as it already gives for most such v); taking that zero
        // directly keeps the largest and infinite v from 64 v / inf, which is NaN. An undefined v gives
        // silence too.
        const float denominator = v * v + 64.0f;
        samples[2 * i] = denominator <= std::numeric_limits<float>::max() ? 64.0f * v / denominator
                         : v == v                                         ? std::copysign(0.0f, v)
                                                                          : 0.0f;
        hold = peak ? d * rho : d * rho * 0.5f;
    }
    ch.average = average;
    ch.hold = hold;
    ch.gain = gain;
}

} // namespace

void Limiter::process(float* stereo, int frames) {
    const LimiterParams& p = *params;
    if (active()) {
        const int type = roundHalfUp(p.type);
        if (!allFinite({left.average, left.hold, left.gain, right.average, right.hold, right.gain}))
            reset(*engine, *params);
        for (Channel* ch : {&left, &right}) {
            fx::flush(ch->average);
            fx::flush(ch->hold);
            fx::flush(ch->gain);
        }
        const float rate = engine->sampleRate;
        const float h = 1.0f - maths::pow(0.5f, 1.0f / (p.attack * 0.001f * rate));
        const float rho = maths::pow(0.5f, 1.0f / (rate * p.release));
        const float wetGain = p.mix * p.gain;
        const float dryGain = (1.0f - std::fabs(p.mix)) * p.gain;
        if (type == 0) {
            runChannel<true>(stereo, frames, left, h, rho, p.threshold, wetGain, dryGain);
            runChannel<true>(stereo + 1, frames, right, h, rho, p.threshold, wetGain, dryGain);
        } else {
            runChannel<false>(stereo, frames, left, h, rho, p.threshold, wetGain, dryGain);
            runChannel<false>(stereo + 1, frames, right, h, rho, p.threshold, wetGain, dryGain);
        }
    }
    // The editor reads this copy on its own thread, once per call.
    publishedGain.store(left.gain, std::memory_order_relaxed);
}
