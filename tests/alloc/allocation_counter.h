// Counts what operator new hands out in this test program: the number of allocations, the bytes they
// asked for, the bytes in use and their peak since the last reset. The replacement operators live in
// allocation_counter.cpp and apply to the whole program, which is why these tests are a program of
// their own.
#pragma once

#include <cstddef>

namespace alloc {
// Starts a measurement: the count and the peak start again from the bytes now in use.
void reset();
size_t count();             // allocations since reset
size_t countOnThisThread(); // allocations by the calling thread since its last reset
size_t totalBytes();        // bytes asked for by those allocations: the copying a reader does, in effect
size_t peakBytes();         // highest number of bytes in use since reset, minus those in use at reset
} // namespace alloc
