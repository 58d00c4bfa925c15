#include "engine/voice/shaper.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/filters/stereo_pair.h"
#include "engine/patch_values.h"
#include "engine/synth_engine.h"
#include "engine/voice/voice.h"

namespace {

using filter_math::StereoPair;

constexpr int chunkFrames = 32;
constexpr int rowValues = 16; // the gain row follows the drive row at this offset

enum ShapeIndex { Soft, Hard, HF0, TanH, HF2, Sine, Rct, Bit, Clip, Rate };

float driveTarget(float dv, float drive) {
    return (std::fabs(dv / 127.0f) + drive) * 15.0f + 1.0f;
}

// The exponent of the modulated gain saturates at 32: a gain row summed from many matrix slots (beyond
// about 2772, 23 slots of velocity) would otherwise make 2^x infinite and every sample of the note with
// it. 2^32 leaves three shapers in series and the sum of the voices finite; a single full-scale row
// (+127, 2^3) is far below the bound.
constexpr float maxGainExponent = 32.0f;

float gainTarget(float gv, float gain) {
    return maths::exp2(std::min((gv / 127.0f - 0.5f) * 6.0f, maxGainExponent)) + gain;
}

// A parabolic ripple of period 0.25 in the input: o = 2 frac(4 in) - 1 for -4 <= in < 4, taken from
// the bit pattern of in + 12.
float sineRipple(float in) {
    uint32_t bits = std::bit_cast<uint32_t>(in + 12.0f);
    bits = ((bits & 0x3FFFFu) | (1u << 25)) << 5;
    return std::bit_cast<float>(bits) - 3.0f;
}

// The stateless shapes: each sample of both channels goes through wet(x, in, m), then the mix and the
// gain; the drive and the gain ramp per sample towards the chunk's targets. Both channels of a frame
// run as one pair (the arithmetic is the same per channel; the 32-bit x86 build would otherwise compute
// them one after the other).
template <class Wet>
void runCurve(Shaper& s, float* st, const float* mod, int frames, float b, float c, Wet wet) {
    const ShaperParams& p = *s.params;
    const StereoPair bp(b), cp(c);
    float m = s.driveMul;
    float g = s.outGain;
    for (int begin = 0, k = 0; begin < frames; begin += chunkFrames, ++k) {
        const int j = std::min(k, rowValues - 1);
        const float dm = (driveTarget(mod[j], p.drive) - m) / static_cast<float>(chunkFrames);
        const float dg = (gainTarget(mod[rowValues + j], p.gain) - g) / static_cast<float>(chunkFrames);
        const int end = std::min(begin + chunkFrames, frames);
        for (int i = begin; i < end; ++i) {
            const StereoPair in = StereoPair::load(st + 2 * i);
            const StereoPair mp(m);
            ((bp * wet(mp * in, in, mp) + cp * in) * StereoPair(g)).store(st + 2 * i);
            m += dm;
            g += dg;
        }
    }
    s.driveMul = m;
    s.outGain = g;
}

// A shape computed channel by channel: f(x, in, m) on each lane of the pairs.
template <class F> auto perChannel(F f) {
    return [f](StereoPair x, StereoPair in, StereoPair m) {
        return StereoPair(f(x.left(), in.left(), m.left()), f(x.right(), in.right(), m.right()));
    };
}

// The rectifier: full-wave rectified, mean-removed wet signal.
void runRectifier(Shaper& s, float* st, const float* mod, int frames, float b, float c) {
    const ShaperParams& p = *s.params;
    float m = s.driveMul;
    float g = s.outGain;
    float meanL = s.stateL;
    float meanR = s.stateR;
    for (int begin = 0, k = 0; begin < frames; begin += chunkFrames, ++k) {
        const int j = std::min(k, rowValues - 1);
        const float dm = (driveTarget(mod[j], p.drive) - m) / static_cast<float>(chunkFrames);
        const float dg = (gainTarget(mod[rowValues + j], p.gain) - g) / static_cast<float>(chunkFrames);
        const int end = std::min(begin + chunkFrames, frames);
        for (int i = begin; i < end; ++i) {
            const float kd = m * 0.125f;
            const float l = st[2 * i];
            const float r = st[2 * i + 1];
            const float wl = std::fabs(kd * l) * b;
            const float wr = std::fabs(kd * r) * b;
            meanL += (wl - meanL) * 0.001f;
            meanR += (wr - meanR) * 0.001f;
            st[2 * i] = (c * l + wl - meanL) * g;
            st[2 * i + 1] = (c * r + wr - meanR) * g;
            m += dm;
            g += dg;
        }
    }
    s.driveMul = m;
    s.outGain = g;
    s.stateL = std::fabs(meanL) <= 1e-15f ? 0.0f : meanL;
    s.stateR = std::fabs(meanR) <= 1e-15f ? 0.0f : meanR;
}

// Sample-rate reduction: a clock of 8.18 Hz .. 21 kHz set by the drive (as a note number) and the
// signed drive modulation; each clock tick samples the input, interpolated at the tick's position.
void runRate(Shaper& s, float* st, const float* mod, int frames, float b, float c, float sampleRate) {
    const ShaperParams& p = *s.params;
    float m = s.driveMul;
    float g = s.outGain;
    float acc = s.rateAcc;
    float prevL = s.prevL, prevR = s.prevR;
    float heldL = s.stateL, heldR = s.stateR;
    for (int begin = 0, k = 0; begin < frames; begin += chunkFrames, ++k) {
        const int j = std::min(k, rowValues - 1);
        const float dv = mod[j];
        const float dm = (driveTarget(dv, p.drive) - m) / static_cast<float>(chunkFrames);
        const float dg = (gainTarget(mod[rowValues + j], p.gain) - g) / static_cast<float>(chunkFrames);
        float f = 8.175799f * maths::pow(1.0594631f, p.drive * 127.0f + dv);
        if (!(f >= 1.0f)) f = 1.0f; // also NaN
        if (f > 21000.0f) f = 21000.0f;
        const float inc = f / sampleRate;
        const int end = std::min(begin + chunkFrames, frames);
        for (int i = begin; i < end; ++i) {
            const float l = st[2 * i];
            const float r = st[2 * i + 1];
            acc += inc;
            if (acc > 1.0f) {
                acc -= 1.0f;
                // Below 21 kHz of sample rate the clock may step more than once a frame: drop the
                // whole periods so that the accumulator stays within one period.
                if (acc >= 1.0f) acc -= std::floor(acc);
                const float t = acc / inc;
                const float hl = prevL + (l - prevL) * t;
                const float hr = prevR + (r - prevR) * t;
                st[2 * i] = (b * (heldL + (hl - heldL) * t) + c * l) * g;
                st[2 * i + 1] = (b * (heldR + (hr - heldR) * t) + c * r) * g;
                heldL = hl;
                heldR = hr;
            } else {
                st[2 * i] = (b * heldL + c * l) * g;
                st[2 * i + 1] = (b * heldR + c * r) * g;
            }
            prevL = l;
            prevR = r;
            g += dg;
        }
        m += dm * static_cast<float>(end - begin);
    }
    s.driveMul = m;
    s.outGain = g;
    s.rateAcc = std::isfinite(acc) ? acc : 1.0f;
    s.prevL = prevL;
    s.prevR = prevR;
    s.stateL = heldL;
    s.stateR = heldR;
}

} // namespace

