// The Standard MIDI File reader on small files built here byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi_file.h"

using brume_host::MidiFile;
using brume_host::parseMidiFile;

namespace {

using Bytes = std::vector<uint8_t>;

// Adds the bytes of more to the end of out in order, so a file is assembled chunk by chunk.
void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Splits v into four bytes, most significant first, as the chunk lengths need; u32(6) gives 00 00
// 00 06.
Bytes u32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// Builds the MThd chunk with its fixed length 6, then format, track count and division as 16-bit
// big-endian values; format and tracks fill only the low byte, with the high byte written as 0.
Bytes header(int format, int tracks, int division) {
    Bytes b = {'M', 'T', 'h', 'd'};
    append(b, u32(6));
    append(b, {0, static_cast<uint8_t>(format), 0, static_cast<uint8_t>(tracks),
               static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)});
    return b;
}

// Wraps a raw stream of delta times and events in an MTrk chunk whose length is the body's size,
// so the length always matches the body.
Bytes track(const Bytes& body) {
    Bytes b = {'M', 'T', 'r', 'k'};
    append(b, u32(static_cast<uint32_t>(body.size())));
    append(b, body);
    return b;
}

// Two tracks at 96 ticks per quarter note: a conductor track with a tempo change from 120 to 60
// beats per minute at tick 192, and a note track written with running status.
Bytes twoTrackFile() {
    // Delta times are variable-length: 0x81 0x40 is 1*128 + 64 = 192 ticks, and 0x83 0x60 is 3*128
    // + 96 = 480.
    Bytes file = header(1, 2, 96);
    append(file, track({
                     0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // tempo 500000 (120 BPM)
                     0x81, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, // +192: tempo 1000000 (60 BPM)
                     0x00, 0xFF, 0x2F, 0x00,                         // end of track
                 }));
    // The track's ticks run 0, 96, 96, 96, 96, then 96 + 192 = 288, and the end comes at 288 + 480
    // = 768.
    append(file, track({
                     0x00, 0x90, 60,   100,        // note on
                     0x60, 64,   90,               // +96, running status: note on 64
                     0x00, 60,   0,                // running status: note on 60 velocity 0
                     0x00, 0xC1, 5,                // program change: one data byte
                     0x00, 0xF0, 0x02, 0x7E, 0xF7, // system exclusive: skipped, cancels running status
                     0x81, 0x40, 0x80, 64,   64,   // +192 (tick 288): note off 64
                     0x83, 0x60, 0xFF, 0x2F, 0x00, // +480: end of track at tick 768
                 }));
    return file;
}

} // namespace

TEST(HostMidiFile, MergesTracksWithRunningStatusAndTempoMap) {
    const Bytes bytes = twoTrackFile();
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parseMidiFile(bytes.data(), bytes.size(), &file, &error)) << error;
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.trackCount, 2);
    EXPECT_EQ(file.ticksPerQuarter, 96);
    // lastTick follows the end-of-track event of the later-ending track, not its last channel
    // event at 288.
    EXPECT_EQ(file.lastTick, 768u);

    struct Expected {
        uint64_t tick;
        uint8_t status, data1, data2;
    } expected[] = {
        {0, 0x90, 60, 100}, {96, 0x90, 64, 90}, {96, 0x90, 60, 0}, {96, 0xC1, 5, 0}, {288, 0x80, 64, 64}};
    ASSERT_EQ(file.events.size(), std::size(expected));
    for (size_t i = 0; i < file.events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file.events[i].tick, expected[i].tick);
        // Every channel event comes from the second track, index 1; the conductor track adds only
        // tempos.
        EXPECT_EQ(file.events[i].track, 1);
        EXPECT_EQ(file.events[i].status, expected[i].status);
        EXPECT_EQ(file.events[i].data1, expected[i].data1);
        EXPECT_EQ(file.events[i].data2, expected[i].data2);
    }

    // Both tempo events are kept, the one at tick 0 and the change at 192.
    ASSERT_EQ(file.tempos.size(), 2u);
    EXPECT_EQ(file.tempos[1].tick, 192u);
    EXPECT_EQ(file.tempos[1].microsPerQuarter, 1000000u);
    // Two beats at 120, then one beat per second.
    EXPECT_DOUBLE_EQ(file.secondsAt(96), 0.5);
    // 192 ticks at 96 per quarter are two quarters of 0.5 s each; then 96 more ticks at 1 s per
    // quarter bring tick 288 to 2.0.
    EXPECT_DOUBLE_EQ(file.secondsAt(192), 1.0);
    EXPECT_DOUBLE_EQ(file.secondsAt(288), 2.0);
    // The new tempo applies from its own tick on: tick 191 still reads 120.
    EXPECT_DOUBLE_EQ(file.bpmAt(191), 120.0);
    EXPECT_DOUBLE_EQ(file.bpmAt(192), 60.0);
}

TEST(HostMidiFile, TracksInterleaveInTimeOrder) {
    Bytes file = header(1, 2, 480);
    // 0x83 0x60 is 480 and 0x81 0x70 is 240, so the second track's events fall at 240 and 240 +
    // 480 = 720, between the first track's.
    append(file, track({0x00, 0x90, 10, 1, 0x83, 0x60, 0x90, 12, 1}));       // ticks 0 and 480
    append(file, track({0x81, 0x70, 0x91, 11, 1, 0x83, 0x60, 0x91, 13, 1})); // ticks 240 and 720
    MidiFile parsed;
    std::string error;
    ASSERT_TRUE(parseMidiFile(file.data(), file.size(), &parsed, &error)) << error;
    ASSERT_EQ(parsed.events.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parsed.events[static_cast<size_t>(i)].data1, 10 + i);
    // No tempo event: the default tempo, or the one the caller gives.
    EXPECT_DOUBLE_EQ(parsed.secondsAt(480), 0.5);
    // At 480 ticks per quarter, tick 480 is one quarter: 0.5 s by default, 1.0 s at a given
    // 1000000 microseconds per quarter.
    EXPECT_DOUBLE_EQ(parsed.secondsAt(480, 1000000), 1.0);
}

