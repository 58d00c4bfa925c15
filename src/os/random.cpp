#include "os/random.h"

#if defined(_WIN32)
#include <windows.h>
#include <winternl.h>
#endif

namespace os {

namespace {

// The calling thread's state, read and written through loadState and storeState.
#if defined(_WIN32)
// mingw's thread_local goes through emulated thread-local storage (a key look-up under a lock at every
// access); a slot of the system's thread-local storage is one read of the thread's own block. The slot
// holds the state exclusive-or 1, so that the empty slot of a new thread (0) stands for its start state 1.
// The slot is taken at the first draw and given back when the module is unloaded (hosts load and unload
// plug-ins many times while scanning them); should the system have none left, a thread_local serves.
// One of the first 64 slots lies in the thread's own block (TEB TlsSlots), where TlsGetValue and
// TlsSetValue read and write it: the state is read there directly, without a call into the system per
// draw (the voices draw several times per control step). A slot beyond them goes through the calls.
struct RandSlot {
    DWORD index = TlsAlloc();
    RandSlot() = default;
    RandSlot(const RandSlot&) = delete;
    RandSlot& operator=(const RandSlot&) = delete;
    ~RandSlot() {
        if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    }
};

thread_local uint32_t fallbackState = 1;

DWORD randSlot() {
    static const RandSlot slot;
    return slot.index;
}

constexpr DWORD blockSlots = sizeof(TEB::TlsSlots) / sizeof(TEB::TlsSlots[0]);

// The calling thread's slot in its block. (GCC reads NtCurrentTeb's segment-relative load as one from
// address 0x18 or 0x30 and warns of an access outside any object.)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
inline void*& blockSlot(DWORD slot) {
    return NtCurrentTeb()->TlsSlots[slot];
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

uint32_t loadState() {
    const DWORD slot = randSlot();
    if (slot < blockSlots) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(blockSlot(slot))) ^ 1u;
    if (slot == TLS_OUT_OF_INDEXES) return fallbackState;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TlsGetValue(slot))) ^ 1u;
}

void storeState(uint32_t state) {
    const DWORD slot = randSlot();
    void* const value = reinterpret_cast<void*>(static_cast<uintptr_t>(state ^ 1u));
    if (slot < blockSlots)
        blockSlot(slot) = value;
    else if (slot == TLS_OUT_OF_INDEXES)
        fallbackState = state;
    else
        TlsSetValue(slot, value);
}
#else
thread_local uint32_t randState = 1;

uint32_t loadState() {
    return randState;
}

void storeState(uint32_t state) {
    randState = state;
}
#endif

} // namespace

int rand() {
    // Linear congruential step modulo 2^32 (unsigned arithmetic wraps by definition).
    uint32_t state = loadState();
    const int value = randStep(state);
    storeState(state);
    return value;
}

namespace {
constexpr uint32_t randMultiplier = 214013u;
constexpr uint32_t randIncrement = 2531011u;
} // namespace

uint32_t randTake(int count) {
    const uint32_t start = loadState();
    if (count > RandJumps::count)
        randSkip(static_cast<uint32_t>(count));
    else if (count > 0)
        storeState(randJumps.multiplier[count] * start + randJumps.increment[count]);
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
    storeState(multiplier * loadState() + increment);
}

RandRun::RandRun() : state(loadState()) {}

RandRun::~RandRun() {
    storeState(state);
}

void resetRand(uint32_t seed) {
    storeState(seed);
}

} // namespace os
