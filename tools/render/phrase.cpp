#include "phrase.h"

#include "core/numeric.h"

#include <algorithm>
#include <cstdint>

namespace brume_render {

namespace {

constexpr int kTicksPerQuarter = 480;

struct Note {
    double beat;   // start, in quarter notes from the phrase's start
    double length; // in quarter notes
    int key;       // MIDI note number
};

// D minor: a pad of four- and five-note chords, a bass under it and a melody over it.
// Chords: Dm9 | Bbmaj7 | Gm9 | A7sus4 A7 | Dm9 | Fmaj7/C | Gm7 C7 | A7 Dm(add9)
const Note kChords[] = {
    {0, 4, 50},  {0, 4, 53},  {0, 4, 57},  {0, 4, 60},  {0, 4, 64},  // Dm9
    {4, 4, 46},  {4, 4, 50},  {4, 4, 53},  {4, 4, 57},               // Bbmaj7
    {8, 4, 43},  {8, 4, 46},  {8, 4, 50},  {8, 4, 53},  {8, 4, 57},  // Gm9
    {12, 2, 45}, {12, 2, 50}, {12, 2, 52}, {12, 2, 55},              // A7sus4
    {14, 2, 45}, {14, 2, 49}, {14, 2, 52}, {14, 2, 55},              // A7
    {16, 4, 50}, {16, 4, 53}, {16, 4, 57}, {16, 4, 60}, {16, 4, 64}, // Dm9
    {20, 4, 48}, {20, 4, 53}, {20, 4, 57}, {20, 4, 64},              // Fmaj7/C
    {24, 2, 43}, {24, 2, 46}, {24, 2, 50}, {24, 2, 53},              // Gm7
    {26, 2, 48}, {26, 2, 52}, {26, 2, 55}, {26, 2, 58},              // C7
    {28, 2, 45}, {28, 2, 49}, {28, 2, 52}, {28, 2, 55},              // A7
    {30, 2, 50}, {30, 2, 53}, {30, 2, 57}, {30, 2, 64},              // Dm(add9)
};

const Note kBass[] = {
    {0, 1.5, 38},  {1.5, 0.5, 38},  {2, 2, 45},  {4, 1.5, 34},  {5.5, 0.5, 34},  {6, 2, 41},
    {8, 1.5, 31},  {9.5, 0.5, 31},  {10, 2, 38}, {12, 2, 33},   {14, 1, 33},     {15, 1, 40},
    {16, 1.5, 38}, {17.5, 0.5, 38}, {18, 2, 45}, {20, 1.5, 36}, {21.5, 0.5, 36}, {22, 2, 41},
    {24, 2, 31},   {26, 2, 36},     {28, 2, 33}, {30, 2, 26},
};

const Note kMelody[] = {
    {0, 1, 69},    {1, 0.5, 74},    {1.5, 0.5, 76},  {2, 1.5, 77}, {3.5, 0.5, 76}, // bar 1
    {4, 1, 74},    {5, 0.5, 72},    {5.5, 0.5, 74},  {6, 2, 77},                   // bar 2
    {8, 1.5, 79},  {9.5, 0.5, 77},  {10, 1, 74},     {11, 1, 70},                  // bar 3
    {12, 2, 69},   {14, 1, 73},     {15, 1, 76},                                   // bar 4
    {16, 1.5, 81}, {17.5, 0.5, 79}, {18, 1, 77},     {19, 1, 76},                  // bar 5
    {20, 1, 77},   {21, 0.5, 76},   {21.5, 0.5, 72}, {22, 2, 69},                  // bar 6
    {24, 1, 70},   {25, 1, 74},     {26, 1, 76},     {27, 1, 79},                  // bar 7
    {28, 1, 76},   {29, 1, 73},     {30, 2, 74},                                   // bar 8
};

uint64_t toTick(double beat) {
    return static_cast<uint64_t>(std::max(0, roundHalfUp(beat * kTicksPerQuarter)));
}

template <size_t N>
void addNotes(brume_host::MidiFile& file, const Note (&notes)[N], int channel, int velocity, int track) {
    for (const Note& n : notes) {
        const uint8_t key = static_cast<uint8_t>(n.key);
        // Notes end a little early so that repeated keys are released before they are struck again.
        const uint64_t on = toTick(n.beat);
        const uint64_t off = toTick(n.beat + n.length) - 10;
        file.events.push_back(
            {on, track, static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(velocity)});
        file.events.push_back({off, track, static_cast<uint8_t>(0x80 | channel), key, 64});
    }
}

} // namespace

brume_host::MidiFile builtInPhrase(double bpm) {
    brume_host::MidiFile file;
    file.format = 0;
    file.trackCount = 1;
    file.ticksPerQuarter = kTicksPerQuarter;
    const double micros = 60e6 / (bpm > 0.0 ? bpm : 120.0);
    file.tempos.push_back({0, static_cast<uint32_t>(std::clamp(roundHalfUp(micros), 1, 0xFFFFFF))});
    addNotes(file, kChords, 1, 72, 0);
    addNotes(file, kBass, 2, 90, 0);
    addNotes(file, kMelody, 0, 104, 0);
    // Time order; at one tick the releases go first.
    std::stable_sort(file.events.begin(), file.events.end(),
                     [](const brume_host::MidiFileEvent& a, const brume_host::MidiFileEvent& b) {
                         if (a.tick != b.tick) return a.tick < b.tick;
                         return (a.status & 0xF0) == 0x80 && (b.status & 0xF0) != 0x80;
                     });
    file.lastTick = toTick(32); // the end of the eighth bar
    return file;
}

} // namespace brume_render
