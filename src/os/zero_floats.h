// Clearing runs of floats (audio buffers), in our own loop where the C runtime's memset is slow.
#pragma once

#include <cstddef>

namespace os {

// Sets count floats from to on to +0.0f. On Windows builds a loop of our own (16-byte stores, 32-byte
// ones for long runs where the processor has AVX2): the C runtime there (msvcrt.dll, and wine's) clears
// a buffer of audio at a fraction of the pace the stores allow; elsewhere std::memset, which the C
// library tunes for the processor.
void zeroFloats(float* to, size_t count);

} // namespace os
