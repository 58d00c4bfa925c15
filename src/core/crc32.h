// The program's name hash: a case-insensitive CRC-32.
//
// Table-driven reflected CRC-32 of the IEEE 802.3 polynomial (0xEDB88320), started at 0 and without
// the final inversion, over the text with 'A'..'Z' folded to lower case (no other byte changes).
// Parameter IDs, option names and file paths are matched across program versions by this hash, so
// its exact definition must never change: "abc" and "ABC" hash to 0xCA6598D0, the empty text to 0.
#pragma once

#include <cstdint>

// Hash of a NUL-terminated text; a null pointer hashes like the empty text (0).
uint32_t crc32NoCase(const char* text);

// Hash of the bytes begin..end (end excluded; NUL bytes inside are hashed like any other byte).
// An empty or reversed range, or a null pointer, hashes to 0.
uint32_t crc32NoCaseRange(const char* begin, const char* end);
