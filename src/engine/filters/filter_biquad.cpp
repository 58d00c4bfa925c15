// The biquad kinds: Std (resonant low-, band- and high-pass) and EQ (low shelf, peak, high shelf).
//
// Coefficients follow the familiar audio-cookbook designs, recomputed once per control step; the
// bandwidth comes from the resonance (resonance 0: one octave, 1: zero, where the poles sit on the
// unit circle and the filter rings without decay). A Std low pass whose pitch or bandwidth moves by
// more than 0.1 % in a step runs the old and the new filter side by side for that step and fades from
// one to the other, so a swept cutoff does not click.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "core/maths.h"
#include "engine/filters/filter_loops.h"
#include "engine/filters/filter_math.h"
#include "engine/filters/filter_slot.h"
#include "engine/filters/stereo_pair.h"
#include "engine/synth_engine.h"

using namespace filter_math;

namespace {

// The shared inputs of the cookbook designs for one pitch and bandwidth: ω in radians per sample,
// its sine and cosine, and α, the bandwidth term that sets how far the poles sit from the unit
// circle.
struct BiquadInputs {
    float omega, s, c, alpha;
};

// Pitch (semitones, already bounded) and bandwidth (octaves) to ω, sin ω, cos ω and α. The frequency is
// also kept at or below 0.49 × the sample rate: at low rates the semitone bound alone reaches Nyquist,
// where the design breaks down into NaN. (The pitch's lower bound follows the rate: biquadPitchFloor.)
BiquadInputs biquadInputs(float pitch, float bandwidth, float sampleRate) {
    // Example: at 22050 Hz the bound is 10804.5 Hz, so any pitch whose frequency lies above it is
    // designed at 10804.5 Hz, and ω stays at or below 0.98 π.
    const float f = std::min(pitchToFrequency(pitch), 0.49f * sampleRate);
    BiquadInputs in;
    // The ratio is divided in float, then multiplied by 2π in double and rounded once to float;
    // stdCoefficients repeats this expression, so both routes give the same ω for the same pitch.
    in.omega = static_cast<float>(6.283185307179586 * static_cast<double>(f / sampleRate));
    in.s = maths::sin(in.omega);
    in.c = maths::cos(in.omega);
    // 0.3465736 is ln 2 / 2, the cookbook's octave factor. Bandwidth 0 (resonance 1) gives sinh 0
    // = 0 and α = 0, which puts the poles on the unit circle.
    in.alpha = in.s * maths::sinh(0.3465736f * bandwidth * in.omega / in.s);
    return in;
}

// The Std coefficients (b0 b1 b2 a1 a2, normalised) of n pitch and bandwidth pairs for shape 0 (low pass),
// 1 (band pass) or 2 (high pass). Each pair gets biquadInputs' values; the pairs go through each stage
// together, so that the library calls of different pairs, which do not depend on each other, overlap.
void stdCoefficients(int n, const float* pitch, const float* bandwidth, float fs, int shape,
                     float (*coef)[5]) {
    // n must not exceed 8, the size of these arrays; each loop below takes all n pairs through one
    // stage before the next stage begins.
    constexpr int most = 8;
    float f[most], omega[most], s[most], c[most], alpha[most];
    for (int g = 0; g < n; ++g) f[g] = std::min(pitchToFrequency(pitch[g]), 0.49f * fs);
    for (int g = 0; g < n; ++g) {
        omega[g] = static_cast<float>(6.283185307179586 * static_cast<double>(f[g] / fs));
        s[g] = maths::sin(omega[g]);
        c[g] = maths::cos(omega[g]);
    }
    for (int g = 0; g < n; ++g) alpha[g] = s[g] * maths::sinh(0.3465736f * bandwidth[g] * omega[g] / s[g]);
    for (int g = 0; g < n; ++g) {
        // a0 is 1 + α for all three shapes; dividing every term by it below makes the leading
        // denominator coefficient 1, which the recursion assumes.
        const float a0 = 1.0f + alpha[g];
        float b0, b1, b2;
        switch (shape) {
        // Low pass: the gain at ω = 0 is (b0 + b1 + b2) / (a0 - 2c + 1 - α) = 2(1 - c) / (2 - 2c)
        // = 1.
        case 0:
            b0 = (1.0f - c[g]) / 2.0f;
            b1 = 1.0f - c[g];
            b2 = b0;
            break;
        // Band pass: b0 + b2 = 0 and b1 = 0, so the gain is 0 both at ω = 0 and at Nyquist.
        case 1:
            b0 = s[g] / 2.0f;
            b1 = 0.0f;
            b2 = -s[g] / 2.0f;
            break;
        // Any shape other than 0 and 1 takes the high pass, whose gain at Nyquist is (b0 - b1 +
        // b2) / (a0 + 2c + 1 - α) = 2(1 + c) / (2 + 2c) = 1.
        default:
            b0 = (1.0f + c[g]) / 2.0f;
            b1 = -(1.0f + c[g]);
            b2 = b0;
            break;
        }
        // Stored in the order b0 b1 b2 a1 a2 that Biquad's constructor and the group rows read; a1
        // keeps its sign, so the recursion subtracts a1 y.
        coef[g][0] = b0 / a0;
        coef[g][1] = b1 / a0;
        coef[g][2] = b2 / a0;
        coef[g][3] = -2.0f * c[g] / a0;
        coef[g][4] = (1.0f - alpha[g]) / a0;
    }
}

} // namespace

