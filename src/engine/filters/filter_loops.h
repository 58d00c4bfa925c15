// The per-frame loops of the hot filter kinds in one build per instruction path. The baseline build is
// the slot's own loops (ladder_kernel.h, filter_biquad.cpp: SSE2 pairs where the target has SSE2, plain
// floats elsewhere); an AVX2 build (filter_avx2.cpp) runs the resonant Ladder's steps without a ramp
// with eight lanes and fused multiply-adds, and the Std crossfade with its two biquads in one register.
// The wide Ladder regroups sums (a frame's two half steps become one combined linear map) and so agrees
// with the baseline within float rounding, not bit for bit; the wide crossfade computes the baseline's
// values exactly. The baseline keeps computing exactly what it always has.
//
// Ramped Ladder steps have no wide build: a direct eight-lane form is bound by the feedback's chain
// through the stages and measured no faster, and the regrouped form needs its weights recomputed every
// frame.
//
// Internal to the filters.
#pragma once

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

struct FilterLoopSet {
    // Ladder taps 1..4 at index tap - 1: a step without a ramp, and a step with ramped coefficients.
    // Null entries run the slot's own loops.
    void (*ladderSteady[4])(float* x, int count, filter_math::LadderRun& r);
    void (*ladderRamp[4])(float* x, int count, filter_math::LadderRun& r);
    void (*biquadCrossfade)(float* stereo, int count, BiquadCrossfadeRun& run);
};

// The slot's own loops (every entry null).
const FilterLoopSet& filterBaselineLoops();
// The AVX2 build, or null where this build or this processor (AVX2 with FMA) has none.
const FilterLoopSet* filterAvx2Loops();
// The process's loops: the AVX2 build when os::simdPath() is AVX2 and the build is there, else the
// baseline. Decided at the first call.
const FilterLoopSet& filterDefaultLoops();
