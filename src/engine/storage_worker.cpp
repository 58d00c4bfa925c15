#include "engine/storage_worker.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/synth_engine.h"
#include "os/thread.h"

namespace storage_worker {
namespace {

// How often the worker looks for requests: the audio thread cannot wake it (that would take a lock),
// so it polls; a request waits at most this long, a few blocks of audio.
constexpr int pollMs = 5;

struct Worker {
    std::mutex lifecycle; // attach and detach: the thread's start and stop
    std::mutex engines;   // the list, held while an engine's storage is allocated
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

// Built once and never destroyed: a host that ends the process with instances still open must not
// wait for the thread in a static destructor.
Worker& worker() {
    static Worker* w = new Worker;
    return *w;
}

} // namespace

void attach(SynthEngine* engine) {
    Worker& w = worker();
    std::lock_guard<std::mutex> lifecycle(w.lifecycle);
    {
        std::lock_guard<std::mutex> lock(w.engines);
        w.list.push_back(engine);
    }
    if (!w.thread.joinable()) {
        w.quit.clear();
        w.thread.start([&w] { w.run(); });
    }
}

void detach(SynthEngine* engine) {
    Worker& w = worker();
    std::lock_guard<std::mutex> lifecycle(w.lifecycle);
    bool last;
    {
        std::lock_guard<std::mutex> lock(w.engines);
        w.list.erase(std::remove(w.list.begin(), w.list.end(), engine), w.list.end());
        last = w.list.empty();
    }
    if (last && w.thread.joinable()) {
        w.quit.raise();
        w.thread.join();
    }
}

} // namespace storage_worker
