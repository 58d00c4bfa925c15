// Permutations of 0..count-1 numbered in lexicographic order (the Lehmer code).
//
// Index 0 is the identity, index count! - 1 the reversed order. The effect-order parameter stores
// its chain as such an index. Counts are limited to 12, whose 12! orders still fit a 32-bit index.
#pragma once

#include <cstdint>

// The largest count the permutation functions accept.
constexpr unsigned kMaxPermutationCount = 12;

// n! for n up to 12; 1 for n of 1 or less. Larger n do not fit and give INT32_MAX.
int factorial(unsigned n);

// Writes the permutation with the given index into out[0..count-1].
// A negative index counts as 0 and an index beyond count! - 1 as count! - 1. For count <= 1 and for
// counts above 12 (refused) out is left as the identity (out[i] = i). A null out is ignored.
void permutationFromIndex(uint8_t* out, unsigned count, int index);

// The index of the permutation perm[0..count-1] (the inverse of permutationFromIndex).
// Gives 0 for count <= 1, for counts above 12 (refused), for a null perm and for malformed input
// (an entry >= count or an entry repeated): such input has no index. Reads only perm[0..count-1].
unsigned indexFromPermutation(const uint8_t* perm, unsigned count);
