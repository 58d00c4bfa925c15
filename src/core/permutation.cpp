#include "core/permutation.h"

#include <cstdint>

int factorial(unsigned n) {
    if (n > kMaxPermutationCount) return INT32_MAX;
    int f = 1;
    for (unsigned i = 2; i <= n; ++i) f *= static_cast<int>(i);
    return f;
}

void permutationFromIndex(uint8_t* out, unsigned count, int index) {
    if (!out) return;
    for (unsigned i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i);
    if (count <= 1 || count > kMaxPermutationCount) return;

    const unsigned total = static_cast<unsigned>(factorial(count));
    unsigned remaining = index < 0 ? 0u : static_cast<unsigned>(index);
    if (remaining >= total) remaining = total - 1;

    // Digit i of the factorial number system picks which of the remaining elements goes to slot i.
    unsigned f = static_cast<unsigned>(factorial(count - 1));
    for (unsigned i = 0; i + 1 < count; ++i) {
        const unsigned k = remaining / f; // at most count - 1 - i, as remaining < (count - i)!
        remaining -= k * f;
        if (k > 0) {
            const uint8_t moved = out[i + k];
            for (unsigned j = i + k; j > i; --j) out[j] = out[j - 1];
            out[i] = moved;
        }
        f /= count - i - 1;
    }
}

unsigned indexFromPermutation(const uint8_t* perm, unsigned count) {
    if (!perm || count <= 1 || count > kMaxPermutationCount) return 0;

    // Only a true permutation of 0..count-1 has an index.
    uint8_t work[kMaxPermutationCount];
    bool seen[kMaxPermutationCount] = {};
    for (unsigned i = 0; i < count; ++i) {
        if (perm[i] >= count || seen[perm[i]]) return 0;
        seen[perm[i]] = true;
        work[i] = perm[i];
    }

    unsigned f = static_cast<unsigned>(factorial(count - 1));
    unsigned s = 0;
    for (unsigned i = 0; i + 1 < count; ++i) {
        const uint8_t b = work[i];
        // Renumber the later entries among the elements not yet placed.
        for (unsigned j = i + 1; j < count; ++j)
            if (work[j] > b) --work[j];
        s += b * f;
        f /= count - i - 1;
    }
    return s;
}
