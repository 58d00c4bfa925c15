/*
 * Builds, from one table of MIDI controller numbers, both the '|'-separated text of the controller
 * list and compile-time maps from a controller number to its index in that list. buildMaps and
 * buildMidiControllerList walk the numbers 0..127 in the same order and give an entry to the same
 * numbers (unlisted, plain and high parts), so an index from the maps names the matching word of
 * the text. A low part takes the index of its partner's entry instead of one of its own, and the
 * static_asserts tie the entry count to kMidiControllerListSize.
 */
#include "engine/modulators/controller_list.h"

#include <array>

namespace {

// Plain and HighPart numbers get a list entry, LowPart numbers share their partner's entry and
// Excluded numbers get none; a number absent from the table is treated like Plain, named by its
// digits.
enum class ControllerKind : uint8_t { Plain, HighPart, LowPart, Excluded };

struct ControllerEntry {
    uint8_t number;
    ControllerKind kind;
    uint8_t partner; // the other half of a 14-bit pair; unused for plain and excluded controllers
    const char* name;
};

using K = ControllerKind;

// Every controller number with a meaning of its own, in ascending order. Numbers missing here are
// listed by their decimal digits.
constexpr ControllerEntry kControllers[] = {
    {0, K::Excluded, 0, "Bank Select"},
    {1, K::HighPart, 33, "Modulation Wheel"},
    {2, K::HighPart, 34, "Breath controller"},
    {4, K::HighPart, 36, "Foot Pedal"},
    {5, K::HighPart, 37, "Portamento Time"},
    {6, K::HighPart, 38, "Data Entry"},
    {7, K::HighPart, 39, "Volume"},
    {8, K::HighPart, 40, "Balance"},
    {10, K::HighPart, 42, "Pan position"},
    {11, K::HighPart, 43, "Expression"},
    {12, K::HighPart, 44, "Effect Control 1"},
    {13, K::HighPart, 45, "Effect Control 2"},
    {32, K::Excluded, 0, "Bank Select"},
    {33, K::LowPart, 1, nullptr},
    {34, K::LowPart, 2, nullptr},
    {36, K::LowPart, 4, nullptr},
    {37, K::LowPart, 5, nullptr},
    {38, K::LowPart, 6, nullptr},
    {39, K::LowPart, 7, nullptr},
    {40, K::LowPart, 8, nullptr},
    {42, K::LowPart, 10, nullptr},
    {43, K::LowPart, 11, nullptr},
    {44, K::LowPart, 12, nullptr},
    {45, K::LowPart, 13, nullptr},
    {64, K::Plain, 0, "Hold Pedal"},
    {65, K::Plain, 0, "Portamento"},
    {66, K::Plain, 0, "Sustenuto Pedal"},
    {67, K::Plain, 0, "Soft Pedal"},
    {68, K::Plain, 0, "Legato Pedal"},
    {69, K::Plain, 0, "Hold 2 Pedal"},
    {70, K::Plain, 0, "Sound Variation"},
    {71, K::Plain, 0, "Resonance"},
    {72, K::Plain, 0, "Sound Release Time"},
    {73, K::Plain, 0, "Sound Attack Time"},
    {74, K::Plain, 0, "Frequency Cutoff"},
    {80, K::Plain, 0, "General Purpose Button 1"},
    {81, K::Plain, 0, "General Purpose Button 2"},
    {82, K::Plain, 0, "General Purpose Button 3"},
    {83, K::Plain, 0, "General Purpose Button 4"},
    {91, K::Plain, 0, "Reverb Level"},
    {92, K::Plain, 0, "Tremolo Level"},
    {93, K::Plain, 0, "Chorus Level"},
    {94, K::Plain, 0, "Celeste Level or Detune"},
    {95, K::Plain, 0, "Phaser Level"},
    {96, K::Excluded, 0, "Data Button increment"},
    {97, K::Excluded, 0, "Data Button decrement"},
    {98, K::LowPart, 99, nullptr},
    {99, K::HighPart, 98, "Non-registered Parameter"},
    {100, K::LowPart, 101, nullptr},
    {101, K::HighPart, 100, "Registered Parameter"},
    {120, K::Excluded, 0, "All Sound Off"},
    {121, K::Excluded, 0, "All Controllers Off"},
    {122, K::Excluded, 0, "Local Keyboard"},
    {123, K::Excluded, 0, "All Notes Off"},
    {124, K::Plain, 0, "Omni Mode Off"},
    {125, K::Plain, 0, "Omni Mode On"},
    {126, K::Plain, 0, "Mono Operation"},
    {127, K::Plain, 0, "Poly Operation"},
};

// Linear scan of the whole table; for a number listed twice the first entry wins, and an unlisted
// number gives nullptr. Being constexpr, it also runs inside buildMaps at compile time.
constexpr const ControllerEntry* findEntry(unsigned number) {
    for (const ControllerEntry& e : kControllers)
        if (e.number == number) return &e;
    return nullptr;
}

// For each controller number, -1 marks no entry of that kind; count ends one past the last index
// handed out.
struct ControllerMaps {
    std::array<int8_t, 128> high{};
    std::array<int8_t, 128> low{};
    int count = 0;
};

// Walks the controller numbers in the order of the list text; both maps are fixed at compile time.
constexpr ControllerMaps buildMaps() {
    ControllerMaps maps;
    for (int i = 0; i < 128; ++i) maps.high[i] = maps.low[i] = -1;
    // Index 0 belongs to "none"; number 0 is excluded, so number 1 gets index 1.
    int index = 1;
    for (unsigned number = 0; number < 128; ++number) {
        const ControllerEntry* e = findEntry(number);
        // This condition must match the one under which buildMidiControllerList appends a word, or
        // the indices drift from the text.
        if (e == nullptr || e->kind == K::Plain || e->kind == K::HighPart)
            maps.high[number] = static_cast<int8_t>(index++);
    }
    // A second pass is needed because a low part can come before its partner, as 98 before 99,
    // whose index is only known once the first pass is done.
    for (unsigned number = 0; number < 128; ++number) {
        const ControllerEntry* e = findEntry(number);
        if (e != nullptr && e->kind == K::LowPart) maps.low[number] = maps.high[e->partner];
    }
    maps.count = index;
    return maps;
}

constexpr ControllerMaps kMaps = buildMaps();
static_assert(kMaps.count == kMidiControllerListSize, "the controller list has 108 entries");
static_assert(kMaps.high[1] == 1 && kMaps.low[33] == 1 && kMaps.high[127] == 107);

} // namespace

int buildMidiControllerList(std::string& list) {
    list = "none";
    // Starts at 1 for "none"; with 107 words appended it returns 108.
    int count = 1;
    for (unsigned number = 0; number < 128; ++number) {
        const ControllerEntry* e = findEntry(number);
        if (e == nullptr) {
            list += '|';
            list += std::to_string(number);
        } else if (e->kind == K::Plain) {
            list += '|';
            list += e->name;
        } else if (e->kind == K::HighPart) {
            list += '|';
            list += e->name;
            list += "(14b)";
        } else {
            continue;
        }
        ++count;
    }
    return count;
}

int midiControllerHighIndex(unsigned controller) {
    // The mask keeps the lookup inside the 128-entry array: controller 200 reads entry 72.
    return kMaps.high[controller & 0x7F];
}

int midiControllerLowIndex(unsigned controller) {
    return kMaps.low[controller & 0x7F];
}
