#include <gtest/gtest.h>

#include <cstring>

#include "core/crc32.h"

TEST(Crc32NoCase, KnownVectors) {
    EXPECT_EQ(crc32NoCase("abc"), 0xCA6598D0u);
    EXPECT_EQ(crc32NoCase("ABC"), 0xCA6598D0u);
    EXPECT_EQ(crc32NoCase("aBc"), 0xCA6598D0u);
    EXPECT_EQ(crc32NoCase("123456789"), 0x2DFD2D88u);
    EXPECT_EQ(crc32NoCase(""), 0u);
    EXPECT_EQ(crc32NoCase(nullptr), 0u);
}

TEST(Crc32NoCase, FoldsOnlyAsciiCapitals) {
    // '[' (0x5B) and '{' (0x7B) differ by the case bit but are not letters.
    EXPECT_NE(crc32NoCase("["), crc32NoCase("{"));
    EXPECT_NE(crc32NoCase("@"), crc32NoCase("`"));
    // Latin-1 capitals are not folded.
    EXPECT_NE(crc32NoCase("\xC9"), crc32NoCase("\xE9"));
    EXPECT_EQ(crc32NoCase("MasterV"), crc32NoCase("masterv"));
    EXPECT_EQ(crc32NoCase("Z"), crc32NoCase("z"));
}

TEST(Crc32NoCase, RangeMatchesTextAndHandlesEmptyOrReversed) {
    const char* text = "Pads\\Warm Pad.sfz";
    EXPECT_EQ(crc32NoCaseRange(text, text + std::strlen(text)), crc32NoCase(text));
    const char* tail = std::strrchr(text, '\\') + 1;
    EXPECT_EQ(crc32NoCaseRange(tail, text + std::strlen(text)), crc32NoCase("warm pad.SFZ"));
    EXPECT_EQ(crc32NoCaseRange(text, text), 0u);
    EXPECT_EQ(crc32NoCaseRange(text + 3, text), 0u);
    EXPECT_EQ(crc32NoCaseRange(nullptr, nullptr), 0u);
    // A range hashes embedded NUL bytes like any other byte.
    const char withNul[] = {'a', '\0', 'b'};
    EXPECT_NE(crc32NoCaseRange(withNul, withNul + 3), crc32NoCase("a"));
}
