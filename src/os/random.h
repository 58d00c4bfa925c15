// The program's random numbers: one generator per thread, in the manner of the classic C
// runtime. It is never seeded, so every thread replays the same sequence from its start
// (41, 18467, 6334, ...). The C library's own rand is not used anywhere.
#pragma once

#include <cstdint>

namespace os {

// The largest value rand answers.
constexpr int RAND_MAXIMUM = 32767;

// The calling thread's next value, 0 to RAND_MAXIMUM. Lock-free and allocation-free.
int rand();

// The generator's step on state: answers the next value, 0 to RAND_MAXIMUM.
inline int randStep(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

// A sequence kept by its owner instead of by the calling thread: the numbers a fresh thread's rand
// answers, in order, whichever threads draw them (one at a time). For values that must take nothing
// from the sequence of the thread that happens to compute them.
class RandSequence {
public:
    int next() { return randStep(state_); }

private:
    uint32_t state_ = 1;
};

// The generator's step x -> 214013 x + 2531011 (mod 2^32) applied j times, which is again of the form
// x -> multiplier[j] x + increment[j], for j = 0..count. From a run's start state s, its value j
// (j = 1 first) is randJumpValue(s, j): vector code computes many values of a run at once from these.
struct RandJumps {
    static constexpr int count = 272;
    uint32_t multiplier[count + 1] = {1u};
    uint32_t increment[count + 1] = {0u};
    constexpr RandJumps() {
        for (int j = 1; j <= count; ++j) {
            multiplier[j] = multiplier[j - 1] * 214013u;
            increment[j] = increment[j - 1] * 214013u + 2531011u;
        }
    }
};
inline constexpr RandJumps randJumps{};

// Value j (1..RandJumps::count) of the run that starts from state.
inline int randJumpValue(uint32_t state, int j) {
    return static_cast<int>(((randJumps.multiplier[j] * state + randJumps.increment[j]) >> 16) & 0x7FFFu);
}

// Takes the calling thread's next count values (0..RandJumps::count) as a run: answers the state they
// start from (value j of the run is randJumpValue(answer, j), the same numbers count calls of rand
// would answer, in order) and moves the thread's sequence on past them. One look-up of the thread's
// state for the whole run.
uint32_t randTake(int count);

// Advances the calling thread's sequence by count values, as count calls of rand would (in a few
// steps, whatever the count).
void randSkip(uint32_t count);

// A run of draws from the calling thread's sequence kept in a local: next answers what rand would, and
// the thread's sequence goes on from the run's end when the run is destroyed. For loops that draw often:
// one look-up of the thread's state per run instead of one per draw. While a run lives, the thread must
// draw only through it.
class RandRun {
public:
    RandRun();
    ~RandRun();
    RandRun(const RandRun&) = delete;
    RandRun& operator=(const RandRun&) = delete;
    int next() { return randStep(state); }

private:
    uint32_t state;
};

// Restarts the calling thread's sequence from seed (1 is a thread's state at its start).
void resetRand(uint32_t seed = 1);

} // namespace os
