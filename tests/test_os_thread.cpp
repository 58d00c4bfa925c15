#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "os/thread.h"

namespace {

class Counter : public os::Spawnable {
public:
    void run() override { ++runs; }
    std::atomic<int> runs{0};
};

// A loader-style body: idles in naps until asked to quit.
class Idler : public os::Spawnable {
public:
    explicit Idler(int napMs) : napMs(napMs) {}
    void run() override {
        while (!quit.waitFor(napMs)) ++naps;
    }
    const int napMs;
    os::Signal quit;
    std::atomic<int> naps{0};
};

} // namespace

TEST(OsThread, RunsASpawnableOrAFunctionOnce) {
    Counter counter;
    os::Thread thread;
    EXPECT_FALSE(thread.joinable());
    ASSERT_TRUE(thread.start(&counter));
    EXPECT_TRUE(thread.joinable());
    EXPECT_FALSE(thread.start(&counter)); // one thread at a time
    thread.join();
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(counter.runs.load(), 1);
    thread.join(); // harmless

    std::atomic<int> calls{0};
    ASSERT_TRUE(thread.start([&] { ++calls; }));
    thread.join();
    EXPECT_EQ(calls.load(), 1);

    EXPECT_FALSE(thread.start(static_cast<os::Spawnable*>(nullptr)));
    EXPECT_FALSE(thread.start(std::function<void()>()));
    EXPECT_FALSE(thread.joinable());
}

TEST(OsThread, DestructorWaitsForTheBody) {
    std::atomic<bool> finished{false};
    {
        os::Thread thread;
        thread.start([&] {
            os::sleepMs(20);
            finished = true;
        });
    }
    EXPECT_TRUE(finished.load());
}

TEST(OsSignal, QuitCutsTheIdleSleepShort) {
    using Clock = std::chrono::steady_clock;
    {
        // Short naps: the body wakes, finds no quit and naps again, until the request comes.
        Idler idler(5);
        os::Thread thread;
        ASSERT_TRUE(thread.start(&idler));
        // A loaded machine (or wine) may start the thread late: wait for its naps, not a fixed time.
        for (int i = 0; i < 500 && idler.naps.load() < 2; ++i) os::sleepMs(10);
        idler.quit.raise();
        thread.join();
        EXPECT_GE(idler.naps.load(), 2);
    }
    {
        // One long nap: the quit request ends it at once instead of after 20 s.
        Idler idler(20000);
        os::Thread thread;
        ASSERT_TRUE(thread.start(&idler));
        os::sleepMs(20);
        const Clock::time_point asked = Clock::now();
        idler.quit.raise();
        thread.join();
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10));
        EXPECT_EQ(idler.naps.load(), 0);
    }
}

TEST(OsSignal, StaysRaisedUntilCleared) {
    os::Signal signal;
    EXPECT_FALSE(signal.isRaised());
    EXPECT_FALSE(signal.waitFor(0));
    EXPECT_FALSE(signal.waitFor(5)); // times out
    signal.raise();
    EXPECT_TRUE(signal.isRaised());
    EXPECT_TRUE(signal.waitFor(0));
    EXPECT_TRUE(signal.waitFor(10000)); // returns at once
    signal.clear();
    EXPECT_FALSE(signal.isRaised());
    EXPECT_FALSE(signal.waitFor(-1));
}
