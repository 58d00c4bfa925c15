#include "samplepool/sample_pool.h"

#include <mutex>

namespace {
// Attach and release happen on the hosts' construction threads, possibly several at once.
std::mutex poolMutex;
int instanceCount = 0;
} // namespace

void acquireSamplePool() {
    std::lock_guard<std::mutex> lock(poolMutex);
    ++instanceCount;
}

void releaseSamplePool() {
    std::lock_guard<std::mutex> lock(poolMutex);
    if (instanceCount > 0) --instanceCount;
}

int samplePoolInstanceCount() {
    std::lock_guard<std::mutex> lock(poolMutex);
    return instanceCount;
}
