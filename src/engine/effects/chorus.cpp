#include "engine/effects/chorus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/declaration_helpers.h"
#include "core/maths.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/effects/effect_common.h"
#include "engine/effects/effect_loops.h"
#include "engine/synth_engine.h"

void Chorus::declareParameters(ChorusParams& p, ParameterRegistry& registry) {
    using decl::declare;
    p.on = 0.0f;
    p.flip = 0.0f;
    p.delay1 = 40.0f;
    p.delay2 = 60.0f;
    p.highPass = 10.0f; // raised to the bottom of its range when its parameter is built
    p.lowPass = 9000.0f;
    p.period = 2.0f;
    p.wide = 10.0f;
    p.feedback = 0.1f;
    p.mix = 0.5f;

    LayoutRowScope row(registry);
    declare(registry, 12, 12, "", &p.on, CurveStepped, 0.5f, 0.5f, nullptr, "ChFOn|Chorus On");
    declare(registry, 12, 12, "", &p.flip, CurveStepped, 0.5f, 0.5f, nullptr, "ChFFlp|Chorus Flip");
    declare(registry, 12, 12, "", &p.delay1, CurveExponential, 20.0f, 6.0f, nullptr,
            "ChFDl|Chorus Delay (ms)");
    declare(registry, 12, 12, "", &p.delay2, CurveExponential, 20.0f, 6.0f, nullptr,
            "ChFD2|Chorus Delay 2(ms)");
    declare(registry, 12, 12, "", &p.lowPass, CurveExponential, 500.0f, 5.0f, nullptr,
            "ChFLP|Chorus LowPass");
    declare(registry, 12, 12, "", &p.highPass, CurveExponential, 500.0f, 5.0f, nullptr,
            "ChFHP|Chorus HighPass");
    declare(registry, 12, 12, "", &p.period, CurveExponential, 0.5f, 6.0f, nullptr, "ChFP|Chorus Period");
    declare(registry, 12, 12, "", &p.wide, CurveLinear, 0.0f, 180.0f, nullptr, "ChFW|Chorus Wide");
    declare(registry, 12, 12, "", &p.feedback, CurveLinear, 0.0f, 1.0f, nullptr, "ChFFb|Chorus Feedback");
    declare(registry, 12, 12, "", &p.mix, CurveLinear, 0.5f, 0.5f, nullptr, "ChFM|Chorus Mix");
}

void Chorus::reset(SynthEngine& e, ChorusParams& p) {
    engine = &e;
    params = &p;
    phase = 0.0f;
    writeIndex = 0;
    lowPassL = lowPassR = highPassL = highPassR = 0.0f;
    tapL = tapR = 0.0f;
    clearLine = 1;
}

namespace {

// Delay in samples of a time in ms, held at the line's last frame.
float delaySamples(float ms, float sampleRate) {
    const float d = sampleRate * ms * 0.001f;
    if (!(d > 0.0f)) return 0.0f;
    return std::min(d, static_cast<float>(Chorus::lineFrames - 1));
}

} // namespace