void Shaper::declareParameters(ShaperParams& p, int n, const char* s, ParameterRegistry& registry) {
    p.drive = 0.0f;
    p.shape = 0.0f;
    p.gain = 1.0f;
    p.mix = 0.8f;
    LayoutColumnScope column(registry);
    {
        LayoutRowScope row(registry);
        decl::declare(registry, 12, 12, "on", &p.on, CurveStepped, 0.5f, 0.5f, &p.tabChanged,
                      "S%dO|Shaper %d On|Shaper %s On", n, n, s);
    }
    LayoutPageScope page(registry, "onOff", &p.on);
    {
        LayoutRowScope off(registry);
        decl::nameGroup(registry, decl::formatText("S%dOffTab", n));
        decl::element(registry, "off", 1, 1);
    }
    LayoutColumnScope onTab(registry);
    decl::nameGroup(registry, decl::formatText("S%dOnTab", n));
    {
        LayoutRowScope row(registry);
        Parameter* shape = decl::declare(registry, 64, 8, "shape", &p.shape, CurveStepped, 4.5f, 4.5f,
                                         nullptr, "S%dS|Shaper %d Shape|Shaper %s Shape", n, n, s);
        shape->setOptions("Soft|Hard|HF0|TanH|HF2|Sine|Rct|Bit|Clip|Rate");
        shape->darkText = 1;
    }
    {
        LayoutRowScope row(registry);
        decl::declare(registry, 24, 24, "drive", &p.drive, CurveLinear, 0.5f, 0.5f, nullptr,
                      "S%dD|Shaper %d Drive|Shaper %s Drive", n, n, s);
    }
    {
        LayoutRowScope row(registry);
        decl::declare(registry, 64, 8, "mix", &p.mix, CurveLinear, 0.5f, 0.5f, nullptr,
                      "S%dM|Shaper %d Mix|Shaper %s Mix", n, n, s);
    }
    {
        LayoutRowScope row(registry);
        decl::declare(registry, 64, 8, "", &p.gain, CurveLinear, 0.0f, 8.0f, nullptr,
                      "S%dG|Shaper %d Gain|Shaper %s Gain", n, n, s);
    }
}

