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

// Fills values[0..count) with the calling thread's next count values, in order: the same numbers
// count calls of rand would answer, with one look-up of the thread's state for the whole run.
void randFill(int* values, int count);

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
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }

private:
    uint32_t state;
};

// Restarts the calling thread's sequence from seed (1 is a thread's state at its start).
void resetRand(uint32_t seed = 1);

} // namespace os
