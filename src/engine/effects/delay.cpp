/*
 * Runs a two-line stereo delay. Delay::process works out both line lengths (from seconds or tempo
 * divisions), the wet target and the filter coefficients. It then walks the block in stretches in
 * which no index wraps, handing each stretch to the delayStretch instance of the chosen routing.
 * The stretch loop keeps the filter states and the gliding wet level in a DelayState and hands
 * them back, so state passes between calls only through the Delay's fields. reset must bind the
 * engine and parameter block before process or delayLength run.
 */
#include "engine/effects/delay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/declaration_helpers.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/effect_common.h"
#include "engine/modulators/tempo_division.h"
#include "engine/synth_engine.h"

namespace {

// Fifteen options, indices 0..14, the values of DlySRL and DlySRR; delayLength passes the rounded
// index to tempoDivision.
constexpr char kSyncOptions[] =
    "1/128|1/128.|1/64|1/64.|1/32|1/32.|1/16|1/16 .|1/8|1/8 .|1/4|1/4 .|1/2|1/2 .|1/1";

// A delay in samples, limited to 1..65535 while still a float: a host tempo of 0 makes the tempo
// mode's length infinite, and NaN must not reach the integer conversion either.
int limitDelay(float samples) {
    if (!(samples >= 1.0f)) return 1;
    if (samples >= static_cast<float>(Delay::maxDelay)) return Delay::maxDelay;
    return static_cast<int>(samples);
}

// The band of a tap between the low-pass and the high-pass cutoff, through one line's filters.
inline float band(float r, float& lp, float& hp, float kL, float kH) {
    // Two one-pole stages in series: lp follows the tap and hp follows lp. Their difference leaves
    // the part between the two cutoffs, and both states carry over from frame to frame.
    lp += (r - lp) * kL;
    hp += (lp - hp) * kH;
    return lp - hp;
}

// The filter states and the wet level of the two lines, kept in locals over a call.
struct DelayState {
    float lpA, lpB, hpA, hpB, wet;
};

// One stretch of frames in which neither the write index nor the read indices wrap, for one routing.
template <int Mode>
void delayStretch(float* s, float* wA, float* wB, const float* rA, const float* rB, int count, DelayState& st,
                  float target, float kL, float kH, float fb) {
    // The states are kept in locals over the stretch and written back to st once at the end.
    float lowPassA = st.lpA, lowPassB = st.lpB, highPassA = st.hpA, highPassB = st.hpB, wet = st.wet;
    for (int j = 0; j < count; ++j) {
        const float L = s[2 * j], R = s[2 * j + 1];
        // The taps are read before this frame's writes. delayLength's lower limit of 1 keeps rA[j]
        // and wA[j] on different slots of the same line.
        const float tapA = rA[j], tapB = rB[j];
        // The wet level moves 1% of the remaining distance to its target each frame. From 0.5
        // towards 0.25 it is 0.4975 after one frame, so a change of mix or of held keys fades in
        // with a time constant of about 100 frames.
        wet += (target - wet) * 0.01f;
        if constexpr (Mode == 0) { // SX: each line feeds the other channel's input
            const float fA = band(tapA, lowPassA, highPassA, kL, kH);
            const float fB = band(tapB, lowPassB, highPassB, kL, kH);
            // Feedback is subtracted, so every return re-enters its line inverted; here line A is
            // fed from the right input and line B from the left.
            wA[j] = R - fb * fB;
            wB[j] = L - fb * fA;
            s[2 * j] = L + wet * fA;
            s[2 * j + 1] = R + wet * fB;
        } else if constexpr (Mode == 1) { // LX: the mono input runs through line B, then line A
            const float fA = band(tapA, lowPassA, highPassA, kL, kH);
            // Only line A's return passes the band filter in this mode. B's raw tap feeds back and
            // goes to the right output, and B's filter states are left untouched.
            wA[j] = (L + R) * 0.5f - fb * tapB;
            wB[j] = fA;
            s[2 * j] = L + wet * fA;
            s[2 * j + 1] = R + wet * tapB;
        } else if constexpr (Mode == 2) { // RX: the mirror of LX
            const float fB = band(tapB, lowPassB, highPassB, kL, kH);
            wA[j] = fB;
            wB[j] = (L + R) * 0.5f - fb * tapA;
            s[2 * j] = L + wet * tapA;
            s[2 * j + 1] = R + wet * fB;
        } else if constexpr (Mode == 3) { // S: two independent lines
            const float fA = band(tapA, lowPassA, highPassA, kL, kH);
            const float fB = band(tapB, lowPassB, highPassB, kL, kH);
            wA[j] = L - fb * fA;
            wB[j] = R - fb * fB;
            s[2 * j] = L + wet * fA;
            s[2 * j + 1] = R + wet * fB;
        } else { // SS: S with the returns exchanged between the channels
            const float fA = band(tapA, lowPassA, highPassA, kL, kH);
            const float fB = band(tapB, lowPassB, highPassB, kL, kH);
            wA[j] = L - fb * fA;
            wB[j] = R - fb * fB;
            s[2 * j] = L + wet * fB;
            s[2 * j + 1] = R + wet * fA;
        }
    }
    st = {lowPassA, lowPassB, highPassA, highPassB, wet};
}

using DelayStretch = void (*)(float*, float*, float*, const float*, const float*, int, DelayState&, float,
                              float, float, float);
// Indexed by the rounded mode 0..4; process checks the range before indexing.
constexpr DelayStretch kDelayStretches[5] = {&delayStretch<0>, &delayStretch<1>, &delayStretch<2>,
                                             &delayStretch<3>, &delayStretch<4>};

} // namespace

