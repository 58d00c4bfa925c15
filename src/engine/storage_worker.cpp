#include "engine/storage_worker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/synth_engine.h"
#include "os/thread.h"

namespace storage_worker {
namespace {

// How often the worker looks for requests: the audio thread cannot wake it (that would take a lock),
// so it polls; a request waits at most this long (less than a block of 512 frames at 48 kHz).
constexpr int pollMs = 5;

// Held while requests are answered (the worker's passes, answerNow, buildNow) and while the list of
// engines changes.
std::mutex answering;

struct Worker {
    std::vector<SynthEngine*> list; // under answering
    os::Thread thread;
    bool running = false; // the thread started

    // The passes begun and ended, and the wake-up and quit requests, under state.
    std::mutex state;
    std::condition_variable wake;   // the worker sleeps here between passes
    std::condition_variable passed; // waitForPass sleeps here
    uint64_t begun = 0;
    uint64_t ended = 0;
    bool woken = false;
    bool quit = false;

    void pass() {
        std::lock_guard<std::mutex> lock(answering);
        for (SynthEngine* e : list) e->answerWorkerRequests();
    }

    void run() {
        std::unique_lock<std::mutex> lock(state);
        while (true) {
            wake.wait_for(lock, std::chrono::milliseconds(pollMs), [this] { return woken || quit; });
            if (quit) break;
            woken = false;
            const uint64_t number = ++begun;
            lock.unlock();
            pass();
            lock.lock();
            ended = number;
            passed.notify_all();
        }
    }
};

// The worker exists while some engine does: the first engine makes it, the last one stops its thread and
// frees it, so that nothing of it outlives the module.
std::mutex lifecycle; // attach and detach
Worker* current = nullptr;

} // namespace

void attach(SynthEngine* engine) {
    std::lock_guard<std::mutex> guard(lifecycle);
    if (!current) {
        current = new Worker;
        Worker* w = current;
        w->running = w->thread.start([w] { w->run(); });
    }
    std::lock_guard<std::mutex> lock(answering);
    current->list.push_back(engine);
}

void detach(SynthEngine* engine) {
    std::lock_guard<std::mutex> guard(lifecycle);
    if (!current) return;
    bool last;
    {
        std::lock_guard<std::mutex> lock(answering);
        current->list.erase(std::remove(current->list.begin(), current->list.end(), engine),
                            current->list.end());
        last = current->list.empty();
    }
    if (!last) return;
    {
        std::lock_guard<std::mutex> lock(current->state);
        current->quit = true;
    }
    current->wake.notify_one();
    current->thread.join();
    delete current;
    current = nullptr;
}

void answerNow(SynthEngine* engine) {
    std::lock_guard<std::mutex> lock(answering);
    engine->answerWorkerRequests();
}

void buildNow(OscillatorShared& block) {
    std::lock_guard<std::mutex> lock(answering);
    block.morphTable.buildRequested(block);
}

void waitForPass() {
    Worker* w;
    {
        // The caller's engine is attached, so the worker stays until that engine detaches.
        std::lock_guard<std::mutex> guard(lifecycle);
        w = current;
    }
    if (!w) return;
    if (!w->running) {
        w->pass();
        return;
    }
    std::unique_lock<std::mutex> lock(w->state);
    const uint64_t needed = w->begun + 1;
    w->woken = true;
    w->wake.notify_one();
    w->passed.wait(lock, [w, needed] { return w->ended >= needed; });
}

} // namespace storage_worker
