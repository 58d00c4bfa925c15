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
#include <bit>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "core/maths.h"
#include "core/numeric.h"
#include "engine/filters/filter_loops.h"
#include "engine/filters/filter_math.h"
#include "engine/filters/filter_slot.h"
#include "engine/filters/ladder_kernel.h"
#include "engine/filters/stereo_pair.h"
#include "engine/synth_engine.h"

using namespace filter_math;

namespace {

// Normalised cutoff of a pitch: f / fs, kept within 2^-23..0.499 (NaN gives the floor).
inline float normalisedCutoff(float pitch, float sampleRate) {
    const float fc = maths::pow(1.0594631f, pitch) * 8.175799f / sampleRate;
    constexpr float floor = 1.0f / 8388608.0f;
    // Anything at or below the floor returns the floor, so callers never get a zero or negative
    // cutoff. Values above 0.499 are held at 0.499.
    return fc > floor ? std::min(fc, 0.499f) : floor;
}

// The cutoff terms of a step: the one-pole stages' tuning factor and the feedback's shape over the
// cutoff (times four and the resonance, the step's feedback).
struct LadderTerms {
    float tune, shape;
};

// Computes a step's cutoff terms from the normalised cutoff. Each sample runs the ladder as two
// half steps, so the one-pole factor uses half the cutoff, scaled by a cubic in the full cutoff.
// For example, at fc 0.25 the cubic is about 0.897 and fh is 0.125, so tune is 1 - exp(-0.704),
// about 0.506. The shape there is -0.246 + 0.460 + 0.997, about 1.211.
LadderTerms ladderTerms(float pitch, float sampleRate) {
    const float fc = normalisedCutoff(pitch, sampleRate);
    const float fh = fc / 2.0f;
    const float tune = 1.0f - maths::exp(-6.2831855f * fh *
                                         (1.873f * fc * fc * fc + 0.4955f * fc * fc - 0.649f * fc + 0.9988f));
    return {tune, -3.9364f * fc * fc + 1.8409f * fc + 0.9968f};
}

} // namespace

// These wrappers give each tap count a fixed signature. renderGroup compares the chosen kernel
// against these addresses to pick the matching grouped variant.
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

// The plain kinds share one template: false gives the one-pole low pass and true gives two
// cascaded poles.
void FilterSlot::renderLadderOnePole(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                     float* stereo, int frames) {
    renderLadderPlain<false>(engine, p, modRows, stereo, frames);
}

void FilterSlot::renderLadderTwoPole(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                     float* stereo, int frames) {
    renderLadderPlain<true>(engine, p, modRows, stereo, frames);
}

// Fills one step's targets: tune, feedback and the gain levels. The step's modulation column comes
// from stepIndex(begin). The tuning terms are cached by the exact bit patterns of pitch and sample
// rate. That means a repeated NaN pitch still hits the cache, while +0 and -0 count as different
// keys.
void FilterSlot::ladderStepTargets(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                   int begin, float& tune, float& feedback, GainLevels& gains) {
    const float fs = engine.sampleRate;
    const int k = stepIndex(begin);
    const FilterLadderParams& lp = p.ladder;
    gains = gainLevels(lp.mix, lp.gain, lp.pan, modRows, k);
    const float pitch = smoothFrequency(lp.frequency) + modRows[rowFreq + k];
    const uint32_t pitchBits = std::bit_cast<uint32_t>(pitch), rateBits = std::bit_cast<uint32_t>(fs);
    LadderMemo& m = ladderMemo;
    // Recompute only when there is no cached entry yet or either key has changed. Otherwise the
    // cheaper stored terms are reused.
    if (!m.known || m.pitch != pitchBits || m.rate != rateBits) {
        const LadderTerms terms = ladderTerms(pitch, fs);
        m = {pitchBits, rateBits, true, terms.tune, terms.shape};
    }
    tune = m.tune;
    // Resonance modulation arrives on a 0..127 scale, so it is divided by 127 before the sum is
    // clamped to 0..1. For example, resonance 0.5 with no modulation at fc 0.25 gives 4 * 0.5 *
    // 1.211, about 2.42. Full resonance near zero cutoff gives about 3.99.
    feedback = 4.0f * clampBranchFree(lp.resonance + modRows[rowRes + k] / 127.0f, 0.0f, 1.0f) * m.shape;
}

