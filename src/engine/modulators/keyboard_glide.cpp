/*
 * Turns a voice's key into a control-rate glide. noteOn fixes the start point, the target, the
 * mode and a per-step value from the glide time, velocity and sample rate. render then moves
 * current one step per 32-frame block towards target until it arrives. noteOn must run before
 * render; until then params is null and render outputs the target.
 */
#include "engine/modulators/keyboard_glide.h"

#include <algorithm>
#include <cmath>

#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/patch_values.h"
#include "engine/synth_engine.h"
#include "engine/voice/voice.h"

namespace {

// Below this distance the glide has arrived.
constexpr float arrived = 1.0f / 8388608.0f; // 2^-23
// C.SPEED moves 7 semitones (as note / 127) per 4n control steps.
constexpr float speedPerGlide = 7.0f / 127.0f;

} // namespace

void KeyboardGlide::declareParameters(KeyboardGlideParams& p, int n, const char* s,
                                      ParameterRegistry& registry) {
    LayoutRowScope row(registry);
    {
        LayoutColumnScope column(registry);
        decl::declare(registry, 12, 12, "on", &p.glideOn, CurveStepped, 0.5f, 0.5f, nullptr,
                      "Kbd%dOn|Keyboard %d On|Keyboard %s On", n, n, s);
    }
    {
        LayoutColumnScope column(registry);
        Parameter* mode = decl::declare(registry, 32, 8, "", &p.mode, CurveStepped, 1.0f, 1.0f, nullptr,
                                        "Kbd%dM|Keyboard %d Mode|Keyboard %s Mode", n, n, s);
        mode->setOptions("EXP|C.TIME|C.SPEED");
        mode->darkText = 1;
    }
    {
        LayoutColumnScope column(registry);
        decl::declare(registry, 32, 8, "", &p.glideTime, CurveExponential, 0.05f, 2.8f, nullptr,
                      "Kbd%dG|Keyboard %d Glide|Keyboard %s Glide", n, n, s);
    }
    {
        LayoutColumnScope column(registry);
        decl::declare(registry, 12, 12, "", &p.resetDetached, CurveStepped, 0.5f, 0.5f, nullptr,
                      "Kbd%dR|Keyboard %d Reset|Keyboard %s Reset", n, n, s);
    }
    {
        LayoutColumnScope column(registry);
        decl::declare(registry, 32, 8, "", &p.velocitySensitivity, CurveLinear, 0.5f, 0.5f, nullptr,
                      "Kbd%dVS|Keyboard %d Velocity Sensitivity|Keyboard %s Velocity Sensitivity", n, n, s);
    }
}

void KeyboardGlide::noteOn(float k, float velocity, const KeyboardGlideParams& p, Voice& v, bool legato) {
    params = &p;
    voice = &v;
    mode = roundHalfUp(p.mode);
    const SynthEngine* engine = v.patch ? v.patch->engine : nullptr;
    if (!legato && engine) current = engine->lastKey;
    target = k;
    key = k;
    // When there is no engine, or when lastHeldIndex is 0 with reset on, current is already the
    // key. render therefore outputs the key from the first step.
    if (!engine || (engine->lastHeldIndex == 0 && p.resetDetached > 0.5f)) {
        current = k;
        step = 1.0f;
        return;
    }
    const float fs = engine->sampleRate;
    // Velocity 0.5 leaves the time unchanged. With full sensitivity, velocity 1 gives 2^-3 (an
    // eighth of the time) and velocity 0 gives 2^3 (eight times).
    const float scale = maths::pow(2.0f, (0.5f - velocity) * 6.0f * p.velocitySensitivity);
    // n is the glide time in control steps: 0.1 s at 48000 Hz is 0.1 * 48000 / 32 = 150 steps.
    float n = p.glideTime * scale * fs / 32.0f;
    if (!(n >= 1.0f)) n = 1.0f; // also NaN
    switch (mode) {
    // Halves the remaining distance every n steps; n = 150 gives about 0.0046.
    case modeExp: step = 1.0f - maths::pow(0.5f, 1.0f / n); break;
    // The signed distance spread over 4n steps, so every interval takes 4n steps.
    case modeConstantTime: step = (k - current) / (4.0f * n); break;
    // A fixed 7/127 per 4n steps towards the key, so wider intervals take proportionally longer.
    case modeConstantSpeed: step = (k < current ? -speedPerGlide : speedPerGlide) / (4.0f * n); break;
    default: step = 1.0f; break;
    }
}

void KeyboardGlide::render(float* out, int frames) {
    if (frames <= 0) return;
    // One output per started block of 32 frames: 40 frames give 2 values.
    int c = frames / 32 + (frames % 32 != 0 ? 1 : 0);
    int i = 0;
    while (i < c) {
        // No bound settings, glide off, an arrived glide or an unknown mode all snap current to
        // the target and fill the remaining outputs with it.
        if (!params || params->glideOn < 0.5f || !(std::fabs(target - current) >= arrived) ||
            (mode != modeExp && mode != modeConstantTime && mode != modeConstantSpeed)) {
            current = target;
            for (; i < c; ++i) out[i] = target;
            return;
        }
        if (mode == modeExp) {
            for (; i < c; ++i) {
                const float next = current + (target - current) * step;
                // Once the step is below half an ulp of the key the update makes no progress; still
                // further from the target than the arrival test, it would hold the note detuned for good,
                // so it lands on the target.
                current = next != current || !(std::fabs(target - current) >= arrived) ? next : target;
                out[i] = current;
            }
            return;
        }
        // The linear modes: whole steps while they fit, then a jump onto the target.
        const float d = std::fabs(target - current) / std::fabs(step);
        // d counts the whole steps left to the target. Below one step (or NaN), current lands on
        // the target and the next pass fills the rest through the arrival test.
        if (!(d >= 1.0f)) {
            current = target;
            continue;
        }
        // Takes every remaining output when they fit; otherwise it runs floor(d) steps, and the
        // next pass snaps to the target.
        const int whole = d >= static_cast<float>(c - i) ? c - i : static_cast<int>(d);
        for (int j = 0; j < whole; ++j, ++i) {
            current += step;
            out[i] = current;
        }
    }
}
