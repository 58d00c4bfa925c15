// The biquad kinds: Std (resonant low-, band- and high-pass) and EQ (low shelf, peak, high shelf).
//
// Coefficients follow the familiar audio-cookbook designs, recomputed once per control step; the
// bandwidth comes from the resonance (resonance 0: one octave, 1: zero, where the poles sit on the
// unit circle and the filter rings without decay). A Std low pass whose pitch or bandwidth moves by
// more than 0.1 % in a step runs the old and the new filter side by side for that step and fades from
// one to the other, so a swept cutoff does not click.
#include <algorithm>
#include <cmath>

#include "engine/filters/filter_math.h"
#include "engine/filters/filter_slot.h"
#include "engine/synth_engine.h"

using namespace filter_math;

namespace {

struct BiquadInputs {
    float omega, s, c, alpha;
};

// Pitch (semitones, already bounded) and bandwidth (octaves) to ω, sin ω, cos ω and α. The frequency is
// also kept at or below 0.49 × the sample rate: at low rates the semitone bound alone reaches Nyquist,
// where the design breaks down into NaN.
BiquadInputs biquadInputs(float pitch, float bandwidth, float sampleRate) {
    const float f = std::min(pitchToFrequency(pitch), 0.49f * sampleRate);
    BiquadInputs in;
    in.omega = static_cast<float>(6.283185307179586 * static_cast<double>(f / sampleRate));
    in.s = std::sin(in.omega);
    in.c = std::cos(in.omega);
    in.alpha = in.s * std::sinh(0.3465736f * bandwidth * in.omega / in.s);
    return in;
}

} // namespace

void FilterSlot::renderStdLowPass(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                  float* stereo, int frames) {
    renderStd(engine, p, modRows, stereo, frames, BiquadShape::lowPass);
}

void FilterSlot::renderStdBandPass(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                   float* stereo, int frames) {
    renderStd(engine, p, modRows, stereo, frames, BiquadShape::bandPass);
}

void FilterSlot::renderStdHighPass(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                   float* stereo, int frames) {
    renderStd(engine, p, modRows, stereo, frames, BiquadShape::highPass);
}

void FilterSlot::renderEqLowShelf(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                  float* stereo, int frames) {
    renderEq(engine, p, modRows, stereo, frames, EqShape::lowShelf);
}

void FilterSlot::renderEqPeak(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                              int frames) {
    renderEq(engine, p, modRows, stereo, frames, EqShape::peak);
}

void FilterSlot::renderEqHighShelf(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                   float* stereo, int frames) {
    renderEq(engine, p, modRows, stereo, frames, EqShape::highShelf);
}

void FilterSlot::renderStd(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                           int frames, BiquadShape shape) {
    const float fs = engine.sampleRate;
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const FilterStdParams& sp = p.standard;
        const float frequency = sp.frequency, resonance = sp.resonance;
        const float mix = sp.mix, gain = sp.gain, pan = sp.pan;
        const bool first = firstBlock != 0;

        const float pitch =
            clampBranchFree(smoothFrequency(frequency) + modRows[rowFreq + k], -24.0f, 132.0f);
        const float bandwidth = 1.0f - clampBranchFree(resonance + modRows[rowRes + k] / 127.0f, 0.0f, 1.0f);
        bool crossfade = false;
        if (shape == BiquadShape::lowPass) {
            if (!first) {
                // A relative change that is NaN (the previous value was 0 and so is this one) counts as none.
                const float dp = std::fabs((lastPitch - pitch) / lastPitch);
                const float db = std::fabs((lastBandwidth - bandwidth) / lastBandwidth);
                crossfade = dp > 0.001f || db > 0.001f;
                if (crossfade) {
                    std::copy(std::begin(coef), std::end(coef), oldCoef);
                    std::copy(std::begin(state), std::end(state), oldState);
                }
            }
            lastPitch = pitch;
            lastBandwidth = bandwidth;
        }

        const BiquadInputs in = biquadInputs(pitch, bandwidth, fs);
        const float a0 = 1.0f + in.alpha;
        float b0, b1, b2;
        switch (shape) {
        case BiquadShape::lowPass:
            b0 = (1.0f - in.c) / 2.0f;
            b1 = 1.0f - in.c;
            b2 = b0;
            break;
        case BiquadShape::bandPass:
            b0 = in.s / 2.0f;
            b1 = 0.0f;
            b2 = -in.s / 2.0f;
            break;
        default:
            b0 = (1.0f + in.c) / 2.0f;
            b1 = -(1.0f + in.c);
            b2 = b0;
            break;
        }
        coef[0] = b0 / a0;
        coef[1] = b1 / a0;
        coef[2] = b2 / a0;
        coef[3] = -2.0f * in.c / a0;
        coef[4] = (1.0f - in.alpha) / a0;

        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, first);
        firstBlock = 0;
        float* x = stereo + 2 * begin;
        if (crossfade)
            runBiquadCrossfade(x, count, ramp, 0.0f, 1.0f / 32.0f);
        else
            runBiquad(x, count, ramp);
    }
}

