#include "engine/storage_worker.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/synth_engine.h"
#include "os/thread.h"

namespace storage_worker {
namespace {

// How often the worker looks for requests: the audio thread cannot wake it (that would take a lock),
// so it polls; a request waits at most this long (less than a block of 512 frames at 48 kHz).
constexpr int pollMs = 5;

struct Worker {
    std::mutex engines; // the list, held while an engine's storage is allocated
    std::vector<SynthEngine*> list;
    os::Thread thread;
    os::Signal quit;

    void run() {
        while (!quit.waitFor(pollMs)) {
            std::lock_guard<std::mutex> lock(engines);
            for (SynthEngine* e : list) e->answerKindStorageRequest();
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
        w->thread.start([w] { w->run(); });
    }
    std::lock_guard<std::mutex> lock(current->engines);
    current->list.push_back(engine);
}

void detach(SynthEngine* engine) {
    std::lock_guard<std::mutex> guard(lifecycle);
    if (!current) return;
    bool last;
    {
        std::lock_guard<std::mutex> lock(current->engines);
        current->list.erase(std::remove(current->list.begin(), current->list.end(), engine),
                            current->list.end());
        last = current->list.empty();
    }
    if (!last) return;
    current->quit.raise();
    current->thread.join();
    delete current;
    current = nullptr;
}

} // namespace storage_worker
