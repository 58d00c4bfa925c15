#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "os/random.h"

namespace {

std::vector<int> firstValues(int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(os::rand());
    return values;
}

} // namespace

TEST(OsRand, EveryThreadStartsTheSameSequence) {
    const std::vector<int> expected = {41, 18467, 6334, 26500, 19169};
    std::vector<int> first, second;
    std::thread([&] { first = firstValues(5); }).join();
    os::rand(); // this thread's use does not touch another's
    std::thread([&] { second = firstValues(5); }).join();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

TEST(OsRand, ResetRestartsTheCallingThread) {
    os::resetRand();
    EXPECT_EQ(firstValues(3), (std::vector<int>{41, 18467, 6334}));
    os::rand();
    os::resetRand(1);
    EXPECT_EQ(os::rand(), 41);
    // State 0: 0 * 214013 + 2531011 = 2531011 -> 38; the state wraps at 2^32.
    os::resetRand(0);
    EXPECT_EQ(os::rand(), 38);
    os::resetRand(0xFFFFFFFFu); // -214013 + 2531011 = 2316998 -> 35
    EXPECT_EQ(os::rand(), 35);
}

TEST(OsRand, ValuesStayInRange) {
    os::resetRand(12345);
    int lowest = os::RAND_MAXIMUM, highest = 0;
    for (int i = 0; i < 200000; ++i) {
        const int v = os::rand();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, os::RAND_MAXIMUM);
    os::resetRand();
}

// A taken run answers exactly what as many single draws would, through its jump values, and leaves
// the sequence where they would, for every length (also past the jump table).
TEST(OsRand, TakenRunsDrawTheSameSequence) {
    for (int count : {0, 1, 3, 4, 5, 8, 17, 256, os::RandJumps::count, os::RandJumps::count + 5}) {
        os::resetRand(777);
        const std::vector<int> expected = firstValues(count);
        const int next = os::rand();
        os::resetRand(777);
        const uint32_t start = os::randTake(count);
        for (int j = 1; j <= std::min(count, os::RandJumps::count); ++j)
            ASSERT_EQ(os::randJumpValue(start, j), expected[static_cast<size_t>(j - 1)]) << count << " " << j;
        EXPECT_EQ(os::rand(), next) << count;
    }
    os::resetRand();
}

// A run draws what rand would and hands the sequence back where it ended.
TEST(OsRand, RunContinuesTheSequence) {
    os::resetRand(99);
    const std::vector<int> expected = firstValues(6);
    os::resetRand(99);
    std::vector<int> got = {os::rand()};
    {
        os::RandRun run;
        for (int i = 0; i < 4; ++i) got.push_back(run.next());
    }
    got.push_back(os::rand());
    EXPECT_EQ(got, expected);
    os::resetRand();
}