void Delay::declareParameters(DelayParams& p, ParameterRegistry& registry, SynthEngine& engine) {
    using decl::declare;
    using decl::nameGroup;
    using decl::spacer;
    p.on = 0.0f;
    p.mode = 0.0f;
    p.timeOrTempo = 0.0f; // the parameter's default; the delay itself starts in tempo mode (below)
    p.syncLeft = 7.0f;
    p.syncRight = 8.0f;
    p.timeLeft = 0.25f;
    p.timeRight = 0.501f;
    p.feedback = 0.3f;
    p.lowPass = 0.7f;
    p.highPass = 0.2f;
    p.keyDucking = 1.0f;
    p.mix = 1.0f;
    p.mixKeyDown = 0.25f;
    p.mixKeyUp = 0.5f;

    {
        // The braces bound each layout scope and the panel group its declarations belong to. The
        // order of the declare calls is kept as it stands.
        LayoutColumnScope column(registry);
        spacer(registry, 3, 3);
        declare(registry, 12, 12, "", &p.on, CurveStepped, 0.5f, 0.5f, nullptr, "DlyOn|Delay On");
    }
    {
        LayoutColumnScope column(registry);
        spacer(registry, 3, 3);
        Parameter* mode =
            declare(registry, 17, 8, "mode", &p.mode, CurveStepped, 2.0f, 2.0f, nullptr, "DlyM|Delay Mode");
        // Names the five routings in the order of the mode indices that process and
        // kDelayStretches use.
        mode->setOptions("SX|LX|RX|S|SS");
        mode->darkText = 1;
    }
    spacer(registry, 3, 3);
    {
        LayoutColumnScope column(registry);
        LayoutRowScope row(registry);
        {
            LayoutColumnScope inner(registry);
            // Gets a change flag, as DlyMKDk gets p.tabChanged below. Each of the two parameters
            // selects between the pages of the LayoutPageScope that follows it.
            declare(registry, 12, 12, "", &p.timeOrTempo, CurveStepped, 0.5f, 0.5f, &engine.tabsChangedFlag,
                    "DlyTT|Delay Time or Tempo");
            p.timeOrTempo = 1.0f;
        }
        // Its two groups, the times in seconds and the tempo divisions, are the pages chosen by
        // p.timeOrTempo.
        LayoutPageScope page(registry, "rythmOrTime", &p.timeOrTempo);
        {
            LayoutRowScope times(registry);
            nameGroup(registry, "DlyTimeTab");
            {
                LayoutColumnScope c(registry);
                declare(registry, 9, 24, "s", &p.timeLeft, CurveLinear, 0.5f, 0.5f, nullptr,
                        "DlyTL|Delay Time Left");
            }
            {
                LayoutColumnScope c(registry);
                declare(registry, 9, 24, "s", &p.timeRight, CurveLinear, 0.5f, 0.5f, nullptr,
                        "DlyTR|Delay Time Right");
            }
        }
        {
            LayoutColumnScope tempos(registry);
            nameGroup(registry, "DlyTempoTab");
            declare(registry, 40, 8, "", &p.syncLeft, CurveStepped, 7.0f, 7.0f, nullptr,
                    "DlySRL|Delay Synced Rate Left")
                ->setOptions(kSyncOptions);
            spacer(registry, 1, 1);
            declare(registry, 40, 8, "", &p.syncRight, CurveStepped, 7.0f, 7.0f, nullptr,
                    "DlySRR|Delay Synced Rate Right")
                ->setOptions(kSyncOptions);
        }
    }
    spacer(registry, 3, 3);
    {
        LayoutColumnScope column(registry);
        LayoutRowScope row(registry);
        {
            LayoutColumnScope c(registry);
            declare(registry, 17, 17, "fb", &p.feedback, CurveLinear, 0.5f, 0.5f, nullptr,
                    "DlyFB|Delay Feedback");
        }
        {
            LayoutColumnScope c(registry);
            declare(registry, 17, 17, "lopass", &p.lowPass, CurveLinear, 0.5f, 0.5f, nullptr,
                    "DlyLP|Delay LP");
        }
        {
            LayoutColumnScope c(registry);
            declare(registry, 17, 17, "highpass", &p.highPass, CurveLinear, 0.5f, 0.5f, nullptr,
                    "DlyHP|Delay HP");
        }
    }
    spacer(registry, 3, 3);
    {
        LayoutColumnScope column(registry);
        LayoutRowScope row(registry);
        {
            LayoutColumnScope c(registry);
            declare(registry, 12, 12, "", &p.keyDucking, CurveStepped, 0.5f, 0.5f, &p.tabChanged,
                    "DlyMKDk|Delay Mix Key Ducking");
        }
        // The same pattern: the plain mix, or the key-down and key-up mixes, chosen by
        // p.keyDucking, which process also reads to pick the wet target.
        LayoutPageScope page(registry, "Delay", &p.keyDucking);
        {
            LayoutColumnScope noDuck(registry);
            nameGroup(registry, "DlyNoDuckTab");
            declare(registry, 11, 24, "mix", &p.mix, CurveLinear, 1.0f, 1.0f, nullptr, "DlyMx|Delay Mix");
        }
        {
            LayoutRowScope duck(registry);
            nameGroup(registry, "DlyDuckTab");
            {
                LayoutColumnScope c(registry);
                declare(registry, 11, 24, "mix", &p.mixKeyDown, CurveLinear, 1.0f, 1.0f, nullptr,
                        "DlyMKD|Delay Mix Key Down");
            }
            {
                LayoutColumnScope c(registry);
                declare(registry, 11, 24, "mix", &p.mixKeyUp, CurveLinear, 1.0f, 1.0f, nullptr,
                        "DlyMKU|Delay Mix Key Up");
            }
        }
    }
}

