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
#include "engine/filters/stereo_pair.h"
#include "engine/synth_engine.h"

using namespace filter_math;

namespace {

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

        // Each half step is linear in its input u = x - k × fb(feedback source): with q = 1 - t, stage n
        // becomes P_n + t^n × u, where P_n gathers the stages' previous values (q y_n + t q y_(n-1) +
        // ...). Computing the P_n beside the feedback keeps the chain from one frame to the next down to
        // the two feedback clips instead of eight stage updates. The feedback sources are carried doubled
        // (S = 2 × average), where the clip reads 0.17 × (S + |S + 0.8| - |S - 0.8|), the same value.
        StereoPair t(coef[0]), fb(coef[1]);
        const StereoPair tStep(dt), kStep(dk), tStep2(2.0f * dt), kStep2(2.0f * dk);
        StereoPair y1(state[0], state[4]), y2(state[1], state[5]), y3(state[2], state[6]),
            y4(state[3], state[7]);
        StereoPair sum = StereoPair(ladderOut[0], ladderOut[1]) * StereoPair(2.0f);
        StereoPair dry(dryLeft, dryRight), wet(wetLeft, wetRight);
        const StereoPair dryStep(ramp.dryLeft, ramp.dryRight), wetStep(ramp.wetLeft, ramp.wetRight);
        const StereoPair one(1.0f), half(0.5f), clipScale(0.17f), knee(0.8f);
        // x - k × fb(S / 2), arranged so that the clip's two magnitudes are the only steps in series.
        auto drive = [&](StereoPair in, StereoPair kc, StereoPair s) {
            return (in - kc * s) + kc * (abs(s - knee) - abs(s + knee));
        };
        float* x = stereo + 2 * begin;
        for (int i = 0; i < count; ++i) {
            const StereoPair t1 = t + tStep, t2 = t + tStep2;
            const StereoPair k1 = fb + kStep, k2 = fb + kStep2;
            t = t2;
            fb = k2;
            const StereoPair in = StereoPair::load(x + 2 * i);
            // First half step.
            const StereoPair q1 = one - t1, t1p2 = t1 * t1, t1p3 = t1p2 * t1, t1p4 = t1p2 * t1p2;
            const StereoPair m1 = t1 * q1, m2 = t1p2 * q1, m3 = t1p3 * q1;
            const StereoPair p1 = q1 * y1, p2 = q1 * y2 + m1 * y1, p3 = q1 * y3 + (m1 * y2 + m2 * y1);
            const StereoPair p4 = (q1 * y4 + m1 * y3) + (m2 * y2 + m3 * y1);
            const StereoPair u1 = drive(in, clipScale * k1, sum);
            const StereoPair a1 = p1 + t1 * u1, a2 = p2 + t1p2 * u1, a3 = p3 + t1p3 * u1, a4 = p4 + t1p4 * u1;
            const StereoPair mid = (p4 + y4) + t1p4 * u1; // a4 + y4
            // Second half step, with the same input.
            const StereoPair q2 = one - t2, t2p2 = t2 * t2, t2p3 = t2p2 * t2, t2p4 = t2p2 * t2p2;
            const StereoPair n1 = t2 * q2, n2 = t2p2 * q2, n3 = t2p3 * q2;
            const StereoPair r1 = q2 * a1, r2 = q2 * a2 + n1 * a1, r3 = q2 * a3 + (n1 * a2 + n2 * a1);
            const StereoPair r4 = (q2 * a4 + n1 * a3) + (n2 * a2 + n3 * a1);
            const StereoPair u2 = drive(in, clipScale * k2, mid);
            y1 = r1 + t2 * u2;
            y2 = r2 + t2p2 * u2;
            y3 = r3 + t2p3 * u2;
            y4 = r4 + t2p4 * u2;
            sum = (r4 + a4) + t2p4 * u2; // y4 + a4
            const StereoPair tap = Tap == 4 ? sum * half : Tap == 3 ? y3 : Tap == 2 ? y2 : y1;
            (in * dry + tap * wet).store(x + 2 * i);
            dry += dryStep;
            wet += wetStep;
        }
        const StereoPair out = sum * half;
        coef[0] = t.left();
        coef[1] = fb.left();
        state[0] = y1.left();
        state[1] = y2.left();
        state[2] = y3.left();
        state[3] = y4.left();
        state[4] = y1.right();
        state[5] = y2.right();
        state[6] = y3.right();
        state[7] = y4.right();
        const float lo = out.left(), ro = out.right();
        const float dl = dry.left(), dr = dry.right(), wl = wet.left(), wr = wet.right();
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
