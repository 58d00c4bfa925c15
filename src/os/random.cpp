#include "os/random.h"

namespace os {

namespace {
thread_local uint32_t randState = 1;
} // namespace

int rand() {
    // Linear congruential step modulo 2^32 (unsigned arithmetic wraps by definition).
    randState = randState * 214013u + 2531011u;
    return static_cast<int>((randState >> 16) & 0x7FFFu);
}

void resetRand(uint32_t seed) {
    randState = seed;
}

} // namespace os