// The wet level starts at the key-up mix whatever DlyMKDk holds, and glides from there to the
// first call's target.
void Delay::reset(SynthEngine& e, DelayParams& p) {
    engine = &e;
    params = &p;
    wet = p.mixKeyUp;
    lowPassA = lowPassB = highPassA = highPassB = 0.0f;
    writePos = 0;
    clearLines = 1;
}

// In time mode the length is seconds times the sample rate: 0.25 s at 48000 Hz is 12000 samples.
// In tempo mode the division index is rounded, and tempoDivision's value times 240 / tempo gives
// seconds.
int Delay::delayLength(bool lineB) const {
    const DelayParams& p = *params;
    const float rate = engine->sampleRate;
    // Anything not above 0.5, NaN included, counts as time mode.
    if (!(p.timeOrTempo > 0.5f)) return limitDelay(rate * (lineB ? p.timeRight : p.timeLeft));
    const unsigned index = static_cast<unsigned>(roundHalfUp(lineB ? p.syncRight : p.syncLeft));
    return limitDelay(tempoDivision(index) * 240.0f / engine->tempo * rate);
}

void Delay::process(float* stereo, int frames) {
    const DelayParams& p = *params;
    if (!active()) return;
    // Checked before the lines are cleared, so a reset here has its lines cleared in this same
    // call.
    if (!allFinite({lowPassA, lowPassB, highPassA, highPassB, wet})) reset(*engine, *params);
    if (clearLines) {
        std::memset(lineA, 0, sizeof lineA);
        std::memset(lineB, 0, sizeof lineB);
        clearLines = 0;
    }
    const int mode = roundHalfUp(p.mode);
    // An out-of-range mode returns with the signal unchanged, after any pending line clear above.
    if (mode < 0 || mode > 4) return;

    float target = p.mix;
    // With ducking on, the key-down mix applies while the engine counts a held key, else the
    // key-up mix; without ducking the target is DlyMx.
    if (p.keyDucking > 0.5f) target = engine->heldCount > 0 ? p.mixKeyDown : p.mixKeyUp;
    const int dA = delayLength(false);
    const int dB = delayLength(true);
    const float rate = engine->sampleRate;
    // The 0..1 parameters scale to cutoffs: the defaults 0.7 and 0.2 give 15400 Hz and 600 Hz.
    const float kL = fx::onePole(p.lowPass * 22000.0f, rate);
    const float kH = fx::onePole(p.highPass * 3000.0f, rate);
    const float fb = p.feedback;
    constexpr int mask = lineLength - 1;
    const DelayStretch stretchLoop = kDelayStretches[mode];

    int i = 0;
    while (i < frames) {
        // A stretch in which neither the write index nor the two read indices wrap.
        const int w0 = writePos;
        const int a0 = (w0 - dA) & mask;
        const int b0 = (w0 - dB) & mask;
        // Worked case: writePos 65500, dA 12000 and 128 frames give a0 53500 and a stretch of
        // min(128, 36, 12036, ...) = 36. The write index then wraps to 0 and the next stretch
        // starts there.
        const int stretch = std::min({frames - i, lineLength - w0, lineLength - a0, lineLength - b0});
        fx::flush(lowPassA);
        fx::flush(lowPassB);
        fx::flush(highPassA);
        fx::flush(highPassB);
        DelayState st = {lowPassA, lowPassB, highPassA, highPassB, wet};
        stretchLoop(stereo + 2 * i, lineA + w0, lineB + w0, lineA + a0, lineB + b0, stretch, st, target, kL,
                    kH, fb);
        lowPassA = st.lpA;
        lowPassB = st.lpB;
        highPassA = st.hpA;
        highPassB = st.hpB;
        wet = st.wet;
        // Both lines share writePos, so it advances once per frame for the two.
        writePos = (w0 + stretch) & mask;
        i += stretch;
    }
    // The lines take the input unfiltered: a NaN or infinity in it would wait there and come back with
    // every echo. It shows in this call's output (each output frame adds its input), so the delay then
    // starts over as a reset leaves it, lines cleared, before the next call.
    if (!allFinite(stereo, 2 * static_cast<size_t>(frames))) reset(*engine, *params);
}
