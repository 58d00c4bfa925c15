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

namespace {
constexpr uint32_t randMultiplier = 214013u;
constexpr uint32_t randIncrement = 2531011u;
} // namespace

uint32_t randTake(int count) {
    const uint32_t start = randState;
    if (count > RandJumps::count)
        randSkip(static_cast<uint32_t>(count));
    else if (count > 0)
        randState = randJumps.multiplier[count] * start + randJumps.increment[count];
    return start;
}

void randSkip(uint32_t count) {
    // The step's count-fold composition by squaring: (m, c) applied twice is (m m, m c + c).
    uint32_t multiplier = 1u, increment = 0u;
    uint32_t stepMultiplier = randMultiplier, stepIncrement = randIncrement;
    for (; count != 0; count >>= 1) {
        if (count & 1u) {
            multiplier *= stepMultiplier;
            increment = increment * stepMultiplier + stepIncrement;
        }
        stepIncrement = stepIncrement * stepMultiplier + stepIncrement;
        stepMultiplier *= stepMultiplier;
    }
    randState = multiplier * randState + increment;
}

RandRun::RandRun() : state(randState) {}

RandRun::~RandRun() {
    randState = state;
}

void resetRand(uint32_t seed) {
    randState = seed;
}

} // namespace os