TEST(HostMidiFile, SmpteTimingCountsFrames) {
    // The high division byte read as a signed value gives -25 frames per second, which selects
    // SMPTE timing; 25 * 40 = 1000 ticks per second.
    Bytes file = header(0, 1, (0xE7 << 8) | 40); // -25 frames per second, 40 ticks per frame
    // 0x87 0x68 is 7*128 + 104 = 1000, so the note off falls one second in.
    append(file, track({0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 0}));
    MidiFile parsed;
    std::string error;
    ASSERT_TRUE(parseMidiFile(file.data(), file.size(), &parsed, &error)) << error;
    EXPECT_EQ(parsed.smpteFramesPerSecond, 25);
    EXPECT_DOUBLE_EQ(parsed.secondsAt(1000), 1.0);
}

// Every prefix of a valid file, and a table of broken ones, fail cleanly with a message.
TEST(HostMidiFile, MalformedInputGivesErrorsNeverCrashes) {
    const Bytes good = twoTrackFile();
    // Lengths from 0 up to one byte short of the whole file, each cut anywhere inside a chunk or
    // event, must all be refused.
    for (size_t n = 0; n < good.size(); ++n) {
        MidiFile parsed;
        std::string error;
        EXPECT_FALSE(parseMidiFile(good.data(), n, &parsed, &error)) << "prefix of " << n << " bytes";
        EXPECT_FALSE(error.empty());
    }
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"no header", {'R', 'I', 'F', 'F', 0, 0, 0, 0}},
        {"format 2",
         [] {
             Bytes b = header(2, 1, 96);
             append(b, track({0x00, 0xFF, 0x2F, 0x00}));
             return b;
         }()},
        {"zero division",
         [] {
             Bytes b = header(0, 1, 0);
             append(b, track({}));
             return b;
         }()},
        {"no tracks", header(0, 0, 96)},
        {"data byte first",
         [] {
             Bytes b = header(0, 1, 96);
             append(b, track({0x00, 0x40, 0x40}));
             return b;
         }()},
        {"running status after meta",
         [] {
             Bytes b = header(0, 1, 96);
             // The meta event between the notes cancels running status, so the bare 61 that
             // follows has no status to reuse.
             append(b, track({0x00, 0x90, 60, 1, 0x00, 0xFF, 0x01, 0x00, 0x00, 61, 1}));
             return b;
         }()},
        {"five-byte delta",
         [] {
             Bytes b = header(0, 1, 96);
             // Four continuation bytes before the last one exceed the four-byte limit of a
             // variable-length number.
             append(b, track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1}));
             return b;
         }()},
        {"meta longer than track",
         [] {
             Bytes b = header(0, 1, 96);
             // The meta event declares 0x7F bytes, but only one follows in the track.
             append(b, track({0x00, 0xFF, 0x01, 0x7F, 'a'}));
             return b;
         }()},
        {"chunk longer than file",
         [] {
             Bytes b = header(0, 1, 96);
             // A length of 0xFFFFFFFF points far past the one byte that follows.
             append(b, {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0});
             return b;
         }()},
        {"status inside message",
         [] {
             Bytes b = header(0, 1, 96);
             // A second 0x90 appears where the note on's first data byte should be.
             append(b, track({0x00, 0x90, 0x90, 0x40}));
             return b;
         }()},
        {"system common status",
         [] {
             Bytes b = header(0, 1, 96);
             // 0xF2 is a system common status, which the reader refuses inside a track.
             append(b, track({0x00, 0xF2, 0x00, 0x00}));
             return b;
         }()},
        {"zero tempo",
         [] {
             Bytes b = header(0, 1, 96);
             // A tempo of zero microseconds per quarter would make every later time zero.
             append(b, track({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}));
             return b;
         }()},
        {"missing second track",
         [] {
             Bytes b = header(1, 2, 96);
             // The header promises two tracks, but only one chunk follows.
             append(b, track({0x00, 0xFF, 0x2F, 0x00}));
             return b;
         }()},
    };
    for (const Case& c : cases) {
        MidiFile parsed;
        std::string error;
        EXPECT_FALSE(parseMidiFile(c.bytes.data(), c.bytes.size(), &parsed, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    MidiFile parsed;
    // The error message names the path it could not read.
    EXPECT_FALSE(brume_host::readMidiFile("/nonexistent/song.mid", &parsed, &error));
    EXPECT_NE(error.find("/nonexistent/song.mid"), std::string::npos);
}

TEST(HostMidiFile, UnknownChunksAndMissingEndOfTrackAreTolerated) {
    Bytes file = header(0, 1, 96);
    // The unknown chunk's four-byte length of 2 lets the reader skip its two bytes and find the
    // track after it.
    append(file, {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2});          // an unknown chunk before the track
    append(file, track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0})); // no end-of-track event
    MidiFile parsed;
    std::string error;
    ASSERT_TRUE(parseMidiFile(file.data(), file.size(), &parsed, &error)) << error;
    EXPECT_EQ(parsed.events.size(), 2u);
    // Without an end-of-track event, lastTick stays at the last event's tick, 96.
    EXPECT_EQ(parsed.lastTick, 96u);
}
