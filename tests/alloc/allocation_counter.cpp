/*
 * Replaces the global operator new and delete, so every allocation in the program passes through
 * take and give. These count allocations, requested bytes, per-thread allocations and bytes in use
 * (by usable size), and track the peak. reset records the bytes in use as the base for peakBytes.
 */
#include "allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> allocations{0};
std::atomic<size_t> inUse{0};
std::atomic<size_t> peak{0};
std::atomic<size_t> base{0};
std::atomic<size_t> total{0};
thread_local size_t threadAllocations = 0;

void* take(size_t size) {
    // Asking for one byte when size is zero keeps a successful zero-size new from throwing.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    allocations.fetch_add(1, std::memory_order_relaxed);
    total.fetch_add(size, std::memory_order_relaxed);
    ++threadAllocations;
    // Bytes in use count the usable size, which may exceed the request; total counts only what was
    // asked for.
    const size_t now =
        inUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    size_t high = peak.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads high, so the loop ends once peak is at least now:
    // peak 100 and now 150 store 150.
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {}
    return p;
}

void give(void* p) {
    if (!p) return;
    inUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
} // namespace

namespace alloc {
void reset() {
    allocations = 0;
    total = 0;
    // Only the calling thread's count is cleared.
    threadAllocations = 0;
    base = inUse.load();
    // Starting peak at base makes peakBytes zero right after reset.
    peak = base.load();
}
size_t count() {
    return allocations.load();
}
size_t totalBytes() {
    return total.load();
}
size_t countOnThisThread() {
    return threadAllocations;
}
size_t peakBytes() {
    return peak.load() - base.load();
}
} // namespace alloc

void* operator new(size_t size) {
    return take(size);
}
void* operator new[](size_t size) {
    return take(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return take(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return take(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    give(p);
}
void operator delete[](void* p) noexcept {
    give(p);
}
// The size is ignored: give reads the usable size from the pointer, matching what take added.
void operator delete(void* p, size_t) noexcept {
    give(p);
}
void operator delete[](void* p, size_t) noexcept {
    give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    give(p);
}
