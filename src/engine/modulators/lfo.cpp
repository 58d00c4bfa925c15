/*
 * Generates an LFO's control-rate output. restart binds an LfoParams and the engine, then sets the
 * start phase, the random index and a hold, attack and release envelope. render advances a 32-bit
 * phase per control step, reads the current form from the table held in LfoParams and multiplies
 * it by the envelope level. render rebuilds that mutable table whenever the rounded form differs
 * from tableForm, so every LFO bound to one settings block shares it. restart must run before
 * render, which otherwise writes nothing.
 */
#include "engine/modulators/lfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/modulators/tempo_division.h"
#include "engine/synth_engine.h"
#include "os/random.h"

namespace {

using decl::formatText;

constexpr double cycle = 4294967296.0; // 2^32: one cycle of the phase
constexpr int controlFrames = 32;
// The speed row holds 16 values; control steps past the sixteenth reuse the last one.
constexpr int speedValues = 16;
// Attack coefficients above this are taken as an immediate attack (about 8.65 control steps).
constexpr float attackCoefLimit = 0.077f;

constexpr const char* formOptions = "Sine|Triangle|Square|Saw|Random Step|Random Smooth|Ramp|Attack|"
                                    "Attack Inv.|Step 3|Step 4|Step 6|Step 8|Step 16|StepUD 4|StepUD 8|"
                                    "StepUD 12|StepUD 16";
constexpr const char* formShortNames = "Sine BiP|Triangle BiP|Square BiP|SawXXX|RandXXX|Random BiP|Ramp UnP|"
                                       "Attack UnP";
constexpr const char* rateOptions = "1/128|1/128.|1/64|1/64.|1/32|1/32.|1/16|1/16 .|1/8|1/8 .|1/4|1/4 .|1/2|"
                                    "1/2 .|1/1|2|4|8|16|32";

// A one-pole coefficient that halves the distance to its target every `steps` control steps.
float halvingCoef(float steps) {
    // Fewer than 1 step (or NaN) counts as 1, giving 0.5; 150 steps give about 0.0046.
    return 1.0f - maths::pow(0.5f, 1.0f / std::max(1.0f, steps));
}

float randomBipolar() {
    // Maps 0 to -1 and 32767 to +1.
    return static_cast<float>(os::rand()) * (2.0f / 32767.0f) - 1.0f;
}

// The increment scaled by a speed row value v: 16^(v / 127) times, so +127 runs 16 times faster and
// -127 16 times slower; the product is clamped below 2^63 and taken modulo 2^32.
uint32_t scaledIncrement(float v, uint32_t increment) {
    // v = 127 gives exp2(4) = 16, v = -127 gives 1/16, and v = 0 leaves the increment unchanged.
    return wrapToUint32(static_cast<double>(maths::exp2(v * (4.0f / 127.0f))) * increment);
}

// The cycle length in seconds.
double cycleSeconds(const LfoParams& p, const SynthEngine& e) {
    // 240 / tempo is four beats in seconds, so a division of 0.25 at 120 beats per minute gives
    // 0.5 s.
    if (p.timeOrTempo > 0.5f)
        return static_cast<double>(tempoDivision(static_cast<unsigned>(roundHalfUp(p.rate)))) * 240.0 /
               static_cast<double>(e.tempo);
    return p.period;
}

// Appends one parameter; the descriptor takes the number twice and then the label.
Parameter* declare(ParameterRegistry& registry, int width, int height, const char* descriptor,
                   const char* unit, float* value, int curve, float centre, float halfRange, int number,
                   const char* label, std::atomic<uint8_t>* dirty = nullptr) {
    return decl::declare(registry, width, height, unit, value, curve, centre, halfRange, dirty, descriptor,
                         number, number, label);
}

} // namespace

