/*
 * Tests the lexicographic mapping between an index and an ordering of 0..count-1, in both
 * directions, together with a factorial that saturates at INT32_MAX. Counts up to 12 are accepted,
 * and 12! still fits an int32. A count of 13 or a malformed ordering falls back to the identity or
 * to index 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/permutation.h"

namespace {

// The 0xEE fill exposes any entry left unwritten. Elements print as '0' plus their value, so 10
// and 11 appear as ':' and ';'.
std::string permutationText(unsigned count, int index) {
    uint8_t out[16];
    std::fill(std::begin(out), std::end(out), 0xEE);
    permutationFromIndex(out, count, index);
    std::string text;
    for (unsigned i = 0; i < count; ++i) text += static_cast<char>('0' + out[i]);
    return text;
}

} // namespace

TEST(Permutation, Factorial) {
    EXPECT_EQ(factorial(0), 1);
    EXPECT_EQ(factorial(1), 1);
    EXPECT_EQ(factorial(3), 6);
    EXPECT_EQ(factorial(7), 5040);
    EXPECT_EQ(factorial(12), 479001600);
    // 13! is 6227020800, beyond int32, so the result pins at INT32_MAX.
    EXPECT_EQ(factorial(13), INT32_MAX); // does not fit: saturates
}

TEST(Permutation, CountThreeInLexicographicOrderAndBack) {
    const char* expected[6] = {"012", "021", "102", "120", "201", "210"};
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(permutationText(3, index), expected[index]) << index;
        uint8_t perm[3];
        for (int i = 0; i < 3; ++i) perm[i] = static_cast<uint8_t>(expected[index][i] - '0');
        EXPECT_EQ(indexFromPermutation(perm, 3), static_cast<unsigned>(index));
    }
}

TEST(Permutation, SevenEffectsRoundTripEveryIndex) {
    EXPECT_EQ(permutationText(7, 0), "0123456");
    EXPECT_EQ(permutationText(7, 5039), "6543210");
    for (int index = 0; index < 5040; ++index) {
        uint8_t out[7];
        permutationFromIndex(out, 7, index);
        uint8_t sorted[7];
        std::copy(out, out + 7, sorted);
        // Sorting each result and comparing it with 0..6 shows that every element appears exactly
        // once.
        std::sort(sorted, sorted + 7);
        for (int i = 0; i < 7; ++i) ASSERT_EQ(sorted[i], i) << index;
        ASSERT_EQ(indexFromPermutation(out, 7), static_cast<unsigned>(index));
    }
}

TEST(Permutation, LargestCountRoundTrips) {
    // 12! - 1 = 479001599 is the last index, and it gives the full reverse.
    const int last = factorial(12) - 1;
    EXPECT_EQ(permutationText(12, last), std::string(";:9876543210"));
    for (int index : {1, 123456789, last}) {
        uint8_t out[12];
        permutationFromIndex(out, 12, index);
        EXPECT_EQ(indexFromPermutation(out, 12), static_cast<unsigned>(index));
    }
}

TEST(Permutation, IndexIsClampedAndBadCountsGiveIdentity) {
    // Negative indices clamp to 0, and indices past count! - 1 clamp to the last order.
    EXPECT_EQ(permutationText(3, -1), "012");
    EXPECT_EQ(permutationText(3, INT32_MIN), "012");
    EXPECT_EQ(permutationText(3, 6), "210");
    EXPECT_EQ(permutationText(7, INT32_MAX), "6543210");
    EXPECT_EQ(permutationText(1, 5), "0");
    EXPECT_EQ(permutationText(0, 5), "");
    // 13 is refused: the identity, without touching anything past out[12].
    uint8_t out[14];
    std::fill(std::begin(out), std::end(out), 0xEE);
    permutationFromIndex(out, 13, 1000);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(out[i], i);
    EXPECT_EQ(out[13], 0xEE);
    permutationFromIndex(nullptr, 3, 2); // ignored
}

TEST(Permutation, MalformedInputHasNoIndex) {
    const uint8_t outOfRange[3] = {0, 7, 1};
    const uint8_t repeated[3] = {2, 2, 0};
    const uint8_t large[4] = {255, 254, 253, 252};
    // An element out of range, a repeat, a null pointer and the refused count of 13 all answer 0,
    // the same index the identity has.
    EXPECT_EQ(indexFromPermutation(outOfRange, 3), 0u);
    EXPECT_EQ(indexFromPermutation(repeated, 3), 0u);
    EXPECT_EQ(indexFromPermutation(large, 4), 0u);
    EXPECT_EQ(indexFromPermutation(nullptr, 3), 0u);
    const uint8_t single[1] = {0};
    EXPECT_EQ(indexFromPermutation(single, 1), 0u);
    uint8_t thirteen[13];
    for (int i = 0; i < 13; ++i) thirteen[i] = static_cast<uint8_t>(12 - i);
    EXPECT_EQ(indexFromPermutation(thirteen, 13), 0u); // refused count
}
