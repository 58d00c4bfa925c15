// The per-frame loops of the hot filter kinds in one build per instruction path. The baseline build is
// the slot's own loops (ladder_kernel.h, filter_biquad.cpp: SSE2 pairs where the target has SSE2, plain
// floats elsewhere); an AVX2 build (filter_avx2.cpp) runs the resonant Ladder's steps without a ramp
// with eight lanes and fused multiply-adds, and the Std crossfade with its two biquads in one register.
// The wide Ladder regroups sums (a frame's two half steps become one combined linear map) and so agrees
// with the baseline within float rounding, not bit for bit; the wide crossfade computes the baseline's
// values exactly. The baseline keeps computing exactly what it always has. The group loops (the resonant
// Ladder's and the Std biquad's, several slots at once) compute each slot's baseline values exactly.
//
// Ramped Ladder steps have no wide build: a direct eight-lane form is bound by the feedback's chain
// through the stages and measured no faster, and the regrouped form needs its weights recomputed every
// frame.
//
// Internal to the filters.
#pragma once

#include <cstdint>

#include "engine/filters/ladder_kernel.h"

// The running values of one control step of a coefficient crossfade between two biquads on both channels:
// coefficients b0 b1 b2 a1 a2, states s1 s2 left at 0, 1 and right at 4, 5, as the slot keeps them.
struct BiquadCrossfadeRun {
    const float* coef;
    float* state;
    const float* oldCoef;
    float* oldState;
    float dry[2], wet[2], dryStep[2], wetStep[2]; // left, right; dry and wet are updated
    float start, step;                            // the new filter's share and its increment per frame
};

// The group loops run the slots of a group (the same slot of several voices) side by side, each slot's
// left/right pair in lanes of its own (slot g's left in lane 2g, its right in lane 2g + 1, for up to
// groupLanes / 2 slots; lanes without a slot hold zeros), over a block of up to groupBlockSteps control
// steps in one call. Lane by lane they compute exactly what the slot's own loops compute for it alone.
// The slot works out each step's values that do not depend on the signal (its coefficients and the
// gains' levels) for the whole block first; the loop takes what carries from one step to the next (the
// filter's state, the ramped gains and coefficients) in lanes from step to step, so a block makes one
// call: a build whose wide loops end with a fixed cost (os::WideVectorExit) pays it once a block.
constexpr int groupLanes = 8;
constexpr int groupBlockSteps = 16;

// The gains' levels of a step: the dry and wet gain each lane ramps to over the step.
struct GroupGainLevels {
    alignas(32) float dry[groupLanes];
    float wet[groupLanes];
};

// The resonant Ladder of a group over a block: the slots' state in (and out), and each step's targets.
struct LadderGroupBlock {
    // The stages, the last output average (half the feedback source), the ramped tune and feedback, and
    // the gains, as the slots keep them between steps.
    alignas(32) float y1[groupLanes];
    float y2[groupLanes], y3[groupLanes], y4[groupLanes], out[groupLanes];
    float t[groupLanes], k[groupLanes], dry[groupLanes], wet[groupLanes];
    // 1 where the slot's first step since its reset starts at its targets instead of ramping to them.
    float first[groupLanes];
    struct Step {
        alignas(32) float tune[groupLanes]; // the targets the coefficients ramp to over the step
        float feedback[groupLanes];
        GroupGainLevels gains;
    } steps[groupBlockSteps];
    // Zeros in every lane from lane `from` on (the lanes without a slot).
    void clearLanes(int from);
};

// The resonant Ladder of a group: x[g] holds slot g's frames (frames of them, at most groupBlockSteps
// steps), for every g below the set's group size. A step ramps its coefficients where any of its slots
// ramps (a slot without a ramp gets the same values from it).
using LadderGroupLoop = void (*)(float* const* x, int frames, LadderGroupBlock& block);

// The Std biquad of a group over a block.
struct BiquadGroupBlock {
    // The states and the gains as the slots keep them between steps; and out, the old filter's states
    // after the last step of the block that crossfaded in the lane (lanes that never did keep theirs).
    alignas(32) float s1[groupLanes];
    float s2[groupLanes], dry[groupLanes], wet[groupLanes], oldS1[groupLanes], oldS2[groupLanes];
    // 1 where the slot's first step since its reset sets its gains at once instead of ramping them.
    float direct[groupLanes];
    struct Step {
        alignas(32) float b0[groupLanes];
        float b1[groupLanes], b2[groupLanes], a1[groupLanes], a2[groupLanes];
        // The old filter of a crossfading step (zeros in the other lanes): its state starts from the
        // filter's, and the output fades from it to the new filter over the step.
        float oldB0[groupLanes], oldB1[groupLanes], oldB2[groupLanes], oldA1[groupLanes], oldA2[groupLanes];
        float fade[groupLanes]; // 1 where the slot crossfades in this step, else 0
        GroupGainLevels gains;
        bool anyFade;
    } steps[groupBlockSteps];
    // Zeros in every lane from lane `from` on (the lanes without a slot).
    void clearLanes(int from);
};

// The Std biquad of a group: x[g] holds slot g's frames (frames of them, at most groupBlockSteps steps),
// for every g below the set's group size.
using BiquadGroupLoop = void (*)(float* const* x, int frames, BiquadGroupBlock& block);

// One control step of the PMDelay's samples. Delays count frames with 18 fraction bits; the loop holds
// them in Delay: int64_t always serves, int32_t where pmDelayFitsInt32 says the step's delays stay far
// enough inside its range, and then computes the same values (32-bit x86 converts 64-bit integers to and
// from float through the x87 unit, which costs more than the rest of the sample). The window's phase
// increment and its ramp run modulo 2^32, as the phase reads them.
struct PmDelayRun {
    const float* hann; // the window table
    float* line;       // the slot's interleaved delay line
    float* x;          // the step's frames
    int count;
    uint32_t phase, increment, incrementStep;
    int64_t length, lengthStep, previousDelay;
    int32_t writeIndex;
    float previous[2], integrator[2], dry[2], wet[2]; // left, right
    float dryStep[2], wetStep[2];
};
bool pmDelayFitsInt32(const PmDelayRun& run);
// Runs the step's samples and leaves the state (phase, length, previous delay, write index, the pairs) for
// the next step.
template <typename Delay> void pmDelaySamples(PmDelayRun& run);

struct FilterLoopSet {
    // Ladder taps 1..4 at index tap - 1: a step without a ramp, and a step with ramped coefficients.
    // Null entries run the slot's own loops.
    void (*ladderSteady[4])(float* x, int count, filter_math::LadderRun& r);
    void (*ladderRamp[4])(float* x, int count, filter_math::LadderRun& r);
    void (*biquadCrossfade)(float* stereo, int count, BiquadCrossfadeRun& run);
    // Slots per group (0 where the build has no group loops), and the group loops by tap - 1.
    int ladderGroupSize;
    LadderGroupLoop ladderGroup[4];
    // Slots per Std group (0 where the build has none), and its group loop.
    int biquadGroupSize;
    BiquadGroupLoop biquadGroup;
};

// The slot's own loops (every single-slot entry null), with the group loops of two slots (Ladder and Std)
// where the build has SSE2.
const FilterLoopSet& filterBaselineLoops();
// The AVX2 build, or null where this build or this processor (AVX2 with FMA) has none.
const FilterLoopSet* filterAvx2Loops();
// The process's loops: the AVX2 build when os::simdPath() is AVX2 and the build is there, else the
// baseline. Decided at the first call.
const FilterLoopSet& filterDefaultLoops();
