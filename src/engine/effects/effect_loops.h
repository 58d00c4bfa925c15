// The vector builds of the global effects' sample loops, and the geometry they share with the portable
// loops. The SSE2 loops are built wherever SSE2 is part of the target's baseline, the AVX2 ones in their
// own source file for processors that report AVX2; each gives the portable loop's output and state bit
// for bit.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/effects/chorus.h"
#include "engine/effects/phaser.h"
#include "engine/effects/reverb.h"

namespace reverb_layout {

// Read offsets of lines 1 to 7 (primes). Line 0 reads the slot it overwrites later in the same
// frame, a delay of the full line length.
constexpr int32_t lineOffsets[Reverb::lineCount] = {0, 1427, 1559, 1619, 1783, 1861, 1999, 2039};
// Where each line takes its input from the pre-delay ring, relative to the read position: an even
// tap reads the left channel, an odd one the right.
constexpr uint32_t injectionTaps[Reverb::lineCount] = {0, 11, 26, 39, 58, 75, 86, 107};
constexpr uint32_t ringMask = Reverb::ringLength - 1;
constexpr uint32_t lineMask = Reverb::lineLength - 1;

} // namespace reverb_layout

namespace phaser_loop {

// The feedback loop. Its all-pass stages keep the energy of their states as their coefficients move
// (Phaser::portableLoop), so the loop's gain stays below 1 whatever the sweep does as long as the
// feedback does: the feedback is held within +-maxFeedback, and a tail then decays at every setting, +-1
// included. How fast follows the time one trip round the loop takes: at the default frequencies a tail
// at +-1 falls by 100 dB within a fifth of a second; with twelve still stages at the bottom of their
// range (a trip of some 5,000 samples) it takes some 40 s, as it already did at a feedback of 0.98. The
// value fed back is bounded smoothly: itself up to feedbackKnee, and towards feedbackCeiling beyond, so
// that a loud input at a high feedback cannot build the loop up past the output's range.
constexpr float maxFeedback = 0.98f;
constexpr float feedbackKnee = 2.0f;
constexpr float feedbackCeiling = 4.0f;

inline float boundFeedback(float v) {
    const float a = std::fabs(v);
    if (!(a > feedbackKnee)) return v;
    const float e = a - feedbackKnee;
    const float b = feedbackKnee + e / (1.0f + e * (1.0f / (feedbackCeiling - feedbackKnee)));
    return v < 0.0f ? -b : b;
}

} // namespace phaser_loop

// The reverb's SSE2 and AVX2 loops, or null where this build or this processor has none.
Reverb::Loop reverbSse2Loop();
Reverb::Loop reverbAvx2Loop();

// The phaser's SSE2 loop (both channels in the lanes of one register), or null where this build has none.
Phaser::Loop phaserSse2Loop();

// The chorus's SSE2 loop (both channels in the lanes of one register), or null where this build has
// none; the AVX2 path runs it too.
Chorus::Loop chorusSse2Loop();
// The chorus's sweep sines four at a time in AVX2 lanes, or null where this build or this processor has
// none (the other paths take them one by one: two lanes of SSE2 gain little over that).
Chorus::Sines chorusSinesAvx2();
