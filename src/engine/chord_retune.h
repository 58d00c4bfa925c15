// Chord retuning: draws the intervals of a small chord toward just ratios.
//
// The just-interval table lists log2(k * r) for k = 1..7 and the nine ratios r in {1, 3/2, 4/3, 5/3,
// 5/4, 6/5, 8/5, 9/5, 9/8}: intervals in octaves above a chord's lowest note, sorted ascending
// (duplicates kept).
#pragma once

#include <array>

inline constexpr int justIntervalCount = 63;
using JustIntervalTable = std::array<double, justIntervalCount>;

// Computes the table.
JustIntervalTable buildJustIntervalTable();
// The process-wide table, built once on first use (thread-safe) and only read afterwards.
const JustIntervalTable& justIntervalTable();

// Retunes count pitches (in octaves; the engine passes 2 or 3) in place: each interval above the
// lowest pitch moves by strength of its distance toward the nearest table entry (a tie goes to the
// upper entry) when that entry lies within 1/30 octave; then all pitches shift back by the mean move,
// so the chord keeps its average pitch. count outside 1..24 leaves the values untouched.
void chordRetune(const JustIntervalTable& table, double* values, int count, double strength);
