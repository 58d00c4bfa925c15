#include "engine/effects/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/declaration_helpers.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/effect_common.h"
#include "engine/synth_engine.h"

namespace {

// Read offsets of lines 1 to 7 (primes). Line 0 reads the slot it overwrites later in the same
// frame, a delay of the full line length.
constexpr int32_t kLineOffsets[Reverb::lineCount] = {0, 1427, 1559, 1619, 1783, 1861, 1999, 2039};
// Where each line takes its input from the pre-delay ring, relative to the read position: an even
// tap reads the left channel, an odd one the right.
constexpr uint32_t kInjectionTaps[Reverb::lineCount] = {0, 11, 26, 39, 58, 75, 86, 107};
constexpr uint32_t kRingMask = Reverb::ringLength - 1;
constexpr uint32_t kLineMask = Reverb::lineLength - 1;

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
    for (int k = 0; k < lineCount; ++k) offsets[k] = kLineOffsets[k];
    inLowPassL = inLowPassR = inHighPassL = inHighPassR = 0.0f;
    for (int k = 0; k < lineCount; ++k) loopLowPass[k] = loopHighPass[k] = 0.0f;
    modC = 1 << 24;
    modS = 0;
    clear = 1;
}

void Reverb::process(float* stereo, int frames) {
    ReverbParams& p = *params;
    if (!(p.on >= 0.5f)) return;
    // Every write of "RevOn", switching it on included, empties the reverb.
    if (p.changed.exchange(0, std::memory_order_acq_rel)) reset(*engine, p);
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

    const float rate = engine->sampleRate;
    const float slots = std::clamp(std::floor(rate * p.preDelay * 2.0f), 107.0f, 65429.0f);
    const uint32_t d2 = static_cast<uint32_t>(std::isnan(slots) ? 107.0f : slots) & ~1u;
    const float kPL = p.preLowPass * 0.98f + 0.01f;
    const float kPH = p.preHighPass * 0.98f + 0.01f;
    const float kL = p.lowPass * 0.98f + 0.01f;
    const float kH = p.highPass * 0.98f + 0.01f;
    const float dampen = p.dampen;
    float K = (1.0f - dampen * dampen * dampen) * 0.351f;
    K = std::isnan(K) ? 0.01f : std::clamp(K, 0.01f, 0.351f);
    const float shift = std::floor(24.5f - p.modDepth);
    const int v = std::isnan(shift) ? 24 : static_cast<int>(std::clamp(shift, 0.0f, 30.0f));
    const uint32_t fracMask = (1u << v) - 1u;
    const float fracScale = 1.0f / static_cast<float>(1u << v);
    const float wet = p.wet, dry = p.dry;

    // The running state is kept in locals for the loop: the compiler cannot otherwise tell the
    // states apart from the lines and the signal, and would reload them after every store.
    uint32_t P = ringPos;
    uint32_t n = counter;
    int32_t c = modC, s = modS;
    float plL = inLowPassL, plR = inLowPassR, phL = inHighPassL, phR = inHighPassR;
    float lp[lineCount], hp[lineCount];
    uint32_t offset[lineCount];
    for (int k = 0; k < lineCount; ++k) {
        lp[k] = loopLowPass[k];
        hp[k] = loopHighPass[k];
        offset[k] = static_cast<uint32_t>(offsets[k]);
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
            if (k != 5) x[k] = lines[k][(n - offset[k]) & kLineMask];
        {
            const uint32_t q = (static_cast<uint32_t>(c >> v) + n - offset[5]) & kLineMask;
            const float a = lines[5][q];
            const float b = lines[5][(q + 1) & kLineMask];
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

        const uint32_t slot = n & kLineMask;
        for (int k = 0; k < lineCount; ++k) {
            lp[k] += (K * x[k] - lp[k]) * kL;
            hp[k] += (lp[k] - hp[k]) * kH;
            lines[k][slot] = lp[k] - hp[k] + ring[(P + kInjectionTaps[k]) & kRingMask];
        }

        stereo[2 * i] = dry * L + wet * lp[4];
        stereo[2 * i + 1] = dry * R + wet * lp[5];
        ++n;
        P += 2;
    }
    inLowPassL = plL;
    inLowPassR = plR;
    inHighPassL = phL;
    inHighPassR = phR;
    for (int k = 0; k < lineCount; ++k) {
        loopLowPass[k] = lp[k];
        loopHighPass[k] = hp[k];
    }
    ringPos = P & kRingMask;
    counter = n;
    modC = c;
    modS = s;
}