void Shaper::start(const ShaperParams& p, Voice& v, bool retrigger) {
    params = &p;
    voice = &v;
    if (!retrigger) return;
    driveMul = outGain = 0.0f;
    prevL = prevR = stateL = stateR = 0.0f;
    rateAcc = 1.0f;
    first = 1;
}

void Shaper::render(float* st, const float* mod, int frames) {
    if (!params || params->on < 0.5f || frames <= 0 || !st || !mod) return;
    const ShaperParams& p = *params;
    // A NaN or infinity that reached the ramps or the Rct and Rate memories would stay there for the rest
    // of the note: the shaper starts over as a new note leaves it.
    if (!allFinite({driveMul, outGain, prevL, prevR, stateL, stateR, rateAcc})) start(p, *voice, true);
    const float b = p.mix;
    const float c = 1.0f - b;
    if (first) {
        driveMul = driveTarget(mod[0], p.drive);
        outGain = gainTarget(mod[rowValues], p.gain);
        first = 0;
    }
    switch (roundHalfUp(p.shape)) {
    case Soft:
        runCurve(*this, st, mod, frames, b, c,
                 [](StereoPair x, StereoPair, StereoPair) { return x / (abs(x) + 0.7f); });
        break;
    case Hard:
        runCurve(*this, st, mod, frames, b, c,
                 [](StereoPair x, StereoPair, StereoPair) { return (abs(x) + 1.0f) * x / (x * x + 1.0f); });
        break;
    case HF0:
        runCurve(*this, st, mod, frames, b, c,
                 [](StereoPair x, StereoPair, StereoPair) { return x / (x * x + 0.7f); });
        break;
    case TanH:
        runCurve(*this, st, mod, frames, b, c, [](StereoPair x, StereoPair, StereoPair) {
            const StereoPair y = StereoPair(2.0f) * x;
            const StereoPair o = abs(y);
            const StereoPair t = (o + 3.0f) * o + 6.0f;
            return t * y / (t * o + 12.0f);
        });
        break;
    case HF2:
        runCurve(*this, st, mod, frames, b, c, [](StereoPair x, StereoPair, StereoPair) {
            const StereoPair a = abs(x);
            return (x - a * x) / (x * x * a + 0.6f);
        });
        break;
    case Sine:
        runCurve(*this, st, mod, frames, b, c, perChannel([](float, float in, float m) {
            const float o = sineRipple(in);
            return in + (o * std::fabs(o) - o) * m * 0.0625f;
        }));
        break;
    case Rct: runRectifier(*this, st, mod, frames, b, c); break;
    case Bit:
        // Rounded without any integer conversion (in double, so that no input overflows on the way).
        runCurve(*this, st, mod, frames, b, c, perChannel([](float, float in, float m) {
            const double q = std::floor(static_cast<double>(in) * 32.0 / m + 0.5);
            return static_cast<float>(q * m / 32.0);
        }));
        break;
    case Clip:
        runCurve(*this, st, mod, frames, b, c,
                 [](StereoPair x, StereoPair, StereoPair) { return (abs(x + 0.5f) - abs(x - 0.5f)) * 0.5f; });
        break;
    case Rate: {
        const SynthEngine* engine = voice && voice->patch ? voice->patch->engine : nullptr;
        const float fs = engine && engine->sampleRate > 0.0f ? engine->sampleRate : 44100.0f;
        runRate(*this, st, mod, frames, b, c, fs);
        break;
    }
    default: break; // an unknown shape leaves the buffer as it is
    }
}
