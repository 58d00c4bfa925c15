/*
 * Parses Standard MIDI Files of format 0 or 1, bare or inside a RIFF RMID wrapper, into a MidiFile
 * of channel events and tempo changes, and converts ticks to seconds and beats per minute.
 * parseMidiFile reads the header and walks the chunks with a bounds-checked Cursor, passing each
 * MTrk body to parseTrack, which appends to the file's shared events and tempos and raises
 * lastTick; it then stable-sorts both lists by tick. readMidiFile loads a path into memory and
 * prefixes any error with that path. secondsAt and bpmAt walk tempos in order, so they expect the
 * tick-sorted list parseMidiFile leaves.
 */
#include "midi_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace brume_host {

namespace {

// A bounds-checked cursor over the file's bytes: every read past the end fails instead of reading.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t remaining() const { return size_ - pos_; }
    size_t position() const { return pos_; }
    bool atEnd() const { return pos_ >= size_; }

    bool byte(uint8_t* out) {
        if (pos_ >= size_) return false;
        *out = data_[pos_++];
        return true;
    }
    bool u16(uint32_t* out) {
        if (remaining() < 2) return false;
        *out = (uint32_t{data_[pos_]} << 8) | data_[pos_ + 1];
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t* out) {
        if (remaining() < 4) return false;
        *out = (uint32_t{data_[pos_]} << 24) | (uint32_t{data_[pos_ + 1]} << 16) |
               (uint32_t{data_[pos_ + 2]} << 8) | data_[pos_ + 3];
        pos_ += 4;
        return true;
    }
    // A variable-length quantity: at most four bytes of seven bits each.
    bool vlq(uint32_t* out, bool* tooLong) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(&b)) return false;
            value = (value << 7) | (b & 0x7Fu);
            if (!(b & 0x80)) {
                *out = value;
                return true;
            }
        }
        *tooLong = true;
        return false;
    }
    bool skip(size_t n) {
        if (remaining() < n) return false;
        pos_ += n;
        return true;
    }
    // Compares without advancing, so the caller still skips the four bytes itself.
    bool tag(const char* fourCC) const {
        return remaining() >= 4 && std::equal(fourCC, fourCC + 4, data_ + pos_);
    }
    const uint8_t* here() const { return data_ + pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Reads one MTrk body into events and tempos.
bool parseTrack(const uint8_t* data, size_t size, int track, MidiFile* file, std::string* error) {
    const std::string where = "track " + std::to_string(track) + ": ";
    Cursor in(data, size);
    // Absolute tick of the current event; 64 bits so that summing many 32-bit deltas cannot wrap.
    uint64_t tick = 0;
    // The last channel status byte, reused when an event starts with a data byte; zero means none,
    // and meta and system exclusive events reset it.
    uint8_t running = 0;
    while (!in.atEnd()) {
        uint32_t delta = 0;
        bool tooLong = false;
        if (!in.vlq(&delta, &tooLong))
            return fail(error,
                        where + (tooLong ? "delta time longer than four bytes" : "truncated delta time"));
        tick += delta;
        file->lastTick = std::max(file->lastTick, tick);
        uint8_t b;
        if (!in.byte(&b)) return fail(error, where + "truncated event");
        uint8_t status = b;
        bool haveFirstData = false;
        // A data byte where a status byte belongs means running status: the byte read is already
        // the message's first data byte.
        if (!(b & 0x80)) {
            if (!running) return fail(error, where + "data byte without a status byte");
            status = running;
            haveFirstData = true;
        }
        if (status == 0xFF) {
            running = 0;
            uint8_t type;
            uint32_t length = 0;
            if (!in.byte(&type) || !in.vlq(&length, &tooLong))
                return fail(error, where + "truncated meta event");
            if (in.remaining() < length) return fail(error, where + "truncated meta event data");
            const uint8_t* body = in.here();
            // Cannot fail, since the length was checked against what remains.
            in.skip(length);
            // Reading stops at end of track, so any bytes after it in the chunk are ignored.
            if (type == 0x2F) break; // end of track
            if (type == 0x51) {
                if (length != 3) return fail(error, where + "tempo event of bad length");
                // Three big-endian bytes of microseconds per quarter note: 0x07 0xA1 0x20 is
                // 500000, which bpmAt reports as 120.
                const uint32_t micros = (uint32_t{body[0]} << 16) | (uint32_t{body[1]} << 8) | body[2];
                if (micros == 0) return fail(error, where + "tempo of zero microseconds per quarter note");
                file->tempos.push_back(TempoChange{tick, micros});
            }
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            uint32_t length = 0;
            if (!in.vlq(&length, &tooLong) || !in.skip(length))
                return fail(error, where + "truncated system exclusive");
        } else if (status >= 0xF0) {
            return fail(error, where + "unexpected status byte in a file");
        } else {
            running = status;
            const int kind = status & 0xF0;
            // Program change and channel pressure carry one data byte, every other channel message
            // two; bytes[1] stays 0 for the one-byte kinds.
            const int count = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            uint8_t bytes[2] = {0, 0};
            for (int i = 0; i < count; ++i) {
                if (i == 0 && haveFirstData)
                    bytes[0] = b;
                else if (!in.byte(&bytes[i]))
                    return fail(error, where + "truncated channel message");
                if (bytes[i] & 0x80) return fail(error, where + "status byte inside a channel message");
            }
            // The track index is kept so that events of different tracks at one tick stay in track
            // order after the merge.
            file->events.push_back(MidiFileEvent{tick, track, status, bytes[0], bytes[1]});
        }
    }
    return true;
}

} // namespace

