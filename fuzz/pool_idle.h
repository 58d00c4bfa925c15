// The targets that keep one plug-in across inputs wait at the end of each input until the sample
// pool's loader has carried out every command posted so far and freed the region blocks it retired.
// A chunk that selects a sample map otherwise has its map parsed and its samples loaded on the loader
// thread while later inputs run: the load path would run outside the input that caused it, and
// libFuzzer's leak check, which compares the allocations and frees made while an input runs, would
// see memory come and go with inputs that had nothing to do with it (and switch itself off after a
// thousand such inputs). A loader that never gets there is a hang, which -timeout reports.
#pragma once

#include <chrono>
#include <thread>

#include "samplepool/sample_pool.h"

inline void waitUntilSamplePoolIdle() {
    SamplePoolImpl* pool = samplePool();
    if (!pool) return;
    while (pool->pendingCommandCount() > 0 || pool->retiredBlockCount() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
