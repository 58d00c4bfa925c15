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
// The generator's step x -> multiplier x + increment (mod 2^32), and its k-fold composition, which is
// again of that form: four steps at once let four interleaved runs of the sequence advance side by
// side without waiting for each other.
constexpr uint32_t randMultiplier = 214013u;
constexpr uint32_t randIncrement = 2531011u;
struct RandJump {
    uint32_t multiplier[5] = {1u};
    uint32_t increment[5] = {0u};
    constexpr RandJump() {
        for (int k = 1; k <= 4; ++k) {
            multiplier[k] = multiplier[k - 1] * randMultiplier;
            increment[k] = increment[k - 1] * randMultiplier + randIncrement;
        }
    }
};
constexpr RandJump randJump{};
inline int randValue(uint32_t state) {
    return static_cast<int>((state >> 16) & 0x7FFFu);
}
} // namespace

void randFill(int* values, int count) {
    uint32_t state = randState;
    int i = 0;
    if (count >= 4) {
        // Four runs: values i, i + 1, i + 2, i + 3, each stepping four places at a time.
        uint32_t s0 = randJump.multiplier[1] * state + randJump.increment[1];
        uint32_t s1 = randJump.multiplier[2] * state + randJump.increment[2];
        uint32_t s2 = randJump.multiplier[3] * state + randJump.increment[3];
        uint32_t s3 = randJump.multiplier[4] * state + randJump.increment[4];
        const uint32_t m = randJump.multiplier[4];
        const uint32_t c = randJump.increment[4];
        for (;;) {
            values[i] = randValue(s0);
            values[i + 1] = randValue(s1);
            values[i + 2] = randValue(s2);
            values[i + 3] = randValue(s3);
            state = s3;
            i += 4;
            if (i + 4 > count) break;
            s0 = m * s0 + c;
            s1 = m * s1 + c;
            s2 = m * s2 + c;
            s3 = m * s3 + c;
        }
    }
    for (; i < count; ++i) {
        state = state * randMultiplier + randIncrement;
        values[i] = randValue(state);
    }
    randState = state;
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
