/*
 * Runs the per-voice envelope at the control rate and declares the parameters of one envelope
 * number. noteOn turns the shared EnvelopeParams into five segment lengths in control steps and
 * five velocity-scaled targets. release and fastRelease jump to a release segment from the level
 * just reached, and render walks the stages, writing one value per 32 frames along each segment's
 * shape. The pointer to the EnvelopeParams kept by noteOn is read again at every render for the
 * shapes, so that block must outlive the note.
 */
#include "engine/modulators/envelope.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"

namespace {

constexpr const char* shapeOptions = "/|S|E|L";

// A computed segment length in control steps: truncated, saturated, never negative, and kept one
// below INT32_MAX so that the step counter can always pass the end of its segment without overflow.
int32_t stepsOf(float steps) {
    const int32_t n = saturateToInt(steps);
    if (n < 0) return 0;
    return n < INT32_MAX ? n : INT32_MAX - 1;
}

// The "E" curve: a fast start and a slow end.
float exponentialShape(float t) {
    const float t2 = t * t;
    // Both terms are 0 at t = 0 and each is 0.5 at t = 1 (0.515 / 1.03 and 0.555 / 1.11), so the
    // curve ends at 1.
    return 0.515f * t2 / (t2 + 0.03f) + 0.555f * t / (t + 0.11f);
}

// Appends one parameter; descriptor is a format that takes the number twice and then the label.
Parameter* declare(ParameterRegistry& registry, int width, int height, const char* descriptor,
                   const char* unit, float* value, int curve, float centre, float halfRange,
                   std::atomic<uint8_t>* dirty, int number, const char* label) {
    // For number 0 and label "1", the attack shape descriptor yields "EG0AS|Envelope Generator 0
    // Attack Shape|Envelope Generator 1 Attack Shape".
    return decl::declare(registry, width, height, unit, value, curve, centre, halfRange, dirty, descriptor,
                         number, number, label);
}

} // namespace

float Envelope::shapeValue(int shape, float t) {
    switch (shape) {
    case 1: {
        // e rises steeply from 0 at t = 0 to 1 at t = 1 (1.16 / 1.16), and e * e * (3 - 2e) keeps
        // both ends at 0 and 1.
        const float e = 1.16f * t / (t + 0.16f);
        return e * e * (3.0f - 2.0f * e);
    }
    case 2: return exponentialShape(t);
    case 3: return 1.0f - exponentialShape(1.0f - t);
    default: return t;
    }
}

int Envelope::segmentShape(int s) const {
    if (!params) return 0;
    const float shapes[5] = {params->attackShape, params->decay1Shape, params->decay2Shape,
                             params->release1Shape, params->release2Shape};
    // s must be 0..4, in the order of lengths and levels; reading the parameter here lets a shape
    // change take effect inside a running segment.
    return roundHalfUp(shapes[s]);
}

void Envelope::noteOn(float, float velocity, const EnvelopeParams& p, SynthEngine& engine, bool retrigger) {
    params = &p;
    if (retrigger) {
        level = 0.0f;
    } else {
        // A legato start: the new attack begins where the running envelope stands.
        float present = 0.0f;
        // This render still uses the previous note's lengths and targets but already the new
        // shapes, since params was rebound above.
        render(&present, 1);
        level = present;
    }
    stage = stageAttack;
    // counter starts at 1, so the first value written is one step into the segment rather than the
    // start level.
    counter = 1;

    const float v = velocity;
    const float fs = engine.sampleRate;
    if (p.attackTime >= minimumAttackTime) {
        // Velocity 1 with sensitivity 1 makes the attack 4096 times shorter, velocity 0 as much longer.
        const float scale = maths::pow(0.0625f, (v - 0.5f) * 6.0f * p.attackVelocity);
        // Velocity 0.5 leaves the time unchanged; seconds times sample rate over 32 gives control
        // steps, so 0.2 s at 48000 Hz is 300 steps.
        lengths[0] = stepsOf(p.attackTime * scale * fs / 32.0f);
    } else {
        // With length 0, render writes nothing for the attack and starts decay 1 from the attack
        // target.
        lengths[0] = 0;
    }
    lengths[1] = stepsOf(fs * p.decay1Time / 32.0f);
    lengths[2] = stepsOf(fs * p.decay2Time / 32.0f);
    lengths[3] = stepsOf(fs * p.release1Time / 32.0f);
    lengths[4] = stepsOf(fs * p.release2Time / 32.0f);
    // A positive sensitivity lengthens decay 1 for loud notes (up to 64 times for velocity 1 and
    // sensitivity 3) and shortens it for soft ones; a negative one does the opposite.
    lengths[1] = stepsOf(static_cast<float>(lengths[1]) * maths::pow(0.0625f, (0.5f - v) * p.decayVelocity));

    // g is 1 at velocity 1 whatever the sensitivity; velocity 0 with sensitivity 0.5 halves every
    // target.
    const float g = 1.0f - (1.0f - v) * p.levelVelocity;
    levels[0] = g * p.attackLevel;
    levels[1] = g * p.decay1Level;
    levels[2] = g * p.sustainLevel;
    levels[3] = g * p.releaseLevel;
    levels[4] = 0.0f;
}