// Loads a LadderRun for one step. Every stored stage and output value passes through flush, and
// the coefficient ramps are set up. It returns true only when tune or feedback will move during
// the step, which selects the ramping loop. Gains ramp in both loops through dryStep and wetStep,
// so they do not affect the result.
bool FilterSlot::ladderStepBegin(SynthEngine& engine, const FilterParams& p, const float* modRows, int begin,
                                 LadderRun& r) {
    float tune, feedback;
    GainLevels gains;
    ladderStepTargets(engine, p, modRows, begin, tune, feedback, gains);
    const GainRamp ramp = rampTo(gains);
    for (float& v : state) flush(v);
    flush(ladderOut[0]);
    flush(ladderOut[1]);
    float dt = 0.0f, dk = 0.0f;
    // On the first block the coefficients jump straight to their targets with zero increments.
    // Later blocks spread the difference over 64 increments, starting from the values the previous
    // step ended on.
    if (firstBlock) {
        coef[0] = tune;
        coef[1] = feedback;
    } else {
        dt = (tune - coef[0]) / 64.0f;
        dk = (feedback - coef[1]) / 64.0f;
    }
    // Cleared here so that every later step of this slot ramps instead of jumping.
    firstBlock = 0;

    // Both channels share tune and feedback, so the two halves of each pair hold the same value.
    // ladderStepEnd reads back only the left one.
    r.t = StereoPair(coef[0]);
    r.k = StereoPair(coef[1]);
    r.tStep = StereoPair(dt);
    r.kStep = StereoPair(dk);
    r.tStep2 = StereoPair(2.0f * dt);
    r.kStep2 = StereoPair(2.0f * dk);
    // The state is laid out with the four left stages in state[0..3] and the four right stages in
    // state[4..7].
    r.y1 = StereoPair(state[0], state[4]);
    r.y2 = StereoPair(state[1], state[5]);
    r.y3 = StereoPair(state[2], state[6]);
    r.y4 = StereoPair(state[3], state[7]);
    // The loop carries the sum of the two half-step outputs, while the slot stores their average.
    // Doubling here and halving in ladderStepEnd converts between them; for example, a stored 0.3
    // becomes a running sum of 0.6.
    r.sum = StereoPair(ladderOut[0], ladderOut[1]) * StereoPair(2.0f);
    r.dry = StereoPair(dryLeft, dryRight);
    r.wet = StereoPair(wetLeft, wetRight);
    r.dryStep = StereoPair(ramp.dryLeft, ramp.dryRight);
    r.wetStep = StereoPair(ramp.wetLeft, ramp.wetRight);
    return dt != 0.0f || dk != 0.0f;
}

// Writes the run back into the slot, so the next step starts where this one ended. Wide and
// fallback loops can therefore alternate between steps without losing state.
void FilterSlot::ladderStepEnd(const LadderRun& r) {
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
    ladderOut[0] = out.left();
    ladderOut[1] = out.right();
    dryLeft = r.dry.left();
    wetLeft = r.wet.left();
    dryRight = r.dry.right();
    wetRight = r.wet.right();
}

// Renders in steps of stepFrames, with the final step possibly shorter. The loop set's vectorised
// loop is used when it is present; otherwise the template fallback runs. Tap - 1 maps taps 1..4 to
// table slots 0..3.
template <int Tap>
void FilterSlot::renderLadder(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                              int frames) {
    for (int begin = 0; begin < frames; begin += stepFrames) {
        const int count = std::min(stepFrames, frames - begin);
        LadderRun r;
        if (ladderStepBegin(engine, p, modRows, begin, r)) {
            if (const auto wide = loops->ladderRamp[Tap - 1])
                wide(stereo + 2 * begin, count, r);
            else
                runLadder<Tap, true>(stereo + 2 * begin, count, r);
        } else if (const auto wide = loops->ladderSteady[Tap - 1]) {
            wide(stereo + 2 * begin, count, r);
        } else {
            runLadderSteady<Tap>(stereo + 2 * begin, count, r);
        }
        ladderStepEnd(r);
    }
}

// Zeroes lanes from `from` up to groupLanes in every state row and every step's target rows. The
// unused lanes of a partial group then run from zero state toward zero targets.
void LadderGroupBlock::clearLanes(int from) {
    for (float* row : {y1, y2, y3, y4, out, t, k, dry, wet, first})
        std::fill(row + from, row + groupLanes, 0.0f);
    for (Step& s : steps)
        for (float* row : {s.tune, s.feedback, s.gains.dry, s.gains.wet})
            std::fill(row + from, row + groupLanes, 0.0f);
}

