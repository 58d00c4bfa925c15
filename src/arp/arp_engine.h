// What the arpeggiator needs of the engine that owns it: the three note functions its scripts call
// and a view of the held-note list. The engine implements this, so the arpeggiator never depends on
// the engine's own headers.
#pragma once

#include <cstdint>

// The note a script value names, for "on", "off" and "retune" alike: the value truncated to an integer,
// its low 8 bits as a signed byte (so 255 becomes -1 and 300 becomes 44). Only notes 0..127 start a
// voice (a negative byte starts nothing); a retune names its voice by the byte of any value, and "off"
// with the same value finds it.
int8_t arpNoteByte(float value);

class ArpEngine {
public:
    virtual ~ArpEngine() = default;

    // Starts a voice on note as a polyphonic note on does, whatever the play mode; a negative note starts
    // nothing.
    virtual void arpStartNote(int8_t note, float velocity) = 0;
    // Releases every voice playing note (parked instead while the sustain pedal is down).
    virtual void arpReleaseNote(int8_t note) = 0;
    // The first voice playing note glides to newNote without a new attack; its note becomes
    // arpNoteByte(newNote), so that "off" with the same value finds it.
    virtual void arpRetuneNote(int8_t note, float newNote, float velocity) = 0;
    // The held-note list, ascending in the arpeggiator mode: answers the entries and sets count to the
    // number of valid ones. The count is as the engine keeps it; readers clamp it to the list's size.
    virtual const int8_t* arpHeldNotes(int32_t& count) const = 0;
};
