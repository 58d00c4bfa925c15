// The targets that keep one plug-in across inputs carry out, at the end of each input, every command
// posted to the sample pool so far, on the fuzzing thread, and free the region blocks it retired.
// A chunk that selects a sample map otherwise has its map parsed and its samples loaded on the loader
// thread while later inputs run: the load path would run outside the input that caused it, and
// libFuzzer's leak check, which compares the allocations and frees made while an input runs, would
// see memory come and go with inputs that had nothing to do with it (and switch itself off after a
// thousand such inputs). Done here, the work takes as long as it takes, not as long as the loader
// (which runs below normal priority) waits for a busy machine to give it a processor.
#pragma once

#include "samplepool/sample_pool.h"

inline void waitUntilSamplePoolIdle() {
    if (SamplePoolImpl* pool = samplePool()) pool->finishPendingWork();
}
