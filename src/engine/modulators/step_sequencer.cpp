#include "engine/modulators/step_sequencer.h"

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

namespace {

using decl::formatText;

constexpr int stepCount = StepSequencerParams::stepCount;
constexpr int shift = StepSequencer::stepShift;
constexpr uint32_t fractionMask = (1u << shift) - 1u;

// Appends one parameter; the descriptor takes the number twice and then the label.
Parameter* declare(ParameterRegistry& registry, int width, int height, const char* descriptor, float* value,
                   int curve, float centre, float halfRange, int number, const char* label,
                   std::atomic<uint8_t>* dirty = nullptr) {
    return decl::declare(registry, width, height, "", value, curve, centre, halfRange, dirty, descriptor,
                         number, number, label);
}

// One past the loop's last step, 1..16.
int loopLimit(const StepSequencerParams& p) {
    return std::clamp(roundHalfUp(static_cast<double>(p.loopEnd) + 1.0), 1, stepCount);
}

int loopStart(const StepSequencerParams& p) {
    return std::clamp(roundHalfUp(p.loopBegin) & 0xFF, 0, stepCount - 1);
}

// The step a position past the loop lands on, with its fraction kept. s is the position's step
// (0..31), m one past the loop end, b the loop begin. With b below m the loop is b..m-1 and a step at
// or past m goes back to b, plus however far it went past (modulo the loop length, so that a loop end
// lowered under the running step lands inside the loop at once). With b at or above m the loop runs
// b..15 and on from 0 to m-1; steps past 15 continue at 0 and steps between m and b go to b.
int wrapStep(int s, int m, int b) {
    if (b < m) return s >= m ? b + (s - m) % (m - b) : s;
    if (s >= stepCount) s -= stepCount;
    if (s >= m && s < b) {
        const int length = stepCount - b + m;
        s = b + (s - m) % length;
        if (s >= stepCount) s -= stepCount;
    }
    return s;
}

} // namespace

StepSequencerParams::StepSequencerParams() {
    for (int i = 0; i < stepCount; ++i)
        steps[i] = static_cast<float>(maths::sin(2.0 * 3.14159265358979323846 * i / stepCount));
}

void StepSequencer::declareParameters(StepSequencerParams& p, int n, const char* s,
                                      ParameterRegistry& registry, SynthEngine& engine) {
    p.loopBegin = 0.0f;
    p.loopEnd = 16.0f;
    p.keyStepCounter = 0;
    for (int i = 0; i < stepCount; ++i)
        p.steps[i] = static_cast<float>(maths::sin(2.0 * 3.14159265358979323846 * i / stepCount));

    declare(registry, 12, 12, "SQ%dTT|Sequencer %d Time or Tempo|Sequencer %s Time or Tempo", &p.timeOrTempo,
            CurveStepped, 0.5f, 0.5f, n, s, &engine.tabsChangedFlag);
    p.timeOrTempo = 0.0f;
    {
        LayoutPageScope page(registry, "rythmOrTime", &p.timeOrTempo);
        {
            LayoutColumnScope time(registry);
            decl::nameGroup(registry, formatText("SQ%dtimeTab", n));
            declare(registry, 17, 17, "SQ%dP|Sequencer %d Period|Sequencer %s Period", &p.period,
                    CurveExponential, 0.2f, 4.0f, n, s);
        }
        {
            LayoutColumnScope tempo(registry);
            decl::nameGroup(registry, formatText("SQ%dtempoTab", n));
            declare(registry, 48, 8, "AQ%dRAT|Sequencer %d Rate|Sequencer %s Rate", &p.rate, CurveStepped,
                    7.0f, 7.0f, n, s)
                ->setOptions(
                    "1/128|1/128.|1/64|1/64.|1/32|1/32.|1/16|1/16 .|1/8|1/8 .|1/4|1/4 .|1/2|1/2 .|1/1");
        }
    }
    declare(registry, 11, 24, "SQ%dLAG|Sequencer %d Lag|Sequencer %s Lag", &p.lag, CurveLinear, 1.0f, 1.0f, n,
            s);
    declare(registry, 11, 11, "SQ%dKS|Sequencer %d Key Step|Sequencer %s Key Step", &p.keyStep, CurveStepped,
            0.5f, 0.5f, n, s);
    if (n >= 100)
        declare(registry, 11, 11, "SQ%dRV|Sequencer %d Reset Value|Sequencer %s Reset Value", &p.resetValue,
                CurveStepped, 0.5f, 0.5f, n, s);
    {
        LayoutColumnScope column(registry);
        LayoutRowScope row(registry);
        static const char* const loopOptions = "0|1|2|3|4|5|6|7|8|9|A|B|C|D|E|F";
        Parameter* begin = declare(registry, 11, 8, "SQ%dLB|Sequencer %d Loop Begin|Sequencer %s Loop Begin",
                                   &p.loopBegin, CurveStepped, 7.5f, 7.5f, n, s);
        begin->setOptions(loopOptions);
        begin->stepArrows = 0;
        Parameter* end = declare(registry, 11, 8, "SQ%dLE|Sequencer %d Loop End|Sequencer %s Loop End",
                                 &p.loopEnd, CurveStepped, 7.5f, 7.5f, n, s);
        end->setOptions(loopOptions);
        end->stepArrows = 0;
    }
    for (int i = 0; i < stepCount; ++i)
        decl::declare(registry, 9, 32, "", &p.steps[i], CurveLinear, 0.0f, 1.0f, nullptr,
                      "SQ%d%X|Sequencer %d Step %X|Sequencer %s Step %X", n, i, n, i, s, i);
}

