/*
 * Saturates each channel through a rational curve. process works out the crossover coefficient and
 * the wet and dry gains, then runs runChannel over the left and then the right samples of the
 * interleaved block. The crossover is in or out depending on that coefficient. Each channel's
 * filter states and its last two curve outputs live in the Distortion and carry from call to call.
 * reset must bind the engine and parameter block before process runs.
 */
#include "engine/effects/distortion.h"

#include <cmath>

#include "core/declaration_helpers.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/effect_common.h"
#include "engine/synth_engine.h"

void Distortion::declareParameters(DistortionParams& p, ParameterRegistry& registry) {
    using decl::declare;
    p.on = 0.0f;
    p.crossFreq = 4500.0f;
    p.lfDrive = 3.0f;
    p.lfBoost = 1.0f;
    p.mix = 1.0f;
    p.gain = 1.0f;

    {
        LayoutColumnScope column(registry);
        declare(registry, 12, 12, "on", &p.on, CurveStepped, 0.5f, 0.5f, nullptr, "DstOn|Distortion On");
    }
    LayoutColumnScope column(registry);
    LayoutRowScope row(registry);
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "freq", &p.crossFreq, CurveExponential, 700.0f, 5.0f, nullptr,
                "DstXF|Distortion Cross Freq");
    }
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "gain", &p.lfDrive, CurveExponential, 3.0f, 7.0f, nullptr,
                "DstLFD|Distortion LF Drive");
    }
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "gain", &p.lfBoost, CurveLinear, 2.0f, 2.0f, nullptr,
                "DstLFB|Distortion LF Boost");
    }
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "mix", &p.mix, CurveLinear, 0.0f, 1.0f, nullptr, "DstM|Distortion Mix");
    }
    {
        LayoutColumnScope c(registry);
        declare(registry, 17, 17, "", &p.gain, CurveExponential, 1.0f, 3.0f, nullptr, "DstG|Distortion Gain");
    }
}

void Distortion::reset(SynthEngine& e, DistortionParams& p) {
    engine = &e;
    params = &p;
    left = right = Channel{};
    prevS2L = prevS1L = prevS2R = prevS1R = 0.0f;
}

// An odd curve below 1 in size: v = 1 gives 10 / 22 ≈ 0.4545, v = -1 gives -0.4545, and large |v|
// tends to ±1.
float Distortion::curve(float v) {
    const float a = std::fabs(v);
    // 1 - |T(v)| = 12 / (|v|^3 + ...), which rounds to 0 in float long before |v| reaches 1e6; beyond
    // that the cubes would overflow to infinity / infinity, so the limit is returned directly.
    if (a > 1e6f) return v > 0.0f ? 1.0f : -1.0f;
    return v * (v * v + 3.0f * a + 6.0f) / (a * a * a + 3.0f * v * v + 6.0f * a + 12.0f);
}

namespace {

// One channel of the saturator; the midpoint (x + p) / 2 combines the driven current value with the
// undriven previous one, as the curve was voiced.
template <bool crossover>
void runChannel(float* samples, int frames, Distortion::Channel& ch, float& prevS2, float& prevS1, float a,
                float drive, float boost, float wetGain, float dryGain) {
    for (int i = 0; i < frames; ++i) {
        const float in = samples[2 * i];
        float p, x, low = 0.0f;
        if (crossover) {
            ch.lowPass1 += (in - ch.lowPass1) * a;
            // p takes the second stage's value before this frame's update, which is the low band
            // one frame back.
            p = ch.lowPass2;
            ch.lowPass2 += (ch.lowPass1 - ch.lowPass2) * a;
            low = ch.lowPass2;
            // Only the low band is driven; the rest, in - low, is added back without saturation in
            // the output.
            x = low * drive;
        } else {
            // Without the crossover lowPass2 simply holds the previous input, so p is the undriven
            // previous sample.
            p = ch.lowPass2;
            ch.lowPass2 = in;
            x = in * drive;
        }
        const float s2 = boost * Distortion::curve(x);
        const float s1 = boost * Distortion::curve((x + p) * 0.5f);
        // Blends this frame's and the previous frame's two curve outputs; prevS2 and prevS1 carry
        // that memory across calls.
        const float wet = 0.35f * s2 + 0.47f * s1 + 0.28f * prevS2 - 0.15f * prevS1;
        prevS2 = s2;
        prevS1 = s1;
        samples[2 * i] =
            crossover ? ((in - low) + wet) * wetGain + in * dryGain : wet * wetGain + in * dryGain;
    }
}

} // namespace

void Distortion::process(float* stereo, int frames) {
    const DistortionParams& p = *params;
    if (!active()) return;
    // The crossover filters keep a NaN or infinity from the input for good: start over as a reset does.
    if (!allFinite({left.lowPass1, left.lowPass2, right.lowPass1, right.lowPass2, prevS2L, prevS1L, prevS2R,
                    prevS1R}))
        reset(*engine, *params);
    fx::flush(left.lowPass1);
    fx::flush(left.lowPass2);
    fx::flush(right.lowPass1);
    fx::flush(right.lowPass2);
    fx::flush(prevS2L);
    fx::flush(prevS1L);
    fx::flush(prevS2R);
    fx::flush(prevS1R);

    const float a = fx::onePole(p.crossFreq, engine->sampleRate);
    const float wetGain = p.mix * p.gain;
    // Mix 0.5 with gain 2 gives wetGain 1 and dryGain 1; mix 1 removes the dry path.
    const float dryGain = (1.0f - std::fabs(p.mix)) * p.gain;
    // At or above this coefficient the crossover is skipped and the whole input is driven.
    // lowPass1 is then left as it was, and lowPass2 holds the last input.
    if (a < 0.95888f) {
        runChannel<true>(stereo, frames, left, prevS2L, prevS1L, a, p.lfDrive, p.lfBoost, wetGain, dryGain);
        // The right channel starts one float later; runChannel steps through the block by two.
        runChannel<true>(stereo + 1, frames, right, prevS2R, prevS1R, a, p.lfDrive, p.lfBoost, wetGain,
                         dryGain);
    } else {
        runChannel<false>(stereo, frames, left, prevS2L, prevS1L, a, p.lfDrive, p.lfBoost, wetGain, dryGain);
        runChannel<false>(stereo + 1, frames, right, prevS2R, prevS1R, a, p.lfDrive, p.lfBoost, wetGain,
                          dryGain);
    }
}
