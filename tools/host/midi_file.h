// Reader of Standard MIDI Files (format 0 and 1): the channel messages of every track merged in
// time order, plus the tempo map. Malformed or truncated input gives an error, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brume_host {

// One channel message (status 0x80..0xEF) at a tick. data2 is 0 for one-byte messages.
struct MidiFileEvent {
    uint64_t tick = 0;
    int track = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// A tempo meta event: from tick on, one quarter note lasts microsPerQuarter microseconds.
struct TempoChange {
    uint64_t tick = 0;
    uint32_t microsPerQuarter = 500000;
};

struct MidiFile {
    int format = 0;
    int trackCount = 0;
    // Ticks per quarter note when positive; for SMPTE timing the frame rate and ticks per frame.
    int ticksPerQuarter = 480;
    int smpteFramesPerSecond = 0; // 0 for metrical timing; 24, 25, 29 (29.97) or 30 otherwise
    int ticksPerFrame = 0;
    std::vector<MidiFileEvent> events; // in time order; ties keep track order, then file order
    std::vector<TempoChange> tempos;   // in time order
    uint64_t lastTick = 0;             // the latest tick of any event, end-of-track included

    // Seconds from the start to tick. Before the first tempo change the tempo is defaultMicros
    // per quarter note (the file format's default is 120 beats per minute).
    double secondsAt(uint64_t tick, uint32_t defaultMicros = 500000) const;
    // The tempo in beats per minute in force at a tick.
    double bpmAt(uint64_t tick, uint32_t defaultMicros = 500000) const;
};

// Parses a whole file held in memory. On failure answers false with a message in *error.
bool parseMidiFile(const uint8_t* data, size_t size, MidiFile* out, std::string* error);
// Reads and parses the file at path.
bool readMidiFile(const std::string& path, MidiFile* out, std::string* error);

} // namespace brume_host
