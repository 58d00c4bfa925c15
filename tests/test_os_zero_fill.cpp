// Clearing runs of floats: exactly the floats asked for, whatever the alignment and the length, on the
// short and the long path alike (the long one runs 32-byte stores where the processor has AVX2).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "os/zero_fill.h"

namespace {

// Out of line, so that the compiler checks the clear for any count rather than guessing at the table's.
[[gnu::noinline]] void clear(float* p, size_t count) {
    os::zeroFloats(p, count);
}

} // namespace

TEST(ZeroFloats, ClearsExactlyTheRunAskedFor) {
    const std::vector<size_t> counts = {0, 1, 3, 4, 5, 15, 16, 17, 31, 33, 4095, 4096, 4097, 65536 + 13};
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t count : counts) {
            std::vector<float> buffer(offset + count + 9, -1.5f);
            clear(buffer.data() + offset, count);
            size_t wrong = 0;
            for (size_t i = 0; i < buffer.size(); ++i) {
                const bool inside = i >= offset && i < offset + count;
                // +0.0f: every bit clear.
                if (inside ? (buffer[i] != 0.0f || std::signbit(buffer[i])) : buffer[i] != -1.5f) ++wrong;
            }
            EXPECT_EQ(wrong, 0u) << "offset " << offset << ", count " << count;
        }
    }
}