void StepSequencer::restart(const StepSequencerParams& p, SynthEngine& e) {
    params = &p;
    engine = &e;
    if (p.keyStep > 0.5f) {
        // A counter left outside the loop (the loop end was lowered, or the patch changed) starts over.
        int32_t counter = p.keyStepCounter;
        const int m = loopLimit(p);
        if (counter < 0 || counter >= m) counter = 0;
        position = static_cast<uint32_t>(counter) << shift;
        ++counter;
        p.keyStepCounter = counter >= m ? 0 : counter;
    } else {
        position = 0;
    }
    if (p.resetValue > 0.5f) value = p.steps[position >> shift];
}

void StepSequencer::render(float* out, int frames) {
    if (!params || !engine || frames <= 0) return;
    const StepSequencerParams& p = *params;
    const double fs = engine->sampleRate;
    const double cr = fs / 32.0;

    float k =
        1.0f - maths::pow(0.5f, static_cast<float>(32.0 / (static_cast<double>(p.period) * p.lag * fs)));
    if (!(k > 0.0f && k <= 1.0f)) k = 1.0f;
    const double x = p.timeOrTempo > 0.5f
                         ? static_cast<double>(tempoDivision(static_cast<unsigned>(roundHalfUp(p.rate)))) *
                               240.0 / static_cast<double>(engine->tempo)
                         : static_cast<double>(p.period);
    increment = std::max(0, saturateToInt(134217728.0 / (x * cr)));

    const int m = loopLimit(p);
    const int b = loopStart(p);
    // The running values live in locals inside the loop (the output buffer could alias them).
    uint32_t pos = position;
    float val = value;
    const int count = frames / 32 + (frames % 32 != 0 ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        const int s = static_cast<int>(pos >> shift);
        if (s >= m) {
            const int w = wrapStep(s, m, b);
            if (w != s) pos = (static_cast<uint32_t>(w) << shift) | (pos & fractionMask);
        }
        val += (p.steps[pos >> shift] - val) * k;
        if (!(std::fabs(val) > 1e-15f)) val = 0.0f;
        out[i] = val;
        pos += static_cast<uint32_t>(increment);
    }
    position = pos;
    value = val;
    // The last value stood for only part of its 32 frames: take back the excess.
    const int64_t excess = (32 - frames % 32) % 32;
    position -= static_cast<uint32_t>((excess * increment) >> 5);
}
