// The WaveShaper's shaped period: the selected single-cycle wave bent, mirrored and wrapped along the
// time axis, then folded, wrapped, quantised, octave-doubled, filtered and clipped along the amplitude
// axis, with every shape value interpolated between the block's two shape sets by the morph position.
// The morph tables render one period per position through it and band-limit the result.
#include <cmath>

#include "core/maths.h"
#include "core/numeric.h"
#include "oscillators/morph_table.h"
#include "oscillators/oscillator_shared.h"
#include "oscillators/wave_cycles.h"

namespace {

// The shape values of one morph position: set 0 plus (set 1 - set 0) * w.
struct ShapeValues {
    float bend, timeMirror, timeWrap, ampMirror, ampWrap, bitReduce, octave, octavePhase, highPass, lowPass,
        clip, fundamentalBoost;
};

float lerpPair(const float (&pair)[2], float w) {
    return pair[0] + (pair[1] - pair[0]) * w;
}

ShapeValues shapeAt(const OscillatorShared& block, int position) {
    const float w = static_cast<float>(position) / 63.0f;
    ShapeValues v;
    v.bend = lerpPair(block.timeBend, w);
    v.timeMirror = lerpPair(block.timeMirror, w);
    v.timeWrap = lerpPair(block.timeWrap, w);
    v.ampMirror = lerpPair(block.ampMirror, w);
    v.ampWrap = lerpPair(block.ampWrap, w);
    v.bitReduce = lerpPair(block.ampBitReduce, w);
    v.octave = lerpPair(block.ampOctave, w);
    v.octavePhase = lerpPair(block.ampOctavePhase, w);
    v.highPass = lerpPair(block.ampHighPass, w);
    v.lowPass = lerpPair(block.ampLowPass, w);
    v.clip = lerpPair(block.ampClip, w);
    v.fundamentalBoost = lerpPair(block.fundamentalBoost, w);
    return v;
}

// i modulo n for any i (n > 0), in 0..n-1.
int wrapIndex(int i, int n) {
    const int r = i % n;
    return r < 0 ? r + n : r;
}

} // namespace

float renderShapedCycle(OscillatorShared& block, float* x, int n, int position) {
    block.displayChanged.store(0);
    if (n <= 0) return 0.0f;
    position = position < 0 ? 0 : (position > 63 ? 63 : position);
    const ShapeValues v = shapeAt(block, position);

    static const float silence[waveCycleLength] = {};
    const WaveCycle* cycle = waveCycleForForm(block.form);
    const float* c = cycle ? cycle->samples : silence;

    // Time axis: bend factor P (bend 0 gives 32, no bend), mirror and wrap counts; R keeps a mirrored
    // phase one sample short of the period end.
    const float nf = static_cast<float>(n);
    const float bendFactor = maths::exp2((0.5f - v.bend) * 10.0f);
    const float r = 1.0f - 1.0f / nf;
    for (int i = 0; i < n; ++i) {
        float u = static_cast<float>(i) / nf;
        if (bendFactor < 32.0f) u = (bendFactor + 1.0f) * u / (u + bendFactor);
        if (v.timeMirror > 1.001f) {
            u = std::fmod(u * v.timeMirror, 2.0f * r);
            if (u >= r) u = 2.0f * r - u;
        }
        if (v.timeWrap > 1.001f) u = std::fmod(u * v.timeWrap, 1.0f);
        const float t = u * static_cast<float>(waveCycleLength);
        const float whole = std::floor(t);
        const int j = wrapIndex(saturateToInt(whole), waveCycleLength);
        const float a = c[j];
        const float b = c[(j + 1) % waveCycleLength];
        float s = a + (b - a) * (t - whole);
        // Amplitude fold at +-0.5, then wrap at +-0.5.
        s *= v.ampMirror;
        if (s > 0.5f)
            s = 1.0f - s;
        else if (s < -0.5f)
            s = -1.0f - s;
        s *= v.ampWrap;
        if (s > 0.5f)
            s -= 1.0f;
        else if (s < -0.5f)
            s += 1.0f;
        x[i] = s;
    }

    // Bit reduction: S + 1 levels per unit, S from 256 (q just above 0.01) down to 1 (q = 1).
    if (v.bitReduce > 0.01f) {
        const float q = 1.0f - v.bitReduce;
        const float steps = q * q * q * 255.0f + 1.0f;
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(roundHalfAway(x[i] * steps)) / steps;
    }

    // Octave: the period squeezed into half its length, two copies shifted by d samples added with the
    // (possibly negative) amount.
    if (v.octave != 0.0f && n >= 2) {
        float half[MorphTable::audioSize / 2];
        const int h = n / 2 < MorphTable::audioSize / 2 ? n / 2 : MorphTable::audioSize / 2;
        for (int j = 0; j < h; ++j) half[j] = (x[2 * j] + x[2 * j + 1]) * 0.5f;
        const int d =
            wrapIndex(saturateToInt(std::floor(static_cast<float>(h - 1) * v.octavePhase + 0.5f)), n);
        for (int j = 0; j < n; ++j) x[(d + j) % n] += v.octave * half[j % h];
    }

    // High pass: two backward passes of a one-pole low pass subtracted from the signal; the second
    // pass starts from the first pass's final state.
    if (v.highPass > 0.0f) {
        const float k = v.highPass * v.highPass * 0.5f;
        float y = 0.0f;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = n - 1; i >= 0; --i) {
                y += (x[i] - y) * k;
                x[i] -= y;
            }
        }
    }

    // Low pass: a backward one-pole pass from x[0], then a second one whose coefficient rises from k
    // towards 1 across the period.
    if (v.lowPass > 0.0f) {
        const float q = 1.0f - v.lowPass;
        const float k = q * q * 0.99f + 0.01f;
        float y = x[0];
        for (int i = n - 1; i >= 0; --i) {
            y += (x[i] - y) * k;
            x[i] = y;
        }
        float coefficient = k;
        const float rise = (1.0f - k) / nf;
        for (int i = n - 1; i >= 0; --i) {
            y += (x[i] - y) * coefficient;
            x[i] = y;
            coefficient += rise;
        }
    }

    // Clip: a saturation x (S + 1) / (|x| + S) that keeps +-1 in place; clip 0 gives S = 32 and none.
    const float clipKnee = maths::exp2((0.5f - v.clip) * 10.0f);
    if (clipKnee < 32.0f) {
        for (int i = 0; i < n; ++i) x[i] = x[i] * (clipKnee + 1.0f) / (std::fabs(x[i]) + clipKnee);
    }

    return v.fundamentalBoost;
}
