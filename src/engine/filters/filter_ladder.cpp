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

// The coefficients of one half step at tune t and feedback gain k: with q = 1 - t, stage n after the
// half step is P_n + t^n × u, where P_n = q y_n + t q y_(n-1) + t² q y_(n-2) + ... gathers the stages'
// previous values and u = x - k × fb(feedback source) is the step's input.
struct HalfStep {
    StereoPair q, t1, t2, t3, t4, m1, m2, m3, kc;
};

inline HalfStep halfStep(StereoPair t, StereoPair k) {
    HalfStep h;
    h.q = StereoPair(1.0f) - t;
    h.t1 = t;
    h.t2 = t * t;
    h.t3 = h.t2 * t;
    h.t4 = h.t2 * h.t2;
    h.m1 = t * h.q;
    h.m2 = h.t2 * h.q;
    h.m3 = h.t3 * h.q;
    h.kc = StereoPair(0.17f) * k;
    return h;
}

// The running values of one control step of the resonant ladder.
struct LadderRun {
    StereoPair t, k, tStep, kStep, tStep2, kStep2;
    StereoPair y1, y2, y3, y4;
    StereoPair sum; // twice the last output average: the feedback source
    StereoPair dry, wet, dryStep, wetStep;
};

// x - k × fb(S / 2) with fb(v) = 0.34 (v + |v + 0.4| - |v - 0.4|) = 0.17 (S + |S + 0.8| - |S - 0.8|),
// for a feedback source S = base + slope × u that the previous update leaves as its base, slope and
// input. kc = 0.17 k is never negative, so it multiplies into the magnitudes; after u only a product, a
// sum, the magnitudes and two sums remain in series.
inline StereoPair drive(StereoPair in, StereoPair kc, StereoPair base, StereoPair slope, StereoPair u) {
    const StereoPair kb = kc * base, kk = kc * StereoPair(0.8f);
    const StereoPair v = (kc * slope) * u;
    return ((in - kb) - v) + (abs((kb - kk) + v) - abs((kb + kk) + v));
}

// Both half steps of count frames. Computing the P_n beside the feedback keeps the chain from one frame
// to the next down to the two feedback clips instead of eight stage updates. Without a ramp the
// coefficients are the same for every half step.
template <int Tap, bool Ramp> void runLadder(float* x, int count, LadderRun& r) {
    HalfStep h1 = halfStep(r.t, r.k), h2 = h1;
    const StereoPair half(0.5f);
    StereoPair y1 = r.y1, y2 = r.y2, y3 = r.y3, y4 = r.y4, dry = r.dry, wet = r.wet;
    // The feedback source (twice the last output average) as base + slope × u.
    StereoPair base = r.sum, slope(0.0f), u(0.0f);
    for (int i = 0; i < count; ++i) {
        if (Ramp) {
            h1 = halfStep(r.t + r.tStep, r.k + r.kStep);
            h2 = halfStep(r.t + r.tStep2, r.k + r.kStep2);
            r.t = h2.t1;
            r.k = r.k + r.kStep2;
        }
        const StereoPair in = StereoPair::load(x + 2 * i);
        // First half step.
        const StereoPair p1 = h1.q * y1, p2 = h1.q * y2 + h1.m1 * y1,
                         p3 = h1.q * y3 + (h1.m1 * y2 + h1.m2 * y1);
        const StereoPair p4 = (h1.q * y4 + h1.m1 * y3) + (h1.m2 * y2 + h1.m3 * y1);
        const StereoPair u1 = drive(in, h1.kc, base, slope, u);
        const StereoPair a1 = p1 + h1.t1 * u1, a2 = p2 + h1.t2 * u1, a3 = p3 + h1.t3 * u1,
                         a4 = p4 + h1.t4 * u1;
        // Second half step, with the same input; its source is a4 + y4.
        const StereoPair r1 = h2.q * a1, r2 = h2.q * a2 + h2.m1 * a1,
                         r3 = h2.q * a3 + (h2.m1 * a2 + h2.m2 * a1);
        const StereoPair r4 = (h2.q * a4 + h2.m1 * a3) + (h2.m2 * a2 + h2.m3 * a1);
        const StereoPair u2 = drive(in, h2.kc, p4 + y4, h1.t4, u1);
        y1 = r1 + h2.t1 * u2;
        y2 = r2 + h2.t2 * u2;
        y3 = r3 + h2.t3 * u2;
        y4 = r4 + h2.t4 * u2;
        base = r4 + a4; // the next source, y4 + a4
        slope = h2.t4;
        u = u2;
        const StereoPair tap = Tap == 4 ? (base + slope * u) * half : Tap == 3 ? y3 : Tap == 2 ? y2 : y1;
        (in * dry + tap * wet).store(x + 2 * i);
        dry += r.dryStep;
        wet += r.wetStep;
    }
    r.y1 = y1;
    r.y2 = y2;
    r.y3 = y3;
    r.y4 = y4;
    r.sum = base + slope * u;
    r.dry = dry;
    r.wet = wet;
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

        LadderRun r;
        r.t = StereoPair(coef[0]);
        r.k = StereoPair(coef[1]);
        r.tStep = StereoPair(dt);
        r.kStep = StereoPair(dk);
        r.tStep2 = StereoPair(2.0f * dt);
        r.kStep2 = StereoPair(2.0f * dk);
        r.y1 = StereoPair(state[0], state[4]);
        r.y2 = StereoPair(state[1], state[5]);
        r.y3 = StereoPair(state[2], state[6]);
        r.y4 = StereoPair(state[3], state[7]);
        r.sum = StereoPair(ladderOut[0], ladderOut[1]) * StereoPair(2.0f);
        r.dry = StereoPair(dryLeft, dryRight);
        r.wet = StereoPair(wetLeft, wetRight);
        r.dryStep = StereoPair(ramp.dryLeft, ramp.dryRight);
        r.wetStep = StereoPair(ramp.wetLeft, ramp.wetRight);
        if (dt != 0.0f || dk != 0.0f)
            runLadder<Tap, true>(stereo + 2 * begin, count, r);
        else
            runLadder<Tap, false>(stereo + 2 * begin, count, r);
        coef[0] = r.t.left();
        coef[1] = r.k.left();
        state[0] = r.y1.left();
        state[1] = r.y2.left();
        state[2] = r.y3.left();
        state[3] = r.y4.left();
        state[4] = r.y1.right();
        state[5] = r.y2.right();
        state[6] = r.y3.right();
        state[7] = r.y4.right();
        const StereoPair out = r.sum * StereoPair(0.5f);
        const float lo = out.left(), ro = out.right();
        const float dl = r.dry.left(), dr = r.dry.right(), wl = r.wet.left(), wr = r.wet.right();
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
