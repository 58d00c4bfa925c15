/*
 * Runs the reverb: declares its parameters, with aliases that turn older filter values into
 * today's controls, and processes audio through a loop chosen by instruction-set path. reset binds
 * the engine and parameter block, zeroes the small state and only sets clear, so the large ring
 * and line buffers are wiped by the next active process call. process resets on a "RevOn" write or
 * a non-finite filter state, works out a ReverbRun from the parameters, then hands it to the loop.
 * Per frame, portableLoop filters the input into the pre-delay ring, reads the eight lines,
 * Hadamard-mixes them, filters each line and writes the new row.
 */
#include "engine/effects/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/declaration_helpers.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/effect_common.h"
#include "engine/effects/effect_loops.h"
#include "engine/synth_engine.h"

namespace {

using reverb_layout::injectionTaps;
using reverb_layout::lineOffsets;
constexpr uint32_t kRingMask = reverb_layout::ringMask;
constexpr uint32_t kLineMask = reverb_layout::lineMask;

// process maps a control x to the coefficient x * 0.98 + 0.01, and 1.0204082 is about 1 / 0.98, so
// the result is the control that gives the coefficient scale * v + 0.15. With scale 0.849, v = 0
// gives 0.14 * 1.0204082 ≈ 0.143, and v = 1 gives about 1.009 before limitNormalized.
uint32_t convertOld(uint32_t stored, float scale, float factor) {
    const float v = bitsToFloat(stored);
    return floatToBits(limitNormalized((scale * v + 0.15f - 0.01f) * 1.0204082f * factor));
}

} // namespace

uint32_t reverbAliasA(uint32_t stored) {
    return convertOld(stored, 0.849f, 1.0f);
}
uint32_t reverbAliasB(uint32_t stored) {
    return convertOld(stored, 0.349f, 1.0f);
}
uint32_t reverbAliasC(uint32_t stored) {
    // Same mapping as alias B, then scaled by 0.125, so a stored 1 gives about 0.061.
    return convertOld(stored, 0.349f, 0.125f);
}

void Reverb::declareParameters(ReverbParams& p, ParameterRegistry& registry) {
    using decl::declare;
    p.on = 0.0f;
    p.preDelay = 0.5f;
    p.preLowPass = 0.1f;
    p.preHighPass = 0.9f;
    p.lowPass = 0.99f;
    p.highPass = 0.01f;
    p.dampen = 0.01f;
    p.wet = 0.1f;
    p.dry = 1.0f;
    // Starting at 1 makes the first active process call reset the reverb.
    p.changed.store(1);

    {
        LayoutColumnScope column(registry);
        declare(registry, 12, 12, "on", &p.on, CurveStepped, 0.5f, 0.5f, &p.changed, "RevOn|Reverb On");
    }
    {
        LayoutColumnScope column(registry);
        LayoutRowScope row(registry);
        {
            LayoutColumnScope c(registry);
            declare(registry, 9, 24, "predelay", &p.preDelay, CurveLinear, 0.25f, 0.25f, nullptr,
                    "RevPD|Reverb Pre Delay");
        }
        {
            LayoutColumnScope c(registry);
            registry.addAlias("Reverb Pre LPF", reverbAliasA);
            declare(registry, 17, 17, "lp", &p.preLowPass, CurveLinear, 0.5f, 0.5f, nullptr,
                    "RevPLP|Reverb Pre Low Pass");
        }
        {
            LayoutColumnScope c(registry);
            registry.addAlias("Reverb Pre HPF", reverbAliasB);
            declare(registry, 17, 17, "hp", &p.preHighPass, CurveLinear, 0.5f, 0.5f, nullptr,
                    "RevPHP|Reverb Pre High Pass");
        }
    }
    {
        LayoutColumnScope column(registry);
        LayoutRowScope row(registry);
        {
            LayoutColumnScope c(registry);
            registry.addAlias("Reverb Low Pass Filter", reverbAliasA);
            declare(registry, 17, 17, "lp", &p.lowPass, CurveLinear, 0.5f, 0.5f, nullptr,
                    "RevLP|Reverb Low Pass");
        }
        {
            LayoutColumnScope c(registry);
            registry.addAlias("Reverb High Pass Filter", reverbAliasC);
            declare(registry, 17, 17, "hp", &p.highPass, CurveLinear, 0.5f, 0.5f, nullptr,
                    "RevHP|Reverb High Pass");
        }
        {
            LayoutColumnScope c(registry);
            declare(registry, 11, 24, "damp", &p.dampen, CurveLinear, 0.5f, 0.5f, nullptr,
                    "RevD|Reverb Dampen Amplitude");
        }
        {
            LayoutColumnScope c(registry);
            // Stepped over 0..5, with an initial value of 5.
            p.modDepth = 5.0f;
            declare(registry, 12, 8, "", &p.modDepth, CurveStepped, 2.5f, 2.5f, nullptr,
                    "RevMD|Reverb Modulation depth");
        }
    }
    {
        LayoutColumnScope column(registry);
        LayoutRowScope row(registry);
        declare(registry, 11, 24, "mix", &p.wet, CurveLinear, 1.0f, 1.0f, nullptr, "Rev|Reverb Wet Mix");
        declare(registry, 11, 24, "drymix", &p.dry, CurveLinear, 1.0f, 1.0f, nullptr,
                "RevDry|Reverb Dry Mix");
    }
}