void LfoParams::buildFormTable(int f) const {
    // Set before the switch, so render stops rebuilding even for a form the switch leaves alone.
    tableForm = f;
    const float half = 1.0f / 8192.0f;
    auto t = [half](int i) { return static_cast<float>(i) / 4096.0f + half; };
    switch (f) {
    case 0:
        for (int i = 0; i < tableSize; ++i)
            table[i] = static_cast<float>(
                maths::sin(static_cast<double>(i) * 3.14159265358979323846 * 2.0 / 4096.0));
        break;
    case 1:
        // The quarter-cycle offset starts the triangle at 0, rising to +1 at a quarter cycle and
        // falling to -1 at three quarters.
        for (int i = 0; i < tableSize; ++i)
            table[i] =
                1.0f - 4.0f * std::fabs(0.5f - (static_cast<float>((i + 1024) & 4095) / 4096.0f + half));
        break;
    case 2:
        for (int i = 0; i < tableSize; ++i) table[i] = t(i) < 0.5f ? 1.0f : -1.0f;
        break;
    case 3:
        for (int i = 0; i < tableSize; ++i) table[i] = (t(i) - 0.5f) * -2.0f;
        break;
    case 4:
    case 5:
        // Form 4 holds one entry for a whole cycle and form 5 blends into the next entry; both
        // read the table by randomIndex, not by phase.
        for (int i = 0; i < tableSize; ++i) table[i] = randomBipolar();
        break;
    case 6:
        for (int i = 0; i < tableSize; ++i) table[i] = t(i);
        break;
    case 7:
    case 8:
        for (int i = 0; i < tableSize; ++i) {
            const float c = f == 7 ? t(i) : 1.0f - t(i);
            // Form 7 curves from 1 at c = 0 down to 0 at c = 1 (c = 0.2 gives 0.4); form 8 runs
            // the same curve backwards.
            table[i] = 1.0f - 1.2f * c / (c + 0.2f);
        }
        break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: {
        // N rising steps from -1 to +1; the reciprocals are the single-precision constants.
        static const int counts[] = {3, 4, 6, 8, 16};
        static const float reciprocals[] = {0.5f, 0.33333334f, 0.2f, 0.14285715f, 0.06666667f};
        // Each reciprocal is 1 / (n - 1); n = 3 gives -1, 0 and +1, each over about a third of the
        // table.
        const int n = counts[f - 9];
        for (int k = 0; k < n; ++k)
            for (int i = 4096 * k / n; i < 4096 * (k + 1) / n; ++i)
                table[i] = static_cast<float>(k) * reciprocals[f - 9] * 2.0f - 1.0f;
        break;
    }
    case 14:
    case 15:
    case 16:
    case 17: {
        // N steps rising from -1 to 0 over the first half and falling back over the second.
        static const int counts[] = {4, 8, 12, 16};
        const int n = counts[f - 14];
        const float r = 1.0f / static_cast<float>(n);
        for (int k = 0; k < n; ++k) {
            // n = 4 gives -1, -0.5, 0 and -0.5.
            const float v =
                k < n / 2 ? static_cast<float>(k) * r * 2.0f - 1.0f : 1.0f - static_cast<float>(k) * r * 2.0f;
            for (int i = 4096 * k / n; i < 4096 * (k + 1) / n; ++i) table[i] = v;
        }
        break;
    }
    default: break; // an unknown form keeps the table as it was
    }
}

