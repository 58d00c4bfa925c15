// The Ladder kind: a four-stage ladder low pass run twice per sample (two half steps with the same
// input) with a soft-clipped feedback from the average of the last stage's two half-step outputs,
// tapped after four, three, two or one stages; and plain one- and two-pole low passes without
// resonance.
//
// The tuning polynomial corrects the one-pole stages' cutoff towards the nominal frequency; the
// feedback polynomial keeps the resonance even across the range. Both are ramped over the control
// step, two increments per sample. The feedback clip is piecewise linear: 1.02 v for |v| below 0.4,
// then flat.
#include <algorithm>
#include <cmath>

#include "engine/filters/filter_math.h"
#include "engine/filters/filter_slot.h"
#include "engine/synth_engine.h"

using namespace filter_math;

namespace {

// The feedback's soft clip: 0.34 × (v + |v + 0.4| - |v - 0.4|).
inline float feedbackClip(float v) {
    return 0.34f * (v + std::fabs(v + 0.4f) - std::fabs(v - 0.4f));
}

// Normalised cutoff of a pitch: f / fs, kept within 2^-23..0.499 (NaN gives the floor).
inline float normalisedCutoff(float pitch, float sampleRate) {
    const float fc = std::pow(1.0594631f, pitch) * 8.175799f / sampleRate;
    constexpr float floor = 1.0f / 8388608.0f;
    return fc > floor ? std::min(fc, 0.499f) : floor;
}

} // namespace

void FilterSlot::renderLadder4(SynthEngine& engine, const FilterParams& p, const float* modRows,
                               float* stereo, int frames) {
    renderLadder<4>(engine, p, modRows, stereo, frames);
}

void FilterSlot::renderLadder3(SynthEngine& engine, const FilterParams& p, const float* modRows,
                               float* stereo, int frames) {
    renderLadder<3>(engine, p, modRows, stereo, frames);
}

void FilterSlot::renderLadder2(SynthEngine& engine, const FilterParams& p, const float* modRows,
                               float* stereo, int frames) {
    renderLadder<2>(engine, p, modRows, stereo, frames);
}

void FilterSlot::renderLadder1(SynthEngine& engine, const FilterParams& p, const float* modRows,
                               float* stereo, int frames) {
    renderLadder<1>(engine, p, modRows, stereo, frames);
}

void FilterSlot::renderLadderOnePole(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                     float* stereo, int frames) {
    renderLadderPlain<false>(engine, p, modRows, stereo, frames);
}

void FilterSlot::renderLadderTwoPole(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                     float* stereo, int frames) {
    renderLadderPlain<true>(engine, p, modRows, stereo, frames);
}