// Each of the six render entry points only fixes the shape; renderStd and renderEq do the work.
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

// Computes one step's pitch and bandwidth and fills key's shape, pitch, bandwidth and rate but not
// its coefficients. For a low pass it also decides the crossfade and, when one is due, saves the
// current filter as the old one. It reads firstBlock but leaves it set, so stdStepEnd or
// biquadStepLanes must follow for the same step.
bool FilterSlot::stdStepInputs(SynthEngine& engine, const FilterParams& p, const float* modRows, int begin,
                               BiquadShape shape, StdMemo& key) {
    const int k = stepIndex(begin);
    const FilterStdParams& sp = p.standard;
    const float frequency = sp.frequency, resonance = sp.resonance;
    const bool first = firstBlock != 0;

    // Pitch in semitones: the smoothed base plus this step's modulation row, held to
    // [biquadPitchFloor, 132].
    const float pitch =
        clampBranchFree(smoothFrequency(frequency) + modRows[rowFreq + k], engine.biquadPitchFloor, 132.0f);
    // Example: resonance 0.25 with no modulation gives bandwidth 0.75 octaves; resonance 1 or more
    // gives 0.
    const float bandwidth = 1.0f - clampBranchFree(resonance + modRows[rowRes + k] / 127.0f, 0.0f, 1.0f);
    bool crossfade = false;
    if (shape == BiquadShape::lowPass) {
        if (!first) {
            // A relative change that is NaN (the previous value was 0 and so is this one) counts as none.
            const float dp = std::fabs((lastPitch - pitch) / lastPitch);
            // Example: lastPitch 60 and pitch 60.1 give 0.1 / 60 ≈ 0.0017, above 0.001, so the
            // step crossfades; a change from 0 to any other value gives infinity, which crossfades
            // too.
            const float db = std::fabs((lastBandwidth - bandwidth) / lastBandwidth);
            crossfade = dp > 0.001f || db > 0.001f;
            if (crossfade) {
                // Must run before stdStepEnd overwrites coef; the old filter then starts from the
                // same state as the new one, so the fade begins without a jump.
                std::memcpy(oldCoef, coef, sizeof coef);
                std::memcpy(oldState, state, sizeof state);
            }
        }
        // Only the low pass tracks these, so band and high pass never crossfade; on the first
        // block they are only recorded.
        lastPitch = pitch;
        lastBandwidth = bandwidth;
    }
    // Bit patterns make sameInputs an exact comparison: 0 and -0 count as different inputs, and a
    // NaN matches its own bits.
    key.pitch = std::bit_cast<uint32_t>(pitch);
    key.bandwidth = std::bit_cast<uint32_t>(bandwidth);
    key.rate = std::bit_cast<uint32_t>(engine.sampleRate);
    key.shape = static_cast<int32_t>(shape);
    return crossfade;
}

namespace {

// Compares inputs only, never coefficients, so a memo whose inputs match can lend its coefficients
// unchanged.
bool sameInputs(const FilterSlot::StdMemo& a, const FilterSlot::StdMemo& b) {
    return a.shape == b.shape && a.pitch == b.pitch && a.bandwidth == b.bandwidth && a.rate == b.rate;
}

} // namespace

