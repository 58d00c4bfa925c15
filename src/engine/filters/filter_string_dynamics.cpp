// The String kind (two plucked-string loops, left and right, excited by the signal and read through a
// pick-up) and the Dynamics kind (a peak limiter with one detector for both channels or one each).
//
// The strings are detuned apart by the spread and drift by a small random amount; their loops low-pass
// the signal, mix a share of the other string in (cross talk) and lose the damping's share per pass.
// The output is the string one period back minus the pick-up tap, a comb that cancels the loop's DC.
//
// The limiter's detector holds the largest of its last peak, the threshold and the input, decaying by
// half in one period of the speed frequency; the gain follows 0.75 / peak at the same rate, so a
// signal above the threshold is brought to a peak of 0.75.
#include <algorithm>
#include <cmath>

#include "core/maths.h"
#include "core/numeric.h"
#include "engine/filters/filter_math.h"
#include "engine/filters/filter_slot.h"
#include "engine/filters/stereo_pair.h"
#include "engine/synth_engine.h"
#include "os/random.h"

using namespace filter_math;

namespace {

constexpr int lineMask = FilterSlot::lineFrames - 1;

} // namespace

void FilterSlot::renderString(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                              int frames) {
    const float fs = engine.sampleRate;
    const FilterStringParams& sp = p.string;
    flush(stringLoop[0]);
    flush(stringLoop[1]);
    const float lowPass = clampBranchFree(sp.lowPass, 0.0f, 0.999f);
    const float crossTalk = sp.crossTalk;
    const float damp = sp.damp;
    float* lines[2] = {buffer, buffer + lineFrames};

    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const float frequency = sp.frequency, spread = sp.spread, pickUp = sp.pickUp;
        const float mix = sp.mix, gain = sp.gain, pan = sp.pan;

        if (firstBlock) {
            stringWriteIndex = 0;
            std::fill(buffer, buffer + bufferFloats, 0.0f);
            stringSign[0] = 1.0f;
            stringSign[1] = -1.0f;
            stringDrift[0] = stringDrift[1] = 0.0f;
        }
        int32_t periodStep[2], pickupStep[2];
        for (int c = 0; c < 2; ++c) {
            const float u = static_cast<float>(os::rand());
            stringDrift[c] += ((u * 0.01f * 6.103702e-05f - 0.01f) - stringDrift[c]) * 0.01f;
            const float pitch = clampBranchFree(modRows[rowFreq + k] + frequency + stringDrift[c] +
                                                    stringSign[c] * spread * 0.01f,
                                                -24.0f, 132.0f);
            // Like the biquads, the string stays at or below 0.49 × the sample rate: a period under two
            // frames would interpolate across the slot about to be written, a tap 16384 frames old, and
            // the loop could then gain energy on every pass. Nothing changes at 44.1 kHz and above.
            const float f = std::min(pitchToFrequency(pitch), 0.49f * fs);
            const float periodFrames = clampBranchFree(fs / f, 0.5f, 16384.0f);
            const int32_t period = saturateToInt(static_cast<double>(periodFrames) * 65536.0);
            const float position = clampBranchFree(pickUp + modRows[rowRes + k] / 127.0f, 0.01f, 0.99f);
            const int32_t pickup = saturateToInt(position * static_cast<float>(period));
            if (firstBlock) {
                stringPeriod[c] = period;
                stringPickup[c] = pickup;
                periodStep[c] = pickupStep[c] = 0;
            } else {
                periodStep[c] = (period - stringPeriod[c]) / 32;
                pickupStep[c] = (pickup - stringPickup[c]) / 32;
            }
        }
        firstBlock = 0;
        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, false);

        float* line0 = lines[0];
        float* line1 = lines[1];
        int32_t w = stringWriteIndex;
        int32_t period0 = stringPeriod[0], period1 = stringPeriod[1];
        int32_t pick0 = stringPickup[0], pick1 = stringPickup[1];
        StereoPair loop(stringLoop[0], stringLoop[1]);
        StereoPair dry(dryLeft, dryRight), wet(wetLeft, wetRight);
        const StereoPair dryStep(ramp.dryLeft, ramp.dryRight), wetStep(ramp.wetLeft, ramp.wetRight);
        const StereoPair keep(1.0f - damp), own(1.0f - crossTalk), crossTalkPair(crossTalk),
            lowPassPair(lowPass);
        float* x = stereo + 2 * begin;
        for (int i = 0; i < count; ++i) {
            period0 += periodStep[0];
            period1 += periodStep[1];
            pick0 += pickupStep[0];
            pick1 += pickupStep[1];
            const int32_t j0 = w - (period0 >> 16), j1 = w - (period1 >> 16);
            const StereoPair f(static_cast<float>(period0 & 0xFFFF) * (1.0f / 65536.0f),
                               static_cast<float>(period1 & 0xFFFF) * (1.0f / 65536.0f));
            const StereoPair s =
                lagrange(StereoPair(line0[(j0 + 1) & lineMask], line1[(j1 + 1) & lineMask]),
                         StereoPair(line0[j0 & lineMask], line1[j1 & lineMask]),
                         StereoPair(line0[(j0 - 1) & lineMask], line1[(j1 - 1) & lineMask]),
                         StereoPair(line0[(j0 - 2) & lineMask], line1[(j1 - 2) & lineMask]), f);
            const int32_t q0 = w - (pick0 >> 16), q1 = w - (pick1 >> 16);
            const StereoPair g(static_cast<float>(pick0 & 0xFFFF) * (1.0f / 65536.0f),
                               static_cast<float>(pick1 & 0xFFFF) * (1.0f / 65536.0f));
            const StereoPair pa(line0[q0 & lineMask], line1[q1 & lineMask]);
            const StereoPair pick =
                pa + (StereoPair(line0[(q0 - 1) & lineMask], line1[(q1 - 1) & lineMask]) - pa) * g;
            const StereoPair in = StereoPair::load(x + 2 * i);
            loop = loop + (own * s + crossTalkPair * s.mean() - loop) * lowPassPair + in;
            const StereoPair v = keep * loop;
            // Written as 0 once it has decayed to nothing.
            const float v0 = v.left(), v1 = v.right();
            line0[w] = std::fabs(v0) <= flushLimit ? 0.0f : v0;
            line1[w] = std::fabs(v1) <= flushLimit ? 0.0f : v1;
            ((s - pick) * wet + in * dry).store(x + 2 * i);
            dry += dryStep;
            wet += wetStep;
            w = (w + 1) & lineMask;
        }
        stringWriteIndex = w;
        stringPeriod[0] = period0;
        stringPeriod[1] = period1;
        stringPickup[0] = pick0;
        stringPickup[1] = pick1;
        stringLoop[0] = loop.left();
        stringLoop[1] = loop.right();
        dryLeft = dry.left();
        wetLeft = wet.left();
        dryRight = dry.right();
        wetRight = wet.right();
    }
}