void FilterSlot::renderEq(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                          int frames, EqShape shape) {
    const float fs = engine.sampleRate;
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const FilterEqParams& ep = p.eq;
        const float frequency = ep.frequency, resonance = ep.resonance, boost = ep.boost;
        const float gainField = ep.gain, panField = ep.pan;
        const bool first = firstBlock != 0;

        const float pitch =
            clampBranchFree(smoothFrequency(frequency) + modRows[rowFreq + k], -24.0f, 132.0f);
        const float a = std::pow(2.0f, 3.0f * boost);
        const float bandwidth = 1.0f - clampBranchFree(resonance + modRows[rowRes + k] / 127.0f, 0.0f, 1.0f);
        const BiquadInputs in = biquadInputs(pitch, bandwidth, fs);
        const float c = in.c, alpha = in.alpha;
        const float root = 2.0f * std::sqrt(a) * alpha;
        float b0, b1, b2, a0, a1, a2;
        switch (shape) {
        case EqShape::lowShelf:
            b0 = a * ((a + 1.0f) - (a - 1.0f) * c + root);
            b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c);
            b2 = a * ((a + 1.0f) - (a - 1.0f) * c - root);
            a0 = (a + 1.0f) + (a - 1.0f) * c + root;
            a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * c);
            a2 = (a + 1.0f) + (a - 1.0f) * c - root;
            break;
        case EqShape::peak:
            b0 = 1.0f + alpha * a;
            b1 = -2.0f * c;
            b2 = 1.0f - alpha * a;
            a0 = 1.0f + alpha / a;
            a1 = -2.0f * c;
            a2 = 1.0f - alpha / a;
            break;
        default:
            b0 = a * ((a + 1.0f) + (a - 1.0f) * c + root);
            b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c);
            b2 = a * ((a + 1.0f) + (a - 1.0f) * c - root);
            a0 = (a + 1.0f) - (a - 1.0f) * c + root;
            a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * c);
            a2 = (a + 1.0f) - (a - 1.0f) * c - root;
            break;
        }
        coef[0] = b0 / a0;
        coef[1] = b1 / a0;
        coef[2] = b2 / a0;
        coef[3] = a1 / a0;
        coef[4] = a2 / a0;

        // Filtered signal times gain and pan; no dry share.
        const float pan = clampBranchFree(panField + modRows[rowPan + k] / 64.0f, 0.0f, 1.0f);
        const float gain = gainField + modRows[rowGain + k] / 32.0f;
        const float left = (2.0f - std::fabs(1.0f - pan)) * (1.0f - pan) * gain;
        const float right = (2.0f - std::fabs(pan)) * pan * gain;
        GainRamp ramp{0.0f, 0.0f, 0.0f, 0.0f};
        if (first) {
            wetLeft = left;
            wetRight = right;
        } else {
            ramp.wetLeft = (left - wetLeft) / 32.0f;
            ramp.wetRight = (right - wetRight) / 32.0f;
        }
        firstBlock = 0;
        runBiquadGain(stereo + 2 * begin, count, ramp);
    }
}

