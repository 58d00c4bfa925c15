// The vector builds of the global effects' sample loops, and the geometry they share with the portable
// loops. The SSE2 loops are built wherever SSE2 is part of the target's baseline, the AVX2 ones in their
// own source file for processors that report AVX2; each gives the portable loop's output and state bit
// for bit.
#pragma once

#include <cstdint>

#include "engine/effects/chorus.h"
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

// The reverb's SSE2 and AVX2 loops, or null where this build or this processor has none.
Reverb::Loop reverbSse2Loop();
Reverb::Loop reverbAvx2Loop();

// The chorus's SSE2 loop (both channels in the lanes of one register), or null where this build has
// none; the AVX2 path runs it too.
Chorus::Loop chorusSse2Loop();
// The chorus's sweep sines four at a time in AVX2 lanes, or null where this build or this processor has
// none (the other paths take them one by one: two lanes of SSE2 gain little over that).
Chorus::Sines chorusSinesAvx2();
