// The list of MIDI controllers that the four learnable controller slots can choose from, and the maps
// from a controller number to its list entry.
//
// The list is "none" followed by every controller number 0..127 that a slot may learn: plain
// controllers by name, the high part of a 14-bit pair by its name followed by "(14b)" (its low part has
// no entry of its own but maps to the pair's entry), numbers without a name as decimal digits. Bank
// select, the data buttons and the channel-mode messages 120..123 are left out.
#pragma once

#include <cstdint>
#include <string>

// Number of entries of the controller list, index 0 ("none") included.
inline constexpr int kMidiControllerListSize = 108;

// Replaces list with the '|'-separated controller list and answers its number of entries (108).
int buildMidiControllerList(std::string& list);

// List index of a controller number (taken modulo 128) as a plain controller or the high part of a
// pair; -1 when the number has no entry of that kind.
int midiControllerHighIndex(unsigned controller);

// List index of the pair whose low part is the controller number (taken modulo 128); -1 otherwise.
int midiControllerLowIndex(unsigned controller);