void FilterSlot::stdStepEnd(const FilterParams& p, const float* modRows, int begin, const StdMemo& computed,
                            GainRamp& ramp) {
    // Installs the step's coefficients and keeps their inputs for the next step's comparison;
    // gainTargets is handed the first-block flag before the flag is cleared.
    std::memcpy(coef, computed.coef, sizeof coef);
    stdMemo = computed;
    const FilterStdParams& sp = p.standard;
    ramp = gainTargets(sp.mix, sp.gain, sp.pan, modRows, stepIndex(begin), firstBlock != 0);
    firstBlock = 0;
}

// One step of the scalar path: the memo's coefficients are reused when the inputs match bit for
// bit, otherwise one pair is computed; either way key.coef is filled, so stdStepEnd copies it
// unconditionally.
bool FilterSlot::stdStepBegin(SynthEngine& engine, const FilterParams& p, const float* modRows, int begin,
                              BiquadShape shape, GainRamp& ramp) {
    StdMemo key;
    const bool crossfade = stdStepInputs(engine, p, modRows, begin, shape, key);
    if (!sameInputs(key, stdMemo)) {
        const float pitch = std::bit_cast<float>(key.pitch), bandwidth = std::bit_cast<float>(key.bandwidth);
        stdCoefficients(1, &pitch, &bandwidth, engine.sampleRate, key.shape, &key.coef);
    } else {
        std::memcpy(key.coef, stdMemo.coef, sizeof key.coef);
    }
    stdStepEnd(p, modRows, begin, key, ramp);
    return crossfade;
}

void FilterSlot::renderStd(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                           int frames, BiquadShape shape) {
    // Frames go in control steps of stepFrames; the last step may be shorter, and the next call's
    // gains continue from where it stopped.
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int count = std::min(stepFrames, frames - begin);
        GainRamp ramp;
        const bool crossfade = stdStepBegin(engine, p, modRows, begin, shape, ramp);
        float* x = stereo + 2 * begin;
        // The crossfade starts at 0 and adds 1/32 per frame, so the new filter's share is k/32 at
        // frame k; from the next step on, only the new coefficients run.
        if (crossfade)
            runBiquadCrossfade(x, count, ramp, 0.0f, 1.0f / 32.0f);
        else
            runBiquad(x, count, ramp);
    }
}

// Zeros lane from and every lane above it in the block's rows and in each step's rows, so lanes
// without a slot run zero coefficients on zero state, never fade and never take direct gains.
void BiquadGroupBlock::clearLanes(int from) {
    for (float* row : {s1, s2, dry, wet, oldS1, oldS2, direct}) std::fill(row + from, row + groupLanes, 0.0f);
    for (Step& s : steps)
        for (float* row : {s.b0, s.b1, s.b2, s.a1, s.a2, s.oldB0, s.oldB1, s.oldB2, s.oldA1, s.oldA2, s.fade,
                           s.gains.dry, s.gains.wet})
            std::fill(row + from, row + groupLanes, 0.0f);
}

// Slot g owns lanes 2g (left) and 2g + 1 (right). direct is 1 for a slot on its first block, which
// makes step 0 set the gains to their levels instead of ramping.
void FilterSlot::biquadLanesIn(BiquadGroupBlock& b, int g) const {
    const int l = 2 * g, r = l + 1;
    b.s1[l] = state[0];
    b.s1[r] = state[4];
    b.s2[l] = state[1];
    b.s2[r] = state[5];
    b.oldS1[l] = oldState[0];
    b.oldS1[r] = oldState[4];
    b.oldS2[l] = oldState[1];
    b.oldS2[r] = oldState[5];
    b.dry[l] = dryLeft;
    b.dry[r] = dryRight;
    b.wet[l] = wetLeft;
    b.wet[r] = wetRight;
    b.direct[l] = b.direct[r] = firstBlock ? 1.0f : 0.0f;
}

// The inverse of biquadLanesIn for everything the loop changes; direct is not read back, as
// biquadStepLanes has already cleared firstBlock.
void FilterSlot::biquadLanesOut(const BiquadGroupBlock& b, int g) {
    const int l = 2 * g, r = l + 1;
    state[0] = b.s1[l];
    state[4] = b.s1[r];
    state[1] = b.s2[l];
    state[5] = b.s2[r];
    oldState[0] = b.oldS1[l];
    oldState[4] = b.oldS1[r];
    oldState[1] = b.oldS2[l];
    oldState[5] = b.oldS2[r];
    dryLeft = b.dry[l];
    dryRight = b.dry[r];
    wetLeft = b.wet[l];
    wetRight = b.wet[r];
}