void Lfo::declareParameters(LfoParams& p, int n, const char* s, ParameterRegistry& registry,
                            SynthEngine& engine) {
    // Numbers 100 and above mark a global LFO: only it declares Phase Trig, it starts with no
    // attack, and it returns before the envelope parameters.
    const bool global = n >= 100;
    p.globalLfo = global ? 1 : 0;
    p.form = 0.0f;
    p.phase = 0.0f;
    p.phaseFree = 0.0f;
    p.phaseTrig = 0.0f;
    p.timeOrTempo = 0.0f;
    p.hostSync = 1.0f;
    p.rate = 0.0f;
    p.period = 0.1666666f;
    p.holdTime = 0.0f;
    p.attackTime = global ? 0.0f : 0.125f;
    p.releaseTime = 1.5f;
    p.releaseTarget = 0.0f;
    // -1 matches no form, so the first render builds the table.
    p.tableForm = -1;

    LayoutRowScope row(registry);
    {
        LayoutColumnScope column(registry);
        Parameter* form = declare(registry, 44, 8,
                                  "LF%dF|Low Frequency Oscillator %d Form|Low Frequency Oscillator %s Form",
                                  "form", &p.form, CurveStepped, 8.5f, 8.5f, n, s);
        form->setOptions(formOptions);
        form->setOptionShortNames(formShortNames);
    }
    {
        LayoutColumnScope column(registry);
        declare(registry, 17, 17,
                "LF%dPH|Low Frequency Oscillator %d Phase|Low Frequency Oscillator %s Phase", "", &p.phase,
                CurveLinear, 0.5f, 0.5f, n, s);
        declare(registry, 17, 17,
                "LF%dPHF|Low Frequency Oscillator %d Phase Free|Low Frequency Oscillator %s Phase Free", "",
                &p.phaseFree, CurveStepped, 0.5f, 0.5f, n, s);
        if (global)
            declare(registry, 17, 17,
                    "LF%dPHT|Low Frequency Oscillator %d Phase Trig|Low Frequency Oscillator %s Phase Trig",
                    "", &p.phaseTrig, CurveStepped, 0.5f, 0.5f, n, s);
    }
    declare(registry, 12, 12,
            "LF%dTT|Low Frequency Oscillator %d Time or Tempo|Low Frequency Oscillator %s Time or Tempo", "",
            &p.timeOrTempo, CurveStepped, 0.5f, 0.5f, n, s, &engine.tabsChangedFlag);
    p.timeOrTempo = 0.0f;
    {
        LayoutPageScope page(registry, "rythmOrTime", &p.timeOrTempo);
        {
            LayoutColumnScope time(registry);
            decl::nameGroup(registry, formatText("LF%dTimeTab", n));
            declare(registry, 17, 17,
                    "LF%dPRD|Low Frequency Oscillator %d Period|Low Frequency Oscillator %s Period", "",
                    &p.period, CurveExponential, 0.5f, 6.0f, n, s);
        }
        {
            LayoutColumnScope tempo(registry);
            decl::nameGroup(registry, formatText("LF%dTempoTab", n));
            declare(registry, 48, 8,
                    "LF%dRAT|Low Frequency Oscillator %d Rate|Low Frequency Oscillator %s Rate", "", &p.rate,
                    CurveStepped, 9.5f, 9.5f, n, s)
                ->setOptions(rateOptions);
            LayoutRowScope sync(registry);
            declare(registry, 8, 8,
                    "LF%dHS|Low Frequency Oscillator %d Host Sync|Low Frequency Oscillator %s Host Sync", "",
                    &p.hostSync, CurveStepped, 0.5f, 0.5f, n, s);
        }
    }
    if (global) return;
    {
        LayoutColumnScope column(registry);
        declare(registry, 17, 17,
                "LF%dHT|Low Frequency Oscillator %d Hold Time|Low Frequency Oscillator %s Hold Time", "s",
                &p.holdTime, CurveLinear, 2.0f, 2.0f, n, s);
    }
    {
        LayoutColumnScope column(registry);
        declare(registry, 17, 17,
                "LF%dAT|Low Frequency Oscillator %d Attack Time|Low Frequency Oscillator %s Attack Time", "s",
                &p.attackTime, CurveExponential, 0.1f, 4.0f, n, s);
    }
    {
        LayoutColumnScope column(registry);
        declare(registry, 17, 17,
                "LF%dRT|Low Frequency Oscillator %d Release Time|Low Frequency Oscillator %s Release Time",
                "s", &p.releaseTime, CurveExponential, 0.3f, 4.0f, n, s);
    }
    {
        LayoutColumnScope column(registry);
        declare(
            registry, 8, 17,
            "LF%dRO|Low Frequency Oscillator %d Release Target|Low Frequency Oscillator %s Release Target",
            "", &p.releaseTarget, CurveLinear, 2.0f, 3.0f, n, s);
    }
}

void Lfo::restart(const LfoParams& p, SynthEngine& e) {
    params = &p;
    engine = &e;
    const float div = tempoDivision(static_cast<unsigned>(roundHalfUp(p.rate)));

    // The start phase as a fraction of a cycle; the random draws come in this order.
    float d;
    // In host-synced tempo mode the start is the song position's place in the cycle: songPosition
    // 6 with a division of 1 gives fmod(1.5, 1) = 0.5. The random offset and the phase parameter
    // are then added and the sum wrapped into 0..1.
    if (p.timeOrTempo > 0.5f && p.hostSync > 0.5f) {
        d = std::fmod(e.songPosition * 0.25f, div) / div;
        if (p.phaseFree > 0.5f) d += static_cast<float>(os::rand()) / 32767.0f;
        d = std::fmod(d + p.phase, 1.0f);
    } else {
        // Otherwise a free phase draws a random start and a fixed one takes the phase parameter.
        d = p.phaseFree > 0.5f ? static_cast<float>(os::rand()) / 32767.0f : p.phase;
    }
    if (p.globalLfo && p.phaseFree > 0.5f) {
        // A free-running global LFO keeps its phase; its first start takes the phase parameter alone.
        if (phase == 0xFFFFFFFFu) phase = wrapToUint32(static_cast<double>(p.phase) * cycle);
    } else {
        // A fraction of 0.25 becomes 0x40000000, a quarter of 2^32.
        phase = wrapToUint32(static_cast<double>(d) * cycle);
    }
    randomIndex = static_cast<uint32_t>(os::rand()) & 0x7FFFu;

    const float cr = e.sampleRate / 32.0f;
    stage = stageHold;
    level = 0.0f;
    elapsedSteps = 0;
    // Control steps of silence: at 48000 Hz (1500 steps per second) a 2 s hold is 3000 steps;
    // negative times give 0.
    holdSteps = std::max(0, saturateToInt(static_cast<double>(cr) * p.holdTime));
    attackCoef = halvingCoef(cr * p.attackTime);
    // The negated test also turns a NaN coefficient into an immediate attack.
    if (!(attackCoef <= attackCoefLimit)) attackCoef = 1.0f;
    releaseCoef = halvingCoef(cr * p.releaseTime);
    // A non-finite coefficient makes the release reach its target in one step.
    if (!std::isfinite(releaseCoef)) releaseCoef = 1.0f;
}