void FilterSlot::renderPeakLimiter(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                   float* stereo, int frames) {
    renderLimiter<false>(engine, p, modRows, stereo, frames);
}

void FilterSlot::renderPeakLimiterSplit(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                        float* stereo, int frames) {
    renderLimiter<true>(engine, p, modRows, stereo, frames);
}

template <bool Split>
void FilterSlot::renderLimiter(SynthEngine& engine, const FilterParams& p, const float* modRows,
                               float* stereo, int frames) {
    const float fs = engine.sampleRate;
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int k = stepIndex(begin);
        const int count = std::min(stepFrames, frames - begin);
        const FilterDynamicsParams& dp = p.dynamics;
        const float speed = dp.speed, thresholdField = dp.threshold;
        const float mix = dp.mix, gain = dp.gain, pan = dp.pan;

        for (float& v : dynamics) flush(v);
        const float pitch = clampBranchFree(speed + modRows[rowFreq + k], -24.0f, 132.0f);
        const float decay = maths::pow(0.5f, pitchToFrequency(pitch) / fs);
        const float smoothing = 1.0f - decay;
        const float threshold = 1.0f - 0.999f * thresholdField;
        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, firstBlock != 0);
        firstBlock = 0;

        float peakL = dynamics[0], gainL = dynamics[1], peakR = dynamics[2], gainR = dynamics[3];
        float dl = dryLeft, wl = wetLeft, dr = dryRight, wr = wetRight;
        float* x = stereo + 2 * begin;
        for (int i = 0; i < count; ++i) {
            const float xl = x[2 * i], xr = x[2 * i + 1];
            if (Split) {
                const float ml = maxBranchFree(maxBranchFree(peakL, threshold), std::fabs(xl));
                const float mr = maxBranchFree(maxBranchFree(peakR, threshold), std::fabs(xr));
                gainL += (3.0f / (4.0f * ml) - gainL) * smoothing;
                gainR += (3.0f / (4.0f * mr) - gainR) * smoothing;
                x[2 * i] = xl * (gainL * wl + dl);
                x[2 * i + 1] = xr * (gainR * wr + dr);
                peakL = ml * decay;
                peakR = mr * decay;
            } else {
                const float m = maxBranchFree(maxBranchFree(peakL, threshold),
                                              maxBranchFree(std::fabs(xl), std::fabs(xr)));
                gainL += (3.0f / (4.0f * m) - gainL) * smoothing;
                x[2 * i] = xl * (gainL * wl + dl);
                x[2 * i + 1] = xr * (gainL * wr + dr);
                peakL = m * decay;
            }
            dl += ramp.dryLeft;
            wl += ramp.wetLeft;
            dr += ramp.dryRight;
            wr += ramp.wetRight;
        }
        dynamics[0] = peakL;
        dynamics[1] = gainL;
        dynamics[2] = peakR;
        dynamics[3] = gainR;
        dryLeft = dl;
        wetLeft = wl;
        dryRight = dr;
        wetRight = wr;
    }
}
