/*
 * Computes the case-insensitive name hash one byte at a time from a 256-entry table built at
 * compile time. Both entry points start at 0, answer 0 for a null pointer, and pass each byte
 * through step, which lowers only ASCII capitals.
 */
#include "core/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

inline uint32_t step(uint32_t h, unsigned char b) {
    // Only 'A'..'Z' change, so bytes above 127 hash the same in every locale.
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    return (h >> 8) ^ kTable[(h ^ b) & 0xFFu];
}

} // namespace

uint32_t crc32NoCase(const char* text) {
    uint32_t h = 0;
    if (!text) return h;
    for (const char* p = text; *p; ++p) h = step(h, static_cast<unsigned char>(*p));
    return h;
}

uint32_t crc32NoCaseRange(const char* begin, const char* end) {
    uint32_t h = 0;
    if (!begin || !end) return h;
    for (const char* p = begin; p < end; ++p) h = step(h, static_cast<unsigned char>(*p));
    return h;
}