bool parseMidiFile(const uint8_t* data, size_t size, MidiFile* out, std::string* error) {
    MidiFile file;
    Cursor in(data, size);
    // A RIFF "RMID" wrapper holds the file in its "data" chunk.
    if (in.tag("RIFF") && size >= 20 && std::equal(data + 8, data + 12, "RMID")) in.skip(20);
    if (!in.tag("MThd")) return fail(error, "not a MIDI file (no MThd header)");
    in.skip(4);
    uint32_t headerLength = 0, format = 0, tracks = 0, division = 0;
    if (!in.u32(&headerLength) || headerLength < 6 || !in.u16(&format) || !in.u16(&tracks) ||
        !in.u16(&division) || !in.skip(headerLength - 6))
        return fail(error, "truncated MIDI file header");
    if (format > 1) return fail(error, "MIDI file format " + std::to_string(format) + " is not supported");
    if (tracks == 0) return fail(error, "MIDI file without tracks");
    file.format = static_cast<int>(format);
    file.trackCount = static_cast<int>(tracks);
    // With the top bit set the high byte is minus the frame rate in two's complement and the low
    // byte the ticks per frame: 0xE7 reads as -25, giving 25 frames per second.
    if (division & 0x8000) {
        const int fps = -static_cast<int>(static_cast<int8_t>(division >> 8));
        const int tpf = static_cast<int>(division & 0xFF);
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || tpf == 0)
            return fail(error, "bad SMPTE time division");
        file.smpteFramesPerSecond = fps;
        file.ticksPerFrame = tpf;
        file.ticksPerQuarter = 0;
    } else {
        if (division == 0) return fail(error, "time division of zero ticks per quarter note");
        file.ticksPerQuarter = static_cast<int>(division);
    }

    int found = 0;
    while (found < file.trackCount) {
        uint32_t length = 0;
        // Fewer than eight bytes cannot hold a chunk's tag and length, so tracks the header
        // promised are missing.
        if (in.remaining() < 8) {
            return fail(error, "truncated MIDI file: " + std::to_string(found) + " of " +
                                   std::to_string(file.trackCount) + " tracks present");
        }
        const bool isTrack = in.tag("MTrk");
        in.skip(4);
        // Cannot fail after the eight-byte check above.
        in.u32(&length);
        if (in.remaining() < length) return fail(error, "truncated MIDI file: chunk longer than the file");
        const uint8_t* body = in.here();
        in.skip(length);
        // Such chunks do not count toward the tracks the header announced.
        if (!isTrack) continue; // chunks of unknown kinds are skipped
        if (!parseTrack(body, length, found, &file, error)) return false;
        ++found;
    }
    // Every track was read in order, so a stable sort merges them with ties in track order.
    std::stable_sort(file.events.begin(), file.events.end(),
                     [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.tick < b.tick; });
    std::stable_sort(file.tempos.begin(), file.tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    *out = std::move(file);
    return true;
}

bool readMidiFile(const std::string& path, MidiFile* out, std::string* error) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return fail(error, "cannot open MIDI file '" + path + "'");
    // The extra parentheses keep this from parsing as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) return fail(error, "cannot read MIDI file '" + path + "'");
    std::string why;
    // The parser's message goes into a local string first so that the path can be prefixed, even
    // when error is null.
    if (!parseMidiFile(bytes.data(), bytes.size(), out, &why)) return fail(error, path + ": " + why);
    return true;
}

double MidiFile::secondsAt(uint64_t tick, uint32_t defaultMicros) const {
    if (smpteFramesPerSecond > 0) {
        // A rate of 29 stands for the 30000/1001 (about 29.97) frames per second rate.
        const double fps = smpteFramesPerSecond == 29 ? 30000.0 / 1001.0 : smpteFramesPerSecond;
        return static_cast<double>(tick) / (fps * ticksPerFrame);
    }
    // A zero ticksPerQuarter falls back to 480 so that the divisions below never divide by zero.
    const double tpq = ticksPerQuarter > 0 ? ticksPerQuarter : 480;
    double seconds = 0.0;
    uint64_t from = 0;
    uint32_t micros = defaultMicros > 0 ? defaultMicros : 500000;
    for (const TempoChange& change : tempos) {
        // Each tempo span before tick adds its ticks at the tempo then in force. With 480 ticks
        // per quarter, a change to 250000 at tick 960 and tick 1440: 960 ticks at 500000 give 1.0
        // s, the last 480 at 250000 give 0.25 s, 1.25 s in all.
        if (change.tick >= tick) break;
        seconds += static_cast<double>(change.tick - from) * micros / (tpq * 1e6);
        from = change.tick;
        micros = change.microsPerQuarter;
    }
    return seconds + static_cast<double>(tick - from) * micros / (tpq * 1e6);
}

double MidiFile::bpmAt(uint64_t tick, uint32_t defaultMicros) const {
    uint32_t micros = defaultMicros > 0 ? defaultMicros : 500000;
    for (const TempoChange& change : tempos) {
        // Unlike secondsAt, a change exactly at tick already counts, so the tempo reported is the
        // one starting there.
        if (change.tick > tick) break;
        micros = change.microsPerQuarter;
    }
    return 60e6 / micros;
}

} // namespace brume_host