// Slot g occupies lanes 2g (left) and 2g+1 (right). The shared coefficients and the first-block
// flag are copied into both lanes, with the flag stored as 1 or 0.
void FilterSlot::ladderLanesIn(LadderGroupBlock& b, int g) const {
    const int l = 2 * g, r = l + 1;
    float* const stages[4] = {b.y1, b.y2, b.y3, b.y4};
    for (int n = 0; n < 4; ++n) {
        stages[n][l] = state[n];
        stages[n][r] = state[n + 4];
    }
    b.out[l] = ladderOut[0];
    b.out[r] = ladderOut[1];
    b.t[l] = b.t[r] = coef[0];
    b.k[l] = b.k[r] = coef[1];
    b.dry[l] = dryLeft;
    b.dry[r] = dryRight;
    b.wet[l] = wetLeft;
    b.wet[r] = wetRight;
    b.first[l] = b.first[r] = firstBlock ? 1.0f : 0.0f;
}

// Restores only the left lane's coefficients, matching how both lanes were filled. firstBlock is
// not restored from the block, because renderLadderGroup clears it directly.
void FilterSlot::ladderLanesOut(const LadderGroupBlock& b, int g) {
    const int l = 2 * g, r = l + 1;
    const float* const stages[4] = {b.y1, b.y2, b.y3, b.y4};
    for (int n = 0; n < 4; ++n) {
        state[n] = stages[n][l];
        state[n + 4] = stages[n][r];
    }
    ladderOut[0] = b.out[l];
    ladderOut[1] = b.out[r];
    coef[0] = b.t[l];
    coef[1] = b.k[l];
    dryLeft = b.dry[l];
    dryRight = b.dry[r];
    wetLeft = b.wet[l];
    wetRight = b.wet[r];
}

// Renders count slots in groups of up to groupLanes / 2, with two lanes per slot. It expects a
// size of at least 2, which renderGroup checks before choosing it. A leftover single slot is
// rendered on its own through renderLadder. A partial last group gets zeroed scratch input and
// cleared spare lanes.
template <int Tap>
void FilterSlot::renderLadderGroup(SynthEngine& engine, const FilterParams& p, FilterSlot* const* slots,
                                   const float* const* modRows, float* const* stereo, int count, int frames) {
    const FilterLoopSet& set = *slots[0]->loops;
    constexpr int most = groupLanes / 2, blockFrames = groupBlockSteps * stepFrames;
    const int size = std::min(set.ladderGroupSize, most);
    // Lanes without a slot run on silence from a state of zeros with targets of zero (which keeps them at
    // zero) into scratch.
    alignas(16) float scratch[2 * blockFrames];
    LadderGroupBlock block;
    for (int first = 0; first < count; first += size) {
        const int n = std::min(size, count - first);
        if (n < 2) {
            slots[first]->renderLadder<Tap>(engine, p, modRows[first], stereo[first], frames);
            continue;
        }
        if (n < size) { // the last group
            // Every empty slot points at this one scratch buffer, so it is zeroed before use.
            std::fill(std::begin(scratch), std::end(scratch), 0.0f);
            block.clearLanes(2 * n);
        }
        for (int g = 0; g < n; ++g) slots[first + g]->ladderLanesIn(block, g);
        // Each pass covers up to groupBlockSteps control steps, and state stays in the block
        // between passes.
        for (int begin = 0; begin < frames; begin += blockFrames) {
            const int blockLength = std::min(blockFrames, frames - begin);
            float* x[most];
            for (int g = 0; g < size; ++g) x[g] = g < n ? stereo[first + g] + 2 * begin : scratch;
            // Each step's targets, slot by slot as the slot's own steps compute them.
            for (int g = 0; g < n; ++g) {
                FilterSlot& slot = *slots[first + g];
                const int l = 2 * g, r = l + 1;
                // This covers every step that starts inside the block. For example, if stepFrames
                // were 32, a blockLength of 70 would run steps 0, 1 and 2.
                for (int step = 0; step * stepFrames < blockLength; ++step) {
                    LadderGroupBlock::Step& s = block.steps[step];
                    GainLevels gains;
                    // Targets use the same per-slot memo and clamping as the single-slot path, so
                    // grouped and ungrouped rendering see the same values.
                    slot.ladderStepTargets(engine, p, modRows[first + g], begin + step * stepFrames,
                                           s.tune[l], s.feedback[l], gains);
                    s.tune[r] = s.tune[l];
                    s.feedback[r] = s.feedback[l];
                    s.gains.dry[l] = gains.dryLeft;
                    s.gains.dry[r] = gains.dryRight;
                    s.gains.wet[l] = gains.wetLeft;
                    s.gains.wet[r] = gains.wetRight;
                    // Once any step's targets exist, the slot no longer counts as first. The
                    // kernel learns about the first block only through block.first.
                    slot.firstBlock = 0;
                }
            }
            set.ladderGroup[Tap - 1](x, blockLength, block);
            // The flag is dropped after the first block pass, so later passes ramp from the
            // carried coefficients.
            for (int g = 0; g < size; ++g) block.first[2 * g] = block.first[2 * g + 1] = 0.0f;
        }
        for (int g = 0; g < n; ++g) slots[first + g]->ladderLanesOut(block, g);
    }
}