void Lfo::render(float* out, const float* speed, int frames) {
    if (!params || !engine || frames <= 0) return;
    const LfoParams& p = *params;
    const double x = cycleSeconds(p, *engine);
    // A 0.1666666 s period at 48000 Hz spans 250 control steps, so the increment is 2^32 / 250,
    // about 17.18 million.
    increment = wrapToUint32(cycle / (static_cast<double>(engine->sampleRate) * 0.03125 * x));
    const int steps = frames / controlFrames + (frames % controlFrames != 0 ? 1 : 0);

    const int form = roundHalfUp(p.form);
    // Rebuilding redraws the random forms, so leaving a random form and returning to it gives new
    // values.
    if (form != p.tableForm) p.buildFormTable(form);
    const float* table = p.table;

    // The running values live in locals inside the loops (the output buffer could alias them).
    uint32_t ph = phase;
    uint32_t ri = randomIndex;
    float lv = level;
    int done = 0;
    while (done < steps) {
        int run = steps - done;
        float target = lv;
        float coef = 0.0f;
        // In the hold, coef stays 0, so the level keeps the value restart gave it (0).
        if (stage == stageHold) {
            const int32_t remaining = std::max(0, holdSteps - elapsedSteps);
            // If the hold ends inside this call, the run is cut at its end and the next pass
            // continues in the attack; a run of 0 only switches the stage.
            if (run >= remaining) {
                run = remaining;
                stage = stageAttack;
            }
        } else if (stage == stageAttack) {
            target = 1.0f;
            coef = attackCoef;
        } else {
            // Reached only after release(); the level moves towards releaseTarget.
            target = p.releaseTarget;
            coef = releaseCoef;
        }
        const int stop = done + run;
        if (form == 4 || form == 5) {
            for (int i = done; i < stop; ++i) {
                const uint32_t old = ph;
                ph += speed ? scaledIncrement(speed[std::min(i, speedValues - 1)], increment) : increment;
                lv += (target - lv) * coef;
                // A new random value at each wrap of the phase.
                if (ph < old) ++ri;
                const float a = table[ri & 4095u];
                if (form == 4) {
                    out[i] = lv * a;
                } else {
                    const float b = table[(ri + 1u) & 4095u];
                    // f is the phase as a fraction of a cycle, taken from its top 23 bits. 3f^2 -
                    // 2f^3 eases from a at f = 0 to b at f = 1.
                    const float f = static_cast<float>(ph >> 9) * (1.0f / 8388608.0f);
                    out[i] = lv * (a + (b - a) * (3.0f - 2.0f * f) * f * f);
                }
            }
        } else if (speed) {
            for (int i = done; i < stop; ++i) {
                ph += scaledIncrement(speed[std::min(i, speedValues - 1)], increment);
                lv += (target - lv) * coef;
                out[i] = lv * table[ph >> 20];
            }
        } else {
            for (int i = done; i < stop; ++i) {
                ph += increment;
                lv += (target - lv) * coef;
                out[i] = lv * table[ph >> 20];
            }
        }
        done += run;
        // The count stops at INT32_MAX instead of overflowing.
        elapsedSteps = run > INT32_MAX - elapsedSteps ? INT32_MAX : elapsedSteps + run;
    }
    phase = ph;
    randomIndex = ri;
    // A level that is NaN, infinite or below 1e-15 in size becomes 0.
    level = std::isfinite(lv) && std::fabs(lv) > 1e-15f ? lv : 0.0f;

    // The last step ran only part of its 32 frames: take back the excess, so the LFO advances by
    // frames / 32 steps over the call.
    const uint64_t excess = static_cast<uint64_t>(controlFrames * steps - frames);
    phase -= static_cast<uint32_t>(excess * increment / controlFrames);
}
