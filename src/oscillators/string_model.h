// The StringModel kind's constants and helpers: two plucked strings, each a feedback delay line, one
// per output channel.
//
// The lines live inside the per-voice oscillator (`Oscillator::stringLines`), so nothing is allocated
// while playing. A note start (or a change of kind) excites both lines with a short decaying burst
// whose sign alternates from one excitation to the next; each of the two render forms keeps its own
// process-wide count of the excitations it has made.
#pragma once

#include <cstdint>

class Oscillator;

// Samples per delay line; positions wrap with the mask.
constexpr int stringLineLength = 8192;
constexpr uint32_t stringLineMask = 0x1fff;
// Delays and pick-up positions carry 16 fraction bits.
constexpr int stringFractionBits = 16;

// Part of the oscillator's construction: fills both lines with uniform noise in -0.5..0.5 (16384
// draws from the constructing thread's sequence, line 0 first), puts the write position at 0, the
// delays and pick-ups of lines 0 and 1 at 256 and 257 samples, and the loop states and gains at 0.
// The signs are left to the note start. The first string control step after a note start replaces
// all of it before any sample is heard.
void initStringState(Oscillator& osc);

// The excitations made so far by the adding form (adding true) or the writing form, over all the
// oscillators of the process. A form's next excitation is positive when its count is even. The
// counts are atomic, since every audio thread of the process that renders strings advances them.
uint32_t stringExcitationCount(bool adding);
