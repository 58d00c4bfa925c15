// The StringModel kind's constants and helpers: two plucked strings, each a feedback delay line, one
// per output channel.
//
// The lines belong to the per-voice oscillator (`Oscillator::stringLines`) but are allocated only once
// the oscillator's block selects the StringModel kind, by the thread that sets parameters (never the
// audio thread): an instance that plays no string keeps no lines. Until its lines exist a string
// oscillator renders silence and keeps its state, so its excitation comes with its first audible step. A note
// start (or a change of kind) excites both lines with a short decaying burst whose sign alternates from one
// excitation to the next; each of the two render forms keeps its own process-wide count of the excitations it
// has made.
#pragma once

#include <atomic>
#include <cstdint>

class Oscillator;

// Samples per delay line; positions wrap with the mask.
constexpr int stringLineLength = 8192;
constexpr uint32_t stringLineMask = 0x1fff;
// Delays and pick-up positions carry 16 fraction bits.
constexpr int stringFractionBits = 16;

// The two delay lines of one oscillator, line 0 then line 1, stringLineLength floats each; null until
// allocated. Copying an oscillator copies its lines.
class StringLineStorage {
public:
    StringLineStorage() = default;
    ~StringLineStorage();
    StringLineStorage(const StringLineStorage& other);
    StringLineStorage& operator=(const StringLineStorage& other);

    // The lines, or null while none are allocated. Audio thread (acquire: a pointer seen is filled).
    float* get() const { return lines.load(std::memory_order_acquire); }
    // Allocates zeroed lines when there are none. Not on the audio thread. Answers whether lines exist.
    bool allocate();

private:
    std::atomic<float*> lines{nullptr};
};

// Part of the oscillator's construction: puts the write position at 0, the delays and pick-ups of
// lines 0 and 1 at 256 and 257 samples, and the loop states and gains at 0; the signs are left to the
// note start. It advances the constructing thread's random sequence by 16384 draws, the noise the lines
// were once filled with (never heard: the first string control step after a note start clears the
// lines), so every later draw of that thread stays where it was.
constexpr int stringConstructionDraws = 2 * stringLineLength;
void initStringState(Oscillator& osc);

// The excitations made so far by the adding form (adding true) or the writing form, over all the
// oscillators of the process. A form's next excitation is positive when its count is even. The
// counts are atomic, since every audio thread of the process that renders strings advances them.
uint32_t stringExcitationCount(bool adding);