template <int Tap>
void FilterSlot::renderLadder(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                              int frames) {
    const float fs = engine.sampleRate;
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const FilterLadderParams& lp = p.ladder;
        const float frequency = lp.frequency, resonance = lp.resonance;
        const float mix = lp.mix, gain = lp.gain, pan = lp.pan;

        for (float& v : state) flush(v);
        flush(ladderOut[0]);
        flush(ladderOut[1]);
        const float pitch = smoothFrequency(frequency) + modRows[rowFreq + k];
        const float fc = normalisedCutoff(pitch, fs);
        const float fh = fc / 2.0f;
        const float tune =
            1.0f -
            std::exp(-6.2831855f * fh * (1.873f * fc * fc * fc + 0.4955f * fc * fc - 0.649f * fc + 0.9988f));
        const float feedback = 4.0f * clampBranchFree(resonance + modRows[rowRes + k] / 127.0f, 0.0f, 1.0f) *
                               (-3.9364f * fc * fc + 1.8409f * fc + 0.9968f);
        float dt = 0.0f, dk = 0.0f;
        if (firstBlock) {
            coef[0] = tune;
            coef[1] = feedback;
        } else {
            dt = (tune - coef[0]) / 64.0f;
            dk = (feedback - coef[1]) / 64.0f;
        }
        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, false);
        firstBlock = 0;

        float t = coef[0], fb = coef[1];
        float l1 = state[0], l2 = state[1], l3 = state[2], l4 = state[3];
        float r1 = state[4], r2 = state[5], r3 = state[6], r4 = state[7];
        float lo = ladderOut[0], ro = ladderOut[1];
        float dl = dryLeft, wl = wetLeft, dr = dryRight, wr = wetRight;
        float* x = stereo + 2 * begin;
        for (int i = 0; i < count; ++i) {
            const float t1 = t + dt, t2 = t + 2.0f * dt;
            const float k1 = fb + dk, k2 = fb + 2.0f * dk;
            t = t2;
            fb = k2;
            const float xl = x[2 * i], xr = x[2 * i + 1];
            // First half step.
            const float al1 = l1 + t1 * (xl - k1 * feedbackClip(lo) - l1);
            const float ar1 = r1 + t1 * (xr - k1 * feedbackClip(ro) - r1);
            const float al2 = l2 + t1 * (al1 - l2);
            const float ar2 = r2 + t1 * (ar1 - r2);
            const float al3 = l3 + t1 * (al2 - l3);
            const float ar3 = r3 + t1 * (ar2 - r3);
            const float al4 = l4 + t1 * (al3 - l4);
            const float ar4 = r4 + t1 * (ar3 - r4);
            const float am = (al4 + l4) / 2.0f;
            const float ar = (ar4 + r4) / 2.0f;
            // Second half step, with the same input.
            l1 = al1 + t2 * (xl - k2 * feedbackClip(am) - al1);
            r1 = ar1 + t2 * (xr - k2 * feedbackClip(ar) - ar1);
            l2 = al2 + t2 * (l1 - al2);
            r2 = ar2 + t2 * (r1 - ar2);
            l3 = al3 + t2 * (l2 - al3);
            r3 = ar3 + t2 * (r2 - ar3);
            l4 = al4 + t2 * (l3 - al4);
            r4 = ar4 + t2 * (r3 - ar4);
            lo = (l4 + al4) / 2.0f;
            ro = (r4 + ar4) / 2.0f;
            const float wetL = Tap == 4 ? lo : Tap == 3 ? l3 : Tap == 2 ? l2 : l1;
            const float wetR = Tap == 4 ? ro : Tap == 3 ? r3 : Tap == 2 ? r2 : r1;
            x[2 * i] = xl * dl + wetL * wl;
            x[2 * i + 1] = xr * dr + wetR * wr;
            dl += ramp.dryLeft;
            wl += ramp.wetLeft;
            dr += ramp.dryRight;
            wr += ramp.wetRight;
        }
        coef[0] = t;
        coef[1] = fb;
        state[0] = l1;
        state[1] = l2;
        state[2] = l3;
        state[3] = l4;
        state[4] = r1;
        state[5] = r2;
        state[6] = r3;
        state[7] = r4;
        ladderOut[0] = lo;
        ladderOut[1] = ro;
        dryLeft = dl;
        wetLeft = wl;
        dryRight = dr;
        wetRight = wr;
    }
}

template <bool TwoPole>
void FilterSlot::renderLadderPlain(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                   float* stereo, int frames) {
    const float fs = engine.sampleRate;
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const FilterLadderParams& lp = p.ladder;
        const float frequency = lp.frequency, mix = lp.mix, gain = lp.gain, pan = lp.pan;
        const bool first = firstBlock != 0;

        flush(state[0]);
        flush(state[4]);
        if (TwoPole) {
            flush(state[1]);
            flush(state[5]);
        }
        const float pitch = smoothFrequency(frequency) + modRows[rowFreq + k];
        const float f = pitchToFrequency(pitch);
        coef[0] = clampBranchFree(1.0f - std::exp(-6.2831855f * f / fs), 0.0001f, 0.9999f);
        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, first);
        firstBlock = 0;

        const float g = coef[0];
        float l1 = state[0], l2 = state[1], r1 = state[4], r2 = state[5];
        float dl = dryLeft, wl = wetLeft, dr = dryRight, wr = wetRight;
        float* x = stereo + 2 * begin;
        for (int i = 0; i < count; ++i) {
            const float xl = x[2 * i], xr = x[2 * i + 1];
            l1 += g * (xl - l1);
            r1 += g * (xr - r1);
            if (TwoPole) {
                l2 += g * (l1 - l2);
                r2 += g * (r1 - r2);
            }
            x[2 * i] = xl * dl + (TwoPole ? l2 : l1) * wl;
            x[2 * i + 1] = xr * dr + (TwoPole ? r2 : r1) * wr;
            dl += ramp.dryLeft;
            wl += ramp.wetLeft;
            dr += ramp.dryRight;
            wr += ramp.wetRight;
        }
        state[0] = l1;
        state[4] = r1;
        if (TwoPole) {
            state[1] = l2;
            state[5] = r2;
        }
        dryLeft = dl;
        wetLeft = wl;
        dryRight = dr;
        wetRight = wr;
    }
}
