/*
 * Thread holds at most one std::thread and refuses a second start until the first is joined;
 * Signal pairs an atomic flag, read without a lock, with a mutex and condition variable that
 * waitFor blocks on and raise notifies.
 */
#include "os/thread.h"

#include <chrono>
#include <system_error>

namespace os {

Spawnable::~Spawnable() = default;

Thread::~Thread() {
    join();
}

bool Thread::start(std::function<void()> body) {
    if (thread_.joinable() || !body) return false;
    try {
        thread_ = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool Thread::start(Spawnable* body) {
    if (!body) return false;
    return start([body] { body->run(); });
}

void Thread::join() {
    // Joining from the thread itself would make std::thread::join throw (a deadlock would occur),
    // so that call returns at once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void sleepMs(int ms) {
    if (ms <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Signal::raise() {
    {
        // Set under the lock, so a waiter between its test and its wait cannot miss the wake.
        std::lock_guard<std::mutex> lock(mutex_);
        raised_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
}

bool Signal::waitFor(int ms) {
    if (ms <= 0) return isRaised();
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested under the lock before the first wait and after each wake, so a raise
    // that came first or a spurious wake is handled.
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return isRaised(); });
}

} // namespace os
