// Worker threads, sleeping, and a signal that cuts a sleep short.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace os {

// A thread body.
class Spawnable {
public:
    virtual ~Spawnable();
    virtual void run() = 0;
};

// One worker thread. Not copyable; the destructor joins a thread still running, so the owner
// must have told the body to finish first.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body on a new thread. False when a thread is already held (started and not
    // joined), when the body is empty or null, or when the system cannot start a thread.
    // The Spawnable must outlive the thread.
    bool start(std::function<void()> body);
    bool start(Spawnable* body);

    // Waits without time limit for the thread to end. Does nothing when no thread is held or
    // when called from the thread itself.
    void join();
    bool joinable() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

// Suspends the calling thread for ms milliseconds; 0 or less only yields the processor.
void sleepMs(int ms);

// A flag that one thread raises and another waits for (a quit request that ends an idle
// sleep at once). Stays raised until cleared.
class Signal {
public:
    void raise();
    // Waits up to ms milliseconds (not at all when ms <= 0), returning as soon as the signal is
    // raised; answers whether it is raised.
    bool waitFor(int ms);
    // Lock-free.
    bool isRaised() const { return raised_.load(std::memory_order_acquire); }
    void clear() { raised_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace os