void Envelope::release() {
    float present = 0.0f;
    // As in a legato noteOn, one step is rendered to take the present level: the held level from
    // sustain, 0 once ended.
    render(&present, 1);
    level = present;
    stage = stageRelease1;
    counter = 1;
}

void Envelope::fastRelease() {
    release();
    // release() has already set the start level and counter 1; only the stage and the release 2
    // length change, and that length stays until the next noteOn recomputes it.
    stage = stageRelease2;
    lengths[4] = fastReleaseSteps;
}

void Envelope::render(float* out, int frames) {
    if (frames <= 0) return;
    int remaining = frames / 32 + (frames % 32 != 0 ? 1 : 0);
    while (remaining > 0) {
        int s;
        if (stage >= stageAttack && stage <= stageDecay2) {
            s = stage;
        } else if (stage == stageRelease1 || stage == stageRelease2) {
            // Release stages 4 and 5 map to segments 3 and 4; the sustain stage has no segment.
            s = stage - 1;
        } else {
            // Sustain holds its level until a release; the end (or any unknown stage) is silent.
            const float value = stage == stageSustain ? level : 0.0f;
            for (int i = 0; i < remaining; ++i) out[i] = value;
            return;
        }
        const int32_t length = lengths[s];
        const int64_t left = static_cast<int64_t>(length) - counter + 1;
        if (left > 0) {
            const int k = left < remaining ? static_cast<int>(left) : remaining;
            const int shape = segmentShape(s);
            const float target = levels[s];
            // start is the segment's start level, not the last value written, so a segment split
            // across render calls resumes on the same curve from counter.
            const float start = level;
            const float span = target - start;
            const float steps = static_cast<float>(length);
            for (int i = 0; i < k; ++i) {
                // t runs from 1/length up to 1, so the last value is the target: length 4, start
                // 0, target 1 and the straight line write 0.25, 0.5, 0.75 and 1.
                const float t = static_cast<float>(counter) / steps;
                *out++ = start + shapeValue(shape, t) * span;
                ++counter;
            }
            remaining -= k;
        }
        // A finished segment (or one of length 0, passed without writing a value) hands over its target.
        if (counter > length) {
            // Stage 2 leads to sustain, which then holds the decay 2 target, and stage 5 to the
            // end; each pass either writes values or raises the stage, so the loop stops.
            stage += 1;
            level = levels[s];
            counter = 1;
        }
    }
}