void Reverb::reset(SynthEngine& e, ReverbParams& p) {
    engine = &e;
    params = &p;
    ringPos = 0;
    counter = 0;
    for (int k = 0; k < lineCount; ++k) offsets[k] = lineOffsets[k];
    inLowPassL = inLowPassR = inHighPassL = inHighPassR = 0.0f;
    for (int k = 0; k < lineCount; ++k) loopLowPass[k] = loopHighPass[k] = 0.0f;
    // Starts the integer oscillator at an amplitude of about 2^24. With the c >> 22 step it turns
    // about 2^-11 radians per frame, roughly 12900 frames per cycle.
    modC = 1 << 24;
    modS = 0;
    // Wiping the ring and the lines is left to process, so reset stays cheap.
    clear = 1;
}

void Reverb::process(float* stereo, int frames) {
    ReverbParams& p = *params;
    if (!active()) return;
    // Every write of "RevOn", switching it on included, empties the reverb.
    if (p.changed.exchange(0, std::memory_order_acq_rel)) reset(*engine, p);
    // A NaN or infinity in the input reaches the input filters first and the lines after them: once a
    // filter state has turned non-finite, the reverb starts over as a reset leaves it.
    if (!allFinite({inLowPassL, inLowPassR, inHighPassL, inHighPassR}) ||
        !allFinite(loopLowPass, lineCount) || !allFinite(loopHighPass, lineCount))
        reset(*engine, p);
    // Wipes 256 KiB of ring and 64 KiB of lines on the audio thread, once per reset.
    if (clear) {
        std::memset(ring, 0, sizeof ring);
        std::memset(lines, 0, sizeof lines);
        clear = 0;
    }
    fx::flush(inLowPassL);
    fx::flush(inLowPassR);
    fx::flush(inHighPassL);
    fx::flush(inHighPassR);
    for (float& s : loopLowPass) fx::flush(s);

    ReverbRun run;
    const float rate = engine->sampleRate;
    // Two slots per frame, since the ring holds left/right pairs: at 48000 Hz a 0.5 s pre-delay
    // gives 48000 slots. The NaN check is needed because clamp passes NaN through and casting it
    // would be undefined. Clearing bit 0 keeps left writes on even slots.
    const float slots = std::clamp(std::floor(rate * p.preDelay * 2.0f), 107.0f, 65429.0f);
    run.preDelaySlots = static_cast<uint32_t>(std::isnan(slots) ? 107.0f : slots) & ~1u;
    // Maps each 0..1 control to a one-pole coefficient of 0.01..0.99.
    run.kPL = p.preLowPass * 0.98f + 0.01f;
    run.kPH = p.preHighPass * 0.98f + 0.01f;
    run.kL = p.lowPass * 0.98f + 0.01f;
    run.kH = p.highPass * 0.98f + 0.01f;
    const float dampen = p.dampen;
    // The unscaled 8x8 Hadamard raises a vector's length by sqrt(8) ≈ 2.83, and 0.351 * 2.83 ≈
    // 0.993, so the loop gain stays below 1. A dampen of 0.5 gives 0.875 * 0.351 ≈ 0.307, and a
    // dampen of 1 is held at 0.01.
    const float K = (1.0f - dampen * dampen * dampen) * 0.351f;
    run.K = std::isnan(K) ? 0.01f : std::clamp(K, 0.01f, 0.351f);
    // A depth of 5 gives a shift of 19, so c >> 19 swings about ±32 slots; a depth of 0 gives 24,
    // about ±1 slot.
    const float shift = std::floor(24.5f - p.modDepth);
    run.modShift = std::isnan(shift) ? 24 : static_cast<int>(std::clamp(shift, 0.0f, 30.0f));
    run.fracMask = (1u << run.modShift) - 1u;
    run.fracScale = 1.0f / static_cast<float>(1u << run.modShift);
    run.wet = p.wet;
    run.dry = p.dry;
    loopFor(path)(*this, run, stereo, frames);
}

