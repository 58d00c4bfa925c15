// A value that one thread writes while others read it without a lock: the editor's displays read
// the engine's voice states, high-water mark and output peaks while the audio thread renders.
// Every load and store is a relaxed atomic: free of data races, and compiled as the plain move it
// replaces on the processors we build for. Readers see each value whole, at worst one write old.
#pragma once

#include <atomic>

template <typename T> class Relaxed {
public:
    Relaxed(T value = T()) : value_(value) {}
    Relaxed(const Relaxed& other) : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other) {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T value) {
        store(value);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T value) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};