void Chorus::process(float* stereo, int frames) {
    const ChorusParams& p = *params;
    if (!active()) return;
    // A NaN or infinity that reached the filters (from the input) would circulate through the line for
    // good: the chorus starts over as a reset leaves it, its line cleared below.
    if (!allFinite({lowPassL, lowPassR, highPassL, highPassR, tapL, tapR})) reset(*engine, *params);
    if (clearLine) {
        std::memset(line, 0, sizeof line);
        clearLine = 0;
    }
    fx::flush(lowPassL);
    fx::flush(lowPassR);
    fx::flush(highPassL);
    fx::flush(highPassR);
    fx::flush(tapL);
    fx::flush(tapR);

    const float rate = engine->sampleRate;
    ChorusRun run;
    run.kLP = fx::onePole(p.lowPass, rate);
    run.kHP = fx::onePole(p.highPass, rate);
    const float omega = fx::twoPi / (rate * p.period);
    run.t = delaySamples(p.delay1, rate);
    run.v = delaySamples(p.delay2, rate) - run.t;
    const float wideOffset = p.wide * 3.14159265358979f / 180.0f;
    run.feedback = p.feedback;
    run.mix = p.mix;
    run.flip = p.flip > 0.5f;
    const Loop loop = loopFor(path);
    const Sines vectorSines = sinesFor(path);

    // The sweep depends on nothing but its phase, so a chunk's sines are taken first: its phases, then
    // their sines, in vector lanes where the path has them; the sample loop then has no call that would
    // make it save and restore its state.
    float sines[2 * chunkFrames]; // the chunk's left sines, then its right ones
    for (int start = 0; start < frames; start += chunkFrames) {
        const int count = std::min(chunkFrames, frames - start);
        float* const sineL = sines;
        float* const sineR = sines + count;
        float ph = phase;
        for (int i = 0; i < count; ++i) {
            ph += omega;
            if (ph > fx::twoPi) {
                ph -= fx::twoPi;
                if (ph > fx::twoPi) ph = std::fmod(ph, fx::twoPi);
                if (!std::isfinite(ph)) ph = 0.0f;
            }
            sineL[i] = ph;
            sineR[i] = wideOffset + ph;
        }
        phase = ph;
        for (int i = vectorSines ? vectorSines(sines, sines, 2 * count) : 0; i < 2 * count; ++i)
            sines[i] = maths::sin(sines[i]);
        loop(*this, run, sineL, sineR, stereo + 2 * start, count);
    }
}

void Chorus::portableLoop(Chorus& c, const ChorusRun& run, const float* sineL, const float* sineR, float* x,
                          int count) {
    constexpr unsigned mask = lineFrames - 1;
    const float kLP = run.kLP, kHP = run.kHP, t = run.t, v = run.v;
    const float feedback = run.feedback, mix = run.mix;
    const bool flip = run.flip;
    // The filter and tap states are kept in locals: the compiler cannot otherwise tell them apart from
    // the line and the signal, and would reload them after every store.
    float* const buffer = c.line;
    float lpL = c.lowPassL, lpR = c.lowPassR, hpL = c.highPassL, hpR = c.highPassR;
    float tL = c.tapL, tR = c.tapR;
    unsigned w = c.writeIndex;
    for (int i = 0; i < count; ++i) {
        const float dL = (sineL[i] + 1.0f) * 0.5f * v + t;
        const float dR = (sineR[i] + 1.0f) * 0.5f * v + t;

        const float inL = x[2 * i], inR = x[2 * i + 1];
        lpL += (inL - lpL) * kLP;
        lpR += (inR - lpR) * kLP;
        hpL += (lpL - hpL) * kHP;
        hpR += (lpR - hpR) * kHP;

        buffer[2 * w] = hpL - lpL + feedback * tL;
        buffer[2 * w + 1] = hpR - lpR + feedback * tR;

        const float floorL = std::floor(dL), floorR = std::floor(dR);
        const unsigned iL = (w - static_cast<unsigned>(saturateToInt(floorL))) & mask;
        const unsigned iR = (w - static_cast<unsigned>(saturateToInt(floorR))) & mask;
        const float aL = buffer[2 * iL], bL = buffer[2 * ((iL - 1) & mask)];
        const float aR = buffer[2 * iR + 1], bR = buffer[2 * ((iR - 1) & mask) + 1];
        tL = aL + (bL - aL) * (dL - floorL);
        tR = aR + (bR - aR) * (dR - floorR);

        if (flip) {
            x[2 * i] = inL + (tR - inL) * mix;
            x[2 * i + 1] = inR + (tL - inR) * mix;
        } else {
            x[2 * i] = inL + (tL - inL) * mix;
            x[2 * i + 1] = inR + (tR - inR) * mix;
        }
        w = (w + 1) & mask;
    }
    c.lowPassL = lpL;
    c.lowPassR = lpR;
    c.highPassL = hpL;
    c.highPassR = hpR;
    c.tapL = tL;
    c.tapR = tR;
    c.writeIndex = static_cast<uint16_t>(w);
}

Chorus::Loop Chorus::loopFor(os::SimdPath path) {
    if (path != os::SimdPath::portable)
        if (Loop loop = chorusSse2Loop()) return loop;
    return &portableLoop;
}

Chorus::Sines Chorus::sinesFor(os::SimdPath path) {
    return path == os::SimdPath::avx2 ? chorusSinesAvx2() : nullptr;
}
