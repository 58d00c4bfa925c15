// The host-abuse fuzz target reads its input as a script of host calls: one operation byte, then
// the bytes that operation takes (missing bytes read as 0). Shared with the seed writer so that the
// seeds stay valid scripts.
#pragma once

#include <cstdint>

namespace host_script {

enum Op : uint8_t {
    SetParameter = 0,   // index (int32), value (float bits, so NaN and infinities too)
    Dispatch = 1,       // opcode (uint8), index (int32), value (int32), opt (float bits), text (8 bytes)
    Events = 2,         // count (uint16, up to 600), then per event: type, frame (int32), 3 MIDI bytes
    Render = 3,         // frames (uint16, up to 4096)
    SampleRate = 4,     // rate (float bits)
    BlockSize = 5,      // frames (int32)
    SetChunk = 6,       // preset flag (uint8), length (uint16), then that many bytes of chunk
    ChunkRoundTrip = 7, // getChunk, then setChunk of what it gave
    Suspend = 8,        // resume flag (uint8): effMainsChanged
    OpCount = 9,
};

} // namespace host_script
