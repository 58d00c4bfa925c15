// The learnable-controller list and its controller maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/modulators/controller_list.h"

namespace {

// Splits on '|' and keeps empty pieces. For "a||b", bar 1 gives "a", bar 2 gives "", and then npos
// gives "b". A string with no bar comes back as one piece.
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type bar = list.find('|', start);
        // When no bar is left, bar is npos and the length wraps to a huge value, so substr takes
        // the rest of the string. The last piece is therefore pushed before the function returns.
        parts.push_back(list.substr(start, bar - start));
        if (bar == std::string::npos) return parts;
        start = bar + 1;
    }
}

} // namespace

TEST(ControllerList, HasTheEntriesOfEveryGroupAtTheirIndices) {
    // Starting from non-empty text checks that the builder replaces it. Appended output would make
    // entry 0 "left overnone" and fail at index 0.
    std::string list = "left over";
    ASSERT_EQ(buildMidiControllerList(list), kMidiControllerListSize);
    const std::vector<std::string> entries = splitList(list);
    // This is asserted, not expected, so the loop below never indexes past the end of entries.
    ASSERT_EQ(entries.size(), 108u);

    // After "31" the numbers jump to 35, 41 and 46. Controller 32 is excluded, and 33–34, 36–40
    // and 42–45 are low parts that share their pair's entry.
    const struct {
        int index;
        const char* text;
    } cases[] = {
        {0, "none"},
        {1, "Modulation Wheel(14b)"},
        {2, "Breath controller(14b)"},
        {3, "3"},
        {4, "Foot Pedal(14b)"},
        {8, "Balance(14b)"},
        {9, "9"},
        {10, "Pan position(14b)"},
        {13, "Effect Control 2(14b)"},
        {14, "14"},
        {31, "31"},
        {32, "35"},
        {33, "41"},
        {34, "46"},
        {51, "63"},
        {52, "Hold Pedal"},
        {54, "Sustenuto Pedal"},
        {62, "Frequency Cutoff"},
        {63, "75"},
        {67, "79"},
        {68, "General Purpose Button 1"},
        {71, "General Purpose Button 4"},
        {72, "84"},
        {78, "90"},
        {79, "Reverb Level"},
        {82, "Celeste Level or Detune"},
        {83, "Phaser Level"},
        {84, "Non-registered Parameter(14b)"},
        {85, "Registered Parameter(14b)"},
        {86, "102"},
        {103, "119"},
        {104, "Omni Mode Off"},
        {107, "Poly Operation"},
    };
    for (const auto& c : cases) EXPECT_EQ(entries[c.index], c.text) << "entry " << c.index;
}

// The option text of the learn slots is hashed into programs: every byte counts.
TEST(ControllerList, WholeTextIsExact) {
    std::string list;
    // Only the built text matters here, so the returned size is ignored.
    buildMidiControllerList(list);
    const char* expected =
        "none|Modulation Wheel(14b)|Breath controller(14b)|3|Foot Pedal(14b)|Portamento Time(14b)"
        "|Data Entry(14b)|Volume(14b)|Balance(14b)|9|Pan position(14b)|Expression(14b)"
        "|Effect Control 1(14b)|Effect Control 2(14b)|14|15|16|17|18|19|20|21|22|23|24|25|26|27"
        "|28|29|30|31|35|41|46|47|48|49|50|51|52|53|54|55|56|57|58|59|60|61|62|63|Hold Pedal"
        "|Portamento|Sustenuto Pedal|Soft Pedal|Legato Pedal|Hold 2 Pedal|Sound Variation"
        "|Resonance|Sound Release Time|Sound Attack Time|Frequency Cutoff|75|76|77|78|79"
        "|General Purpose Button 1|General Purpose Button 2|General Purpose Button 3"
        "|General Purpose Button 4|84|85|86|87|88|89|90|Reverb Level|Tremolo Level|Chorus Level"
        "|Celeste Level or Detune|Phaser Level|Non-registered Parameter(14b)"
        "|Registered Parameter(14b)|102|103|104|105|106|107|108|109|110|111|112|113|114|115|116"
        "|117|118|119|Omni Mode Off|Omni Mode On|Mono Operation|Poly Operation";
    EXPECT_EQ(list, expected);
}

TEST(ControllerList, MapsAreConsistentWithTheList) {
    // Every entry 1..107 is reached by exactly one controller through the high map.
    std::vector<int> hits(kMidiControllerListSize, 0);
    // Each of the 128 controller numbers may map to a high entry, a low entry or neither, but
    // never both.
    for (unsigned cc = 0; cc < 128; ++cc) {
        const int high = midiControllerHighIndex(cc);
        const int low = midiControllerLowIndex(cc);
        EXPECT_TRUE(high == -1 || low == -1) << "controller " << cc << " is both a high and a low part";
        if (high != -1) {
            // The bounds are asserted before hits is indexed, so a bad index stops the test
            // instead of writing outside the vector.
            ASSERT_GE(high, 1);
            ASSERT_LT(high, kMidiControllerListSize);
            ++hits[high];
        }
    }
    // Entry 0 is "none" and no controller reaches it. Each later entry must be hit exactly once,
    // which makes the high map one-to-one onto entries 1 and up.
    EXPECT_EQ(hits[0], 0);
    for (int i = 1; i < kMidiControllerListSize; ++i) EXPECT_EQ(hits[i], 1) << "entry " << i;

    // Excluded controllers are in neither map.
    for (unsigned cc : {0u, 32u, 96u, 97u, 120u, 121u, 122u, 123u}) {
        EXPECT_EQ(midiControllerHighIndex(cc), -1) << cc;
        EXPECT_EQ(midiControllerLowIndex(cc), -1) << cc;
    }
}

// A low controller maps to the same entry as its high partner. For example, 98 and 99 both give
// 84, "Non-registered Parameter(14b)".
TEST(ControllerList, LowPartsMapToTheirPairsEntry) {
    const struct {
        unsigned low, high;
        int index;
    } pairs[] = {{33, 1, 1},   {34, 2, 2},   {36, 4, 4},    {37, 5, 5},   {38, 6, 6},
                 {39, 7, 7},   {40, 8, 8},   {42, 10, 10},  {43, 11, 11}, {44, 12, 12},
                 {45, 13, 13}, {98, 99, 84}, {100, 101, 85}};
    for (const auto& p : pairs) {
        EXPECT_EQ(midiControllerHighIndex(p.high), p.index) << p.high;
        EXPECT_EQ(midiControllerLowIndex(p.low), p.index) << p.low;
        // The two maps never cross: a low number is absent from the high map and a high number
        // from the low map.
        EXPECT_EQ(midiControllerHighIndex(p.low), -1) << p.low;
        EXPECT_EQ(midiControllerLowIndex(p.high), -1) << p.high;
    }
    // Plain and unnamed controllers have no low part; numbers are taken modulo 128.
    EXPECT_EQ(midiControllerHighIndex(64), 52);
    EXPECT_EQ(midiControllerLowIndex(64), -1);
    // 127 is the last controller and lands on the last entry, "Poly Operation".
    EXPECT_EQ(midiControllerHighIndex(127), 107);
    // 129 reduces modulo 128 to 1, so it maps like the modulation wheel.
    EXPECT_EQ(midiControllerHighIndex(128 + 1), 1);
    // 0xFFFFFFFF is 2^32 − 1, which is 127 modulo 128, so even the largest unsigned value resolves
    // like controller 127.
    EXPECT_EQ(midiControllerLowIndex(0xFFFFFFFFu), midiControllerLowIndex(127));
}