void FilterSlot::biquadStepLanes(BiquadGroupBlock& b, int step, int g, const FilterParams& p,
                                 const float* modRows, int begin, const StdMemo& computed, bool fade) {
    // As stdStepEnd, with the gains' levels for the loop to ramp to.
    std::memcpy(coef, computed.coef, sizeof coef);
    stdMemo = computed;
    const FilterStdParams& sp = p.standard;
    // Levels rather than per-frame steps: runBiquadBlock derives each step as (level - current) /
    // stepFrames.
    const GainLevels gains = gainLevels(sp.mix, sp.gain, sp.pan, modRows, stepIndex(begin));
    firstBlock = 0;

    BiquadGroupBlock::Step& s = b.steps[step];
    const int l = 2 * g, r = l + 1;
    float* const coefs[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
    float* const oldCoefs[5] = {s.oldB0, s.oldB1, s.oldB2, s.oldA1, s.oldA2};
    for (int j = 0; j < 5; ++j) {
        coefs[j][l] = coefs[j][r] = coef[j];
        // Lanes that do not fade get zero old coefficients; their output takes y alone, so the old
        // filter's value there is never used.
        oldCoefs[j][l] = oldCoefs[j][r] = fade ? oldCoef[j] : 0.0f;
    }
    // 1.0 or 0.0 per lane, turned into an all-bits mask by maskLanes in runBiquadBlock.
    s.fade[l] = s.fade[r] = fade ? 1.0f : 0.0f;
    s.gains.dry[l] = gains.dryLeft;
    s.gains.dry[r] = gains.dryRight;
    s.gains.wet[l] = gains.wetLeft;
    s.gains.wet[r] = gains.wetRight;
}

template <FilterSlot::BiquadShape Shape>
void FilterSlot::renderStdGroup(SynthEngine& engine, const FilterParams& p, FilterSlot* const* slots,
                                const float* const* modRows, float* const* stereo, int count, int frames) {
    // Every slot in the call uses slots[0]'s loop set, and a group holds at most groupLanes / 2
    // slots even when the set allows more.
    const FilterLoopSet& set = *slots[0]->loops;
    constexpr int most = groupLanes / 2, blockFrames = groupBlockSteps * stepFrames;
    const int size = std::min(set.biquadGroupSize, most);
    // Lanes without a slot run on silence with zero coefficients and state (which stay zero) into scratch.
    alignas(16) float scratch[2 * blockFrames];
    BiquadGroupBlock block;
    for (int first = 0; first < count; first += size) {
        const int n = std::min(size, count - first);
        // A group of one slot goes through the slot's own step-by-step path over all frames.
        if (n < 2) {
            slots[first]->renderStd(engine, p, modRows[first], stereo[first], frames, Shape);
            continue;
        }
        // Only the last group can be short; its unused lanes must be zeroed because the block
        // still holds the previous group's values there, and the scratch those lanes read starts
        // silent.
        if (n < size) { // the last group
            std::fill(std::begin(scratch), std::end(scratch), 0.0f);
            block.clearLanes(2 * n);
        }
        for (int g = 0; g < n; ++g) slots[first + g]->biquadLanesIn(block, g);
        StdMemo keys[most];
        // Each block's steps are all prepared before the loop set runs the whole block in one
        // call.
        for (int begin = 0; begin < frames; begin += blockFrames) {
            const int blockLength = std::min(blockFrames, frames - begin);
            float* x[most];
            // The lanes of every missing slot share the same scratch frames.
            for (int g = 0; g < size; ++g) x[g] = g < n ? stereo[first + g] + 2 * begin : scratch;
            for (int step = 0; step * stepFrames < blockLength; ++step) {
                const int stepBegin = begin + step * stepFrames;
                bool fade[most] = {};
                bool anyFade = false;
                // The slots' inputs, then the coefficients of those that neither match their own last
                // step nor the previous slot's step, computed together; then every slot takes its own.
                int from[most], fresh[most], computing = 0;
                float pitch[most], bandwidth[most], coefs[most][5];
                // Example: three slots with stale memos but equal keys get from = 0, -2, -2 and
                // computing = 1, so one coefficient set is computed and copied forward.
                for (int g = 0; g < n; ++g) {
                    FilterSlot& slot = *slots[first + g];
                    fade[g] = slot.stdStepInputs(engine, p, modRows[first + g], stepBegin, Shape, keys[g]);
                    anyFade = anyFade || fade[g];
                    if (sameInputs(keys[g], slot.stdMemo)) {
                        std::memcpy(keys[g].coef, slot.stdMemo.coef, sizeof keys[g].coef);
                        from[g] = -1;
                    } else if (g > 0 && sameInputs(keys[g], keys[g - 1])) {
                        from[g] = -2;
                    } else {
                        pitch[computing] = std::bit_cast<float>(keys[g].pitch);
                        bandwidth[computing] = std::bit_cast<float>(keys[g].bandwidth);
                        fresh[g] = computing++;
                        from[g] = 0;
                    }
                }
                // With computing 0 this does nothing.
                stdCoefficients(computing, pitch, bandwidth, engine.sampleRate, static_cast<int>(Shape),
                                coefs);
                // The ascending order matters: a slot marked -2 copies keys[g - 1].coef, which
                // this loop has just filled for the previous slot.
                for (int g = 0; g < n; ++g) {
                    if (from[g] == 0) std::memcpy(keys[g].coef, coefs[fresh[g]], sizeof keys[g].coef);
                    if (from[g] == -2) std::memcpy(keys[g].coef, keys[g - 1].coef, sizeof keys[g].coef);
                    slots[first + g]->biquadStepLanes(block, step, g, p, modRows[first + g], stepBegin,
                                                      keys[g], fade[g]);
                }
                // Lets runBiquadBlock skip the old filter's recursion in a step where no lane
                // fades.
                block.steps[step].anyFade = anyFade;
            }
            set.biquadGroup(x, blockLength, block);
            // After the first block, direct is cleared in every lane, so later blocks ramp from
            // the levels the loop ended on.
            for (int g = 0; g < size; ++g) block.direct[2 * g] = block.direct[2 * g + 1] = 0.0f;
        }
        for (int g = 0; g < n; ++g) slots[first + g]->biquadLanesOut(block, g);
    }
}

// Explicit instantiations for the three Std shapes, the only ones this file emits.
template void FilterSlot::renderStdGroup<FilterSlot::BiquadShape::lowPass>(SynthEngine&, const FilterParams&,
                                                                           FilterSlot* const*,
                                                                           const float* const*, float* const*,
                                                                           int, int);
template void FilterSlot::renderStdGroup<FilterSlot::BiquadShape::bandPass>(SynthEngine&, const FilterParams&,
                                                                            FilterSlot* const*,
                                                                            const float* const*,
                                                                            float* const*, int, int);
template void FilterSlot::renderStdGroup<FilterSlot::BiquadShape::highPass>(SynthEngine&, const FilterParams&,
                                                                            FilterSlot* const*,
                                                                            const float* const*,
                                                                            float* const*, int, int);

// 0 when the slot has no loop set.
int FilterSlot::biquadGroupSize() const {
    return loops ? loops->biquadGroupSize : 0;
}

// The EQ kinds recompute their coefficients every step, with no memo and no crossfade, and put out
// the filtered signal alone under a ramped wet gain.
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

        const float pitch = clampBranchFree(smoothFrequency(frequency) + modRows[rowFreq + k],
                                            engine.biquadPitchFloor, 132.0f);
        // Example: boost 0 gives a = 1, where each shape's numerator equals its denominator and
        // the filter is flat; boost 1 gives a = 8.
        const float a = maths::pow(2.0f, 3.0f * boost);
        const float bandwidth = 1.0f - clampBranchFree(resonance + modRows[rowRes + k] / 127.0f, 0.0f, 1.0f);
        const BiquadInputs in = biquadInputs(pitch, bandwidth, fs);
        const float c = in.c, alpha = in.alpha;
        // 2 √a α, the slope term of both shelves.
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
        // Pan law: pan 0 gives left = gain and right = 0; pan 0.5 gives 1.5 × 0.5 = 0.75 gain on
        // each side; pan 1 gives right = gain.
        const float left = (2.0f - std::fabs(1.0f - pan)) * (1.0f - pan) * gain;
        const float right = (2.0f - std::fabs(pan)) * pan * gain;
        // No dry ramp. The first block sets the wet gains outright; later steps move 1/32 of the
        // difference per frame, reaching the target after 32 frames.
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

// The biquad recursion (transposed direct form II) on both channels at once, per frame:
// y = b0 x + s1, s1 = b1 x - a1 y + s2, s2 = b2 x - a2 y.
namespace {

// Coefficients shared by both channels plus each channel's two states; state[0] and state[1] hold
// the left s1 and s2, state[4] and state[5] the right ones.
struct Biquad {
    StereoPair b0, b1, b2, a1, a2, s1, s2;

    Biquad(const float* coef, float* state)
        : b0(coef[0]), b1(coef[1]), b2(coef[2]), a1(coef[3]), a2(coef[4]), s1(state[0], state[4]),
          s2(state[1], state[5]) {}
    // y must use the old s1 and the new s1 the old s2, so s2 is overwritten last.
    StereoPair step(StereoPair x) {
        const StereoPair y = b0 * x + s1;
        s1 = (b1 * x - a1 * y) + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    void save(float* state) const {
        state[0] = s1.left();
        state[4] = s1.right();
        state[1] = s2.left();
        state[5] = s2.right();
    }
};

} // namespace

void FilterSlot::runBiquad(float* stereo, int count, const GainRamp& ramp) {
    // The four states are flushed before the run, as runBiquadBlock does for its lanes at each
    // step.
    for (int i : {0, 1, 4, 5}) flush(state[i]);
    Biquad f(coef, state);
    StereoPair dry(dryLeft, dryRight), wet(wetLeft, wetRight);
    const StereoPair dryStep(ramp.dryLeft, ramp.dryRight), wetStep(ramp.wetLeft, ramp.wetRight);
    for (int i = 0; i < count; ++i) {
        const StereoPair x = StereoPair::load(stereo + 2 * i);
        (f.step(x) * wet + x * dry).store(stereo + 2 * i);
        dry += dryStep;
        wet += wetStep;
    }
    // The states and the ramped gains go back to the slot, so the next step continues from them.
    f.save(state);
    dryLeft = dry.left();
    dryRight = dry.right();
    wetLeft = wet.left();
    wetRight = wet.right();
}

// Like runBiquad without a dry term: each frame becomes the filtered frame times the wet gain.
void FilterSlot::runBiquadGain(float* stereo, int count, const GainRamp& ramp) {
    for (int i : {0, 1, 4, 5}) flush(state[i]);
    Biquad f(coef, state);
    StereoPair wet(wetLeft, wetRight);
    const StereoPair wetStep(ramp.wetLeft, ramp.wetRight);
    for (int i = 0; i < count; ++i) {
        (f.step(StereoPair::load(stereo + 2 * i)) * wet).store(stereo + 2 * i);
        wet += wetStep;
    }
    f.save(state);
    wetLeft = wet.left();
    wetRight = wet.right();
}

void FilterSlot::runBiquadCrossfade(float* stereo, int count, const GainRamp& ramp, float start, float step) {
    // Both filters are flushed; the old one began the step from a copy of the new one's state.
    for (int i : {0, 1, 4, 5}) {
        flush(state[i]);
        flush(oldState[i]);
    }
    // A loop set with its own crossfade loop reads and writes coef, state and the old filter's
    // arrays in place through run, so only the gains are copied back.
    if (loops->biquadCrossfade) {
        BiquadCrossfadeRun run{coef,
                               state,
                               oldCoef,
                               oldState,
                               {dryLeft, dryRight},
                               {wetLeft, wetRight},
                               {ramp.dryLeft, ramp.dryRight},
                               {ramp.wetLeft, ramp.wetRight},
                               start,
                               step};
        loops->biquadCrossfade(stereo, count, run);
        dryLeft = run.dry[0];
        dryRight = run.dry[1];
        wetLeft = run.wet[0];
        wetRight = run.wet[1];
        return;
    }
    // Both filters step every frame from their own states, and g moves the output from the old
    // filter's y to the new one's.
    Biquad f(coef, state), old(oldCoef, oldState);
    StereoPair dry(dryLeft, dryRight), wet(wetLeft, wetRight);
    const StereoPair dryStep(ramp.dryLeft, ramp.dryRight), wetStep(ramp.wetLeft, ramp.wetRight);
    StereoPair g(start);
    const StereoPair gStep(step);
    for (int i = 0; i < count; ++i) {
        const StereoPair x = StereoPair::load(stereo + 2 * i);
        const StereoPair y = f.step(x), yo = old.step(x);
        (x * dry + (yo + (y - yo) * g) * wet).store(stereo + 2 * i);
        g += gStep;
        dry += dryStep;
        wet += wetStep;
    }
    f.save(state);
    old.save(oldState);
    dryLeft = dry.left();
    dryRight = dry.right();
    wetLeft = wet.left();
    wetRight = wet.right();
}
