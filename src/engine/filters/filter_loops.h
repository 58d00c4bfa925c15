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

// One control step of the resonant Ladder for a group of slots (the same slot of several voices) in one
// loop, each slot's left/right pair in lanes of its own: x[g] holds slot g's frames and runs[g] its run,
// for every g below the set's group size. Lane by lane it is runLadder's arithmetic, so every slot gets
// exactly what runLadder computes for it alone; the group shares the loop's chain of dependent
// operations and fills the whole register.
using LadderGroupLoop = void (*)(float* const* x, int count, filter_math::LadderRun* const* runs);

// One control step of the Std biquad for a group of slots, each value in lanes: slot g's left in lane 2g
// and its right in lane 2g + 1, for up to biquadGroupLanes / 2 slots. Lanes without a slot hold zeros.
constexpr int biquadGroupLanes = 16;
struct BiquadGroupRun {
    alignas(32) float b0[biquadGroupLanes];
    float b1[biquadGroupLanes], b2[biquadGroupLanes], a1[biquadGroupLanes], a2[biquadGroupLanes];
    float s1[biquadGroupLanes], s2[biquadGroupLanes];
    // The old filter of a crossfading step, and the new filter's share with its increment per frame.
    float oldB0[biquadGroupLanes], oldB1[biquadGroupLanes], oldB2[biquadGroupLanes];
    float oldA1[biquadGroupLanes], oldA2[biquadGroupLanes], oldS1[biquadGroupLanes], oldS2[biquadGroupLanes];
    float share[biquadGroupLanes], shareStep[biquadGroupLanes];
    float fade[biquadGroupLanes]; // 1 where the slot crossfades in this step, else 0
    float dry[biquadGroupLanes], wet[biquadGroupLanes], dryStep[biquadGroupLanes], wetStep[biquadGroupLanes];
};

// The Std biquad of a group: x[g] holds slot g's frames, for every g below the set's group size. Lane by
// lane it is runBiquad's arithmetic, or runBiquadCrossfade's for the lanes that fade, so every slot gets
// exactly what it computes alone.
using BiquadGroupLoop = void (*)(float* const* x, int count, BiquadGroupRun& run);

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
    // Slots per group (0 where the build has no group loops), and the group loops by [ramp][tap - 1]:
    // a group runs the ramped loop when any of its slots ramps (a slot without a ramp gets the same
    // values from it).
    int ladderGroupSize;
    LadderGroupLoop ladderGroup[2][4];
    // Slots per Std group (0 where the build has none), and the group loops without and with a crossfade:
    // a group runs the crossfade loop when any of its slots crossfades.
    int biquadGroupSize;
    BiquadGroupLoop biquadGroup[2];
};

// The slot's own loops (every single-slot entry null), with the group loops of two slots (Ladder and Std)
// where the build has SSE2.
const FilterLoopSet& filterBaselineLoops();
// The AVX2 build, or null where this build or this processor (AVX2 with FMA) has none.
const FilterLoopSet* filterAvx2Loops();
// The process's loops: the AVX2 build when os::simdPath() is AVX2 and the build is there, else the
// baseline. Decided at the first call.
const FilterLoopSet& filterDefaultLoops();
