/*
 * Runs a stereo three-band equalizer and declares its parameters. Equalizer::declareParameters
 * sets each band's starting values and registers them through declareBand. reset binds the engine
 * and parameter block and zeroes every band. Each process call checks the band states, restarts
 * them if any is not finite, then redesigns each enabled band's biquad for the current settings
 * and filters both channels in place, in double, one band after another.
 */
#include "engine/effects/equalizer.h"

#include <algorithm>
#include <cmath>

#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/effect_common.h"
#include "engine/synth_engine.h"

namespace {

// Registers the band's four fields, with id and name filling both halves of each label format.
void declareBand(EqualizerBandParams& b, ParameterRegistry& registry, const char* id, const char* name) {
    using decl::declare;
    declare(registry, 12, 12, "on", &b.on, CurveStepped, 0.5f, 0.5f, nullptr, "Eq%sOn|Equalizer %s On", id,
            name);
    declare(registry, 17, 17, "f", &b.freq, CurveExponential, 500.0f, 5.0f, nullptr,
            "Eq%sF|Equalizer %s Freq", id, name);
    declare(registry, 17, 17, "q", &b.q, CurveExponential, 0.5f, 3.0f, nullptr, "Eq%sQ|Equalizer %s Q", id,
            name);
    declare(registry, 17, 17, "a", &b.amp, CurveLinear, 0.0f, 36.0f, nullptr, "Eq%sA|Equalizer %s Amp", id,
            name);
}

} // namespace

void Equalizer::declareParameters(EqualizerParams& p, ParameterRegistry& registry) {
    // Braces follow the field order on, freq, amp, q, so the low shelf starts off at 450 Hz with
    // amp 0.5 and q 0.5.
    p.lowShelf = {0.0f, 450.0f, 0.5f, 0.5f};
    p.peaking = {0.0f, 4500.0f, 0.5f, 1.0f};
    p.highShelf = {0.0f, 8500.0f, 0.5f, 0.5f};
    declareBand(p.lowShelf, registry, "LS", "Low Shelf");
    declareBand(p.peaking, registry, "Peq", "Peaking");
    declareBand(p.highShelf, registry, "HS", "High Shelf");
}

void Equalizer::reset(SynthEngine& e, EqualizerParams& p) {
    engine = &e;
    params = &p;
    // Clears coefficients along with states; process designs a band before it filters with it.
    for (EqBand& b : bands) b = EqBand{};
}

void Equalizer::design(EqBand& band, int kind, double freq, double amp, double q, double sampleRate) {
    constexpr double pi = 3.14159265358979323846;
    // The frequency is held to 1..16000 Hz and capped at 0.4 of the rate, so w0 stays below 0.8 pi
    // and sn stays positive. For example, 450 Hz at 48000 gives w = 0.009375.
    const double w = std::min(std::min(std::max(freq, 1.0), 16000.0) / sampleRate, 0.4);
    const double w0 = 2.0 * pi * w;
    // For example, amp 3 gives A = 2 and a band gain of A^2 = 4.
    const double A = maths::pow(2.0, amp / 3.0);
    const double sn = maths::sin(w0), c = maths::cos(w0);
    const double alpha = sn * maths::sinh(maths::log(2.0) / 2.0 * q * w0 / sn);
    const double rootA = 2.0 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    // kind is the band's index in process; any value other than the two shelves takes the peaking
    // design.
    switch (kind) {
    case lowShelfBand:
        b0 = A * ((A + 1) - (A - 1) * c + rootA);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - rootA);
        a0 = (A + 1) + (A - 1) * c + rootA;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - rootA;
        break;
    case highShelfBand:
        b0 = A * ((A + 1) + (A - 1) * c + rootA);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - rootA);
        a0 = (A + 1) - (A - 1) * c + rootA;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - rootA;
        break;
    default:
        b0 = 1 + alpha * A;
        b1 = -2 * c;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * c;
        a2 = 1 - alpha / A;
        break;
    }
    band.b0 = b0 / a0;
    band.b1 = b1 / a0;
    band.b2 = b2 / a0;
    band.a1 = a1 / a0;
    band.a2 = a2 / a0;
}

void Equalizer::process(float* stereo, int frames) {
    const EqualizerBandParams* settings[3] = {&params->lowShelf, &params->peaking, &params->highShelf};
    const double rate = engine->sampleRate;
    // A NaN or infinity from the input stays in a band's states for good: the equalizer starts over as a
    // reset leaves it.
    bool finite = true;
    for (const EqBand& b : bands)
        for (int ch = 0; ch < 2; ++ch) finite = finite && std::isfinite(b.z1[ch]) && std::isfinite(b.z2[ch]);
    // Every band is checked before any runs, so one bad state clears all three.
    if (!finite) reset(*engine, *params);
    for (int k = 0; k < 3; ++k) {
        const EqualizerBandParams& s = *settings[k];
        // Written as a negation, so a NaN switch also counts as off.
        if (!(s.on >= 0.5f)) continue;
        EqBand& b = bands[k];
        // Redesigned on every block, so a setting change takes effect at the next block while the
        // states carry over.
        design(b, k, s.freq, s.amp, s.q, rate);
        for (int ch = 0; ch < 2; ++ch) {
            fx::flush(b.z1[ch]);
            fx::flush(b.z2[ch]);
            double z1 = b.z1[ch], z2 = b.z2[ch];
            float* x = stereo + ch;
            for (int i = 0; i < frames; ++i) {
                const double in = x[2 * i];
                const double y = b.b0 * in + z1;
                z1 = b.b1 * in - b.a1 * y + z2;
                z2 = b.b2 * in - b.a2 * y;
                x[2 * i] = static_cast<float>(y);
            }
            b.z1[ch] = z1;
            b.z2[ch] = z2;
        }
    }
}
