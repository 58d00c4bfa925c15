// The built-in phrase brume-render plays when it is given no MIDI file.
#pragma once

#include "midi_file.h"

namespace brume_render {

// Eight bars in 4/4 (chords, bass and a melody) at bpm beats per minute, as a format 0 MIDI file
// of 480 ticks per quarter note with one tempo event at its start.
brume_host::MidiFile builtInPhrase(double bpm);

} // namespace brume_render