// Without a loop set there is no grouping, which is reported as a size of 0.
int FilterSlot::ladderGroupSize() const {
    return loops ? loops->ladderGroupSize : 0;
}

void FilterSlot::renderGroup(SynthEngine& engine, const FilterParams& p, FilterSlot* const* slots,
                             const float* const* modRows, float* const* stereo, int count, int frames) {
    // A NaN on value also fails the test, so the filter stays silent for it.
    if (count <= 0 || !(p.on >= 0.5f)) return;
    const int kind = roundHalfUp(p.kind);
    const Kernel kernel = kernelFor(kind, subTypeOf(p, kind));
    const FilterLoopSet* set = slots[0]->loops;
    bool grouped = count > 1 && frames > 0 &&
                   ((set->ladderGroupSize > 1 && kind == filterKindLadder) ||
                    (set->biquadGroupSize > 1 && kind == filterKindStd));
    for (int g = 1; g < count && grouped; ++g) grouped = slots[g]->loops == set;
    using Group = void (*)(SynthEngine&, const FilterParams&, FilterSlot* const*, const float* const*,
                           float* const*, int, int);
    Group group = nullptr;
    if (grouped) {
        if (kernel == &FilterSlot::renderLadder4)
            group = &FilterSlot::renderLadderGroup<4>;
        else if (kernel == &FilterSlot::renderLadder3)
            group = &FilterSlot::renderLadderGroup<3>;
        else if (kernel == &FilterSlot::renderLadder2)
            group = &FilterSlot::renderLadderGroup<2>;
        else if (kernel == &FilterSlot::renderLadder1)
            group = &FilterSlot::renderLadderGroup<1>;
        else if (kernel == &FilterSlot::renderStdLowPass)
            group = &FilterSlot::renderStdGroup<BiquadShape::lowPass>;
        else if (kernel == &FilterSlot::renderStdBandPass)
            group = &FilterSlot::renderStdGroup<BiquadShape::bandPass>;
        else if (kernel == &FilterSlot::renderStdHighPass)
            group = &FilterSlot::renderStdGroup<BiquadShape::highPass>;
    }
    // Kernels with no grouped variant, such as the plain one- and two-pole kinds, fall back to
    // rendering slot by slot.
    if (!group) {
        for (int g = 0; g < count; ++g) slots[g]->render(engine, p, modRows[g], stereo[g], frames);
        return;
    }
    // The grouped path calls prepare on each slot before the group runs.
    for (int g = 0; g < count; ++g) slots[g]->prepare(kind);
    group(engine, p, slots, modRows, stereo, count, frames);
}

// Renders the resonance-free low passes. The coefficient is computed fresh each step, with no
// cache and no ramp: g = 1 - exp(-2πf/fs), clamped to 0.0001..0.9999. For example, f 1000 at fs
// 48000 gives 1 - exp(-0.131), about 0.123.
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
        coef[0] = clampBranchFree(1.0f - maths::exp(-6.2831855f * f / fs), 0.0001f, 0.9999f);
        // gainTargets receives the first flag, which decides how the gains ramp on the first
        // block.
        const GainRamp ramp = gainTargets(mix, gain, pan, modRows, k, first);
        firstBlock = 0;

        const float g = coef[0];
        // l2 and r2 are loaded even for one pole, but only the two-pole form uses or stores them.
        float l1 = state[0], l2 = state[1], r1 = state[4], r2 = state[5];
        float dl = dryLeft, wl = wetLeft, dr = dryRight, wr = wetRight;
        float* x = stereo + 2 * begin;
        for (int i = 0; i < count; ++i) {
            const float xl = x[2 * i], xr = x[2 * i + 1];
            // Each stage moves a fraction g of the way from its value toward its input.
            l1 += g * (xl - l1);
            r1 += g * (xr - r1);
            if (TwoPole) {
                // The second pole is fed the first pole's updated output from the same sample.
                l2 += g * (l1 - l2);
                r2 += g * (r1 - r2);
            }
            // The output is the input times the dry gain plus the filtered value times the wet
            // gain. Both gains step once per sample by the ramp increments.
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