void Envelope::declareParameters(EnvelopeParams& p, int number, const char* label,
                                 ParameterRegistry& registry) {
    std::atomic<uint8_t>* changed = &p.changed;
    const char* shapeUnit = "shape";
    const char* seconds = "s";

    // A shape: stepped over the four options.
    auto shape = [&](const char* descriptor, float* value) {
        // Centre 1.5 and half range 1.5 span the option indices 0..3.
        declare(registry, 8, 8, descriptor, shapeUnit, value, CurveStepped, 1.5f, 1.5f, changed, number,
                label)
            ->setOptions(shapeOptions);
    };
    // A time: exponential around centre over 2^-7..2^7 times it.
    auto time = [&](const char* descriptor, float* value, float centre) {
        declare(registry, 17, 17, descriptor, seconds, value, CurveExponential, centre, 7.0f, changed, number,
                label);
    };
    // A level: linear -1..1.
    auto levelParameter = [&](const char* descriptor, const char* unit, float* value) {
        declare(registry, 12, 22, descriptor, unit, value, CurveLinear, 0.0f, 1.0f, changed, number, label);
    };

    {
        // Each braced block opens a column for one segment's shape, time and target level; the
        // release 2 column has no level, since that segment always ends at 0.
        LayoutColumnScope column(registry);
        shape("EG%dAS|Envelope Generator %d Attack Shape|Envelope Generator %s Attack Shape", &p.attackShape);
        time("EG%dAT|Envelope Generator %d Attack Time|Envelope Generator %s Attack Time", &p.attackTime,
             0.2f);
        levelParameter("EG%dAL|Envelope Generator %d Attack Level|Envelope Generator %s Attack Level",
                       nullptr, &p.attackLevel);
    }
    {
        LayoutColumnScope column(registry);
        shape("EG%dDS1|Envelope Generator %d Delay Shape 1|Envelope Generator %s Delay Shape 1",
              &p.decay1Shape);
        time("EG%dDT1|Envelope Generator %d Decay Time 1|Envelope Generator %s Decay Time 1", &p.decay1Time,
             0.5f);
        levelParameter("EG%dDL1|Envelope Generator %d Decay Level|Envelope Generator %s Decay Level", nullptr,
                       &p.decay1Level);
    }
    {
        LayoutColumnScope column(registry);
        shape("EG%dDS2|Envelope Generator %d Delay Shape 2|Envelope Generator %s Delay Shape 2",
              &p.decay2Shape);
        time("EG%dDT2|Envelope Generator %d Decay Time 2|Envelope Generator %s Decay Time 2", &p.decay2Time,
             0.5f);
        levelParameter("EG%dS|Envelope Generator %d Sustain Level|Envelope Generator %s Sustain Level",
                       nullptr, &p.sustainLevel);
    }
    {
        LayoutColumnScope column(registry);
        shape("EG%dRS1|Envelope Generator %d Release Shape 1|Envelope Generator %s Release Shape 1",
              &p.release1Shape);
        time("EG%dRT1|Envelope Generator %d Release Time 1|Envelope Generator %s Release Time 1",
             &p.release1Time, 0.5f);
        levelParameter("EG%dRL|Envelope Generator %d Release Level|Envelope Generator %s Release Level",
                       seconds, &p.releaseLevel);
    }
    {
        LayoutColumnScope column(registry);
        shape("EG%dRS2|Envelope Generator %d Release Shape 2|Envelope Generator %s Release Shape 2",
              &p.release2Shape);
        time("EG%dRT2|Envelope Generator %d Release Time 2|Envelope Generator %s Release Time 2",
             &p.release2Time, 0.5f);
    }

    char display[32];
    // For number 0 the node is named "EG0AdsrDisplay"; snprintf keeps the name within the 32-byte
    // buffer.
    std::snprintf(display, sizeof display, "EG%dAdsrDisplay", number);
    registry.addLayoutNode(LayoutElement, display, 128, 32, nullptr, "");

    // The velocity sensitivities have no change byte: the envelope display does not show them.
    LayoutColumnScope column(registry);
    // These scopes stay open to the end of the function and enclose the three sensitivity columns.
    LayoutRowScope row(registry);
    {
        LayoutColumnScope inner(registry);
        declare(
            registry, 12, 22,
            "EG%dAVS|Envelope Generator %d Attack Velocity Sensitivity|Envelope Generator %s Attack Velocity "
            "Sensitivity",
            nullptr, &p.attackVelocity, CurveLinear, 0.5f, 0.5f, nullptr, number, label);
    }
    {
        LayoutColumnScope inner(registry);
        // Centre 0 and half range 3 give the -3..3 range that noteOn uses as the exponent factor
        // for decay 1.
        declare(
            registry, 12, 22,
            "EG%dDVS|Envelope Generator %d Decay Velocity Sensitivity|Envelope Generator %s Decay Velocity "
            "Sensitivity",
            nullptr, &p.decayVelocity, CurveLinear, 0.0f, 3.0f, nullptr, number, label);
    }
    {
        LayoutColumnScope inner(registry);
        declare(
            registry, 12, 22,
            "EG%dLVS|Envelope Generator %d Level Velocity Sensitivity|Envelope Generator %s Level Velocity "
            "Sensitivity",
            nullptr, &p.levelVelocity, CurveLinear, 0.5f, 0.5f, nullptr, number, label);
    }
}