void Reverb::portableLoop(Reverb& r, const ReverbRun& run, float* stereo, int frames) {
    const uint32_t d2 = run.preDelaySlots;
    const float kPL = run.kPL, kPH = run.kPH, kL = run.kL, kH = run.kH, K = run.K;
    const int v = run.modShift;
    const uint32_t fracMask = run.fracMask;
    const float fracScale = run.fracScale;
    const float wet = run.wet, dry = run.dry;
    float* const ring = r.ring;
    float(*const lines)[lineCount] = r.lines;

    // The running state is kept in locals for the loop: the compiler cannot otherwise tell the
    // states apart from the lines and the signal, and would reload them after every store.
    uint32_t P = r.ringPos;
    uint32_t n = r.counter;
    int32_t c = r.modC, s = r.modS;
    float plL = r.inLowPassL, plR = r.inLowPassR, phL = r.inHighPassL, phR = r.inHighPassR;
    float lp[lineCount], hp[lineCount];
    uint32_t offset[lineCount];
    for (int k = 0; k < lineCount; ++k) {
        lp[k] = r.loopLowPass[k];
        hp[k] = r.loopHighPass[k];
        offset[k] = static_cast<uint32_t>(r.offsets[k]);
    }
    for (int i = 0; i < frames; ++i) {
        const float L = stereo[2 * i], R = stereo[2 * i + 1];
        // Input band into the pre-delay ring.
        plL += (L - plL) * kPL;
        plR += (R - plR) * kPL;
        phL += (plL - phL) * kPH;
        phR += (plR - phR) * kPH;
        ring[(P + d2) & kRingMask] = plL - phL;
        ring[(P + d2 + 1) & kRingMask] = plR - phR;

        // Integer sine oscillator that moves line 5's read position.
        s -= c >> 22;
        c += s;

        float x[lineCount];
        for (int k = 0; k < lineCount; ++k)
            if (k != 5) x[k] = lines[(n - offset[k]) & kLineMask][k];
        {
            // A negative c >> v wraps through the unsigned add, and the mask keeps q inside the
            // line.
            const uint32_t q = (static_cast<uint32_t>(c >> v) + n - offset[5]) & kLineMask;
            const float a = lines[q][5];
            const float b = lines[(q + 1) & kLineMask][5];
            // An arithmetic right shift floors, and the low bits of c in two's complement are the
            // matching fraction, so the interpolation stays continuous as c crosses zero.
            x[5] = a + (b - a) * (static_cast<float>(static_cast<uint32_t>(c) & fracMask) * fracScale);
        }

        // Hadamard mixing in natural order, by butterflies of stride 1, 2 and 4.
        for (int h = 1; h < lineCount; h <<= 1) {
            for (int j = 0; j < lineCount; j += 2 * h) {
                for (int k = j; k < j + h; ++k) {
                    const float a = x[k], b = x[k + h];
                    x[k] = a + b;
                    x[k + h] = a - b;
                }
            }
        }

        float* const row = lines[n & kLineMask];
        for (int k = 0; k < lineCount; ++k) {
            lp[k] += (K * x[k] - lp[k]) * kL;
            hp[k] += (lp[k] - hp[k]) * kH;
            // Each line is fed its band-passed mix output plus the pre-delayed input at its
            // injection tap.
            row[k] = lp[k] - hp[k] + ring[(P + injectionTaps[k]) & kRingMask];
        }

        stereo[2 * i] = dry * L + wet * lp[4];
        stereo[2 * i + 1] = dry * R + wet * lp[5];
        ++n;
        // The ring position moves one left/right pair per frame.
        P += 2;
    }
    r.inLowPassL = plL;
    r.inLowPassR = plR;
    r.inHighPassL = phL;
    r.inHighPassR = phR;
    for (int k = 0; k < lineCount; ++k) {
        r.loopLowPass[k] = lp[k];
        r.loopHighPass[k] = hp[k];
    }
    // The counter is left unmasked and wraps as a uint32_t. Every use masks it by the line length,
    // and 2048 divides 2^32, so the wrap keeps positions continuous.
    r.ringPos = P & kRingMask;
    r.counter = n;
    r.modC = c;
    r.modS = s;
}

// A null getter falls through to the next narrower path, and the portable loop is the last resort.
Reverb::Loop Reverb::loopFor(os::SimdPath path) {
    switch (path) {
    case os::SimdPath::avx2:
        if (Loop loop = reverbAvx2Loop()) return loop;
        [[fallthrough]];
    case os::SimdPath::sse2:
        if (Loop loop = reverbSse2Loop()) return loop;
        [[fallthrough]];
    case os::SimdPath::portable: break;
    }
    return &portableLoop;
}