void FilterSlot::runBiquad(float* stereo, int count, const GainRamp& ramp) {
    for (int i : {0, 1, 4, 5}) flush(state[i]);
    const float b0 = coef[0], b1 = coef[1], b2 = coef[2], a1 = coef[3], a2 = coef[4];
    float l1 = state[0], l2 = state[1], r1 = state[4], r2 = state[5];
    float dl = dryLeft, wl = wetLeft, dr = dryRight, wr = wetRight;
    for (int i = 0; i < count; ++i) {
        const float xl = stereo[2 * i], xr = stereo[2 * i + 1];
        const float yl = b0 * xl + l1, yr = b0 * xr + r1;
        stereo[2 * i] = yl * wl + xl * dl;
        stereo[2 * i + 1] = yr * wr + xr * dr;
        l1 = b1 * xl - a1 * yl + l2;
        r1 = b1 * xr - a1 * yr + r2;
        l2 = b2 * xl - a2 * yl;
        r2 = b2 * xr - a2 * yr;
        dl += ramp.dryLeft;
        wl += ramp.wetLeft;
        dr += ramp.dryRight;
        wr += ramp.wetRight;
    }
    state[0] = l1;
    state[1] = l2;
    state[4] = r1;
    state[5] = r2;
    dryLeft = dl;
    wetLeft = wl;
    dryRight = dr;
    wetRight = wr;
}

void FilterSlot::runBiquadGain(float* stereo, int count, const GainRamp& ramp) {
    for (int i : {0, 1, 4, 5}) flush(state[i]);
    const float b0 = coef[0], b1 = coef[1], b2 = coef[2], a1 = coef[3], a2 = coef[4];
    float l1 = state[0], l2 = state[1], r1 = state[4], r2 = state[5];
    float wl = wetLeft, wr = wetRight;
    for (int i = 0; i < count; ++i) {
        const float xl = stereo[2 * i], xr = stereo[2 * i + 1];
        const float yl = b0 * xl + l1, yr = b0 * xr + r1;
        stereo[2 * i] = yl * wl;
        stereo[2 * i + 1] = yr * wr;
        l1 = b1 * xl - a1 * yl + l2;
        r1 = b1 * xr - a1 * yr + r2;
        l2 = b2 * xl - a2 * yl;
        r2 = b2 * xr - a2 * yr;
        wl += ramp.wetLeft;
        wr += ramp.wetRight;
    }
    state[0] = l1;
    state[1] = l2;
    state[4] = r1;
    state[5] = r2;
    wetLeft = wl;
    wetRight = wr;
}

void FilterSlot::runBiquadCrossfade(float* stereo, int count, const GainRamp& ramp, float start, float step) {
    for (int i : {0, 1, 4, 5}) {
        flush(state[i]);
        flush(oldState[i]);
    }
    const float b0 = coef[0], b1 = coef[1], b2 = coef[2], a1 = coef[3], a2 = coef[4];
    const float o0 = oldCoef[0], o1 = oldCoef[1], o2 = oldCoef[2], oa1 = oldCoef[3], oa2 = oldCoef[4];
    float l1 = state[0], l2 = state[1], r1 = state[4], r2 = state[5];
    float ol1 = oldState[0], ol2 = oldState[1], or1 = oldState[4], or2 = oldState[5];
    float dl = dryLeft, wl = wetLeft, dr = dryRight, wr = wetRight;
    float g = start;
    for (int i = 0; i < count; ++i) {
        const float xl = stereo[2 * i], xr = stereo[2 * i + 1];
        const float yl = b0 * xl + l1, yr = b0 * xr + r1;
        const float yol = o0 * xl + ol1, yor = o0 * xr + or1;
        stereo[2 * i] = xl * dl + (yol + (yl - yol) * g) * wl;
        stereo[2 * i + 1] = xr * dr + (yor + (yr - yor) * g) * wr;
        l1 = b1 * xl - a1 * yl + l2;
        r1 = b1 * xr - a1 * yr + r2;
        l2 = b2 * xl - a2 * yl;
        r2 = b2 * xr - a2 * yr;
        ol1 = o1 * xl - oa1 * yol + ol2;
        or1 = o1 * xr - oa1 * yor + or2;
        ol2 = o2 * xl - oa2 * yol;
        or2 = o2 * xr - oa2 * yor;
        g += step;
        dl += ramp.dryLeft;
        wl += ramp.wetLeft;
        dr += ramp.dryRight;
        wr += ramp.wetRight;
    }
    state[0] = l1;
    state[1] = l2;
    state[4] = r1;
    state[5] = r2;
    oldState[0] = ol1;
    oldState[1] = ol2;
    oldState[4] = or1;
    oldState[5] = or2;
    dryLeft = dl;
    wetLeft = wl;
    dryRight = dr;
    wetRight = wr;
}
