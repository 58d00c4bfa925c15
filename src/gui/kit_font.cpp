#include "gui/kit_font.h"

namespace kitfont {

int32_t nextCodePoint(const char*& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char c = p[0];
    int extra = 0;
    int32_t cp = 0;
    if (c >= 0xc2 && c <= 0xdf)
        extra = 1, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
        extra = 2, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4)
        extra = 3, cp = c & 0x07;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xc0) != 0x80) {
            extra = 0; // not UTF-8: the byte alone, as Latin-1
            break;
        }
        cp = (cp << 6) | (p[i] & 0x3f);
    }
    if (extra == 0) cp = c;
    text += 1 + extra;
    return cp;
}

const GlyphInfo* find(int32_t c) {
    if (c >= 32 && c <= 126) return &kGlyphs[c - 32];
    int lo = 1, hi = kRunCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const CharRun& run = kRuns[mid];
        if (c < run.first)
            hi = mid - 1;
        else if (c > run.last)
            lo = mid + 1;
        else
            return &kGlyphs[run.glyph + (c - run.first)];
    }
    return nullptr;
}

namespace {

// 3 x 5 pixel hexadecimal digits, one row in the low three bits (bit 2 the left column).
constexpr uint8_t kDigits[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 7, 4, 7}, {7, 4, 7, 4, 4},
};

// Digits per line of a replacement box: six digits past the basic plane, four within it.
int replacementColumns(uint32_t cp) {
    return cp > 0xffff ? 3 : 2;
}

// A digit and a column of ink to its left, and one more column at the box's right edge.
int replacementWidth(uint32_t cp) {
    return 4 * replacementColumns(cp) + 1;
}

// Blank columns on either side of the box.
constexpr int kReplacementMargin = 1;

} // namespace

Replacement replacement(int32_t codePoint) {
    const uint32_t cp = static_cast<uint32_t>(codePoint) & 0xffffffu;
    const int columns = replacementColumns(cp);
    Replacement r{};
    r.width = static_cast<int16_t>(replacementWidth(cp));
    r.bearingX = kReplacementMargin;
    r.bearingY = static_cast<int16_t>(kReplacementRows - 2); // two rows below the baseline
    r.advance = static_cast<int16_t>(r.width + 2 * kReplacementMargin);
    const uint16_t full = static_cast<uint16_t>((1u << r.width) - 1);
    for (uint16_t& row : r.rows) row = full;
    // The upper line holds the high digits, the lower line the low ones, each digit cut out of the
    // ink with a row of ink above, between and below the lines.
    for (int line = 0; line < 2; ++line)
        for (int k = 0; k < columns; ++k) {
            const int shift = 4 * ((1 - line) * columns + (columns - 1 - k));
            const uint8_t* digit = kDigits[(cp >> shift) & 0xf];
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 3; ++x)
                    if (digit[y] & (4 >> x))
                        r.rows[1 + 6 * line + y] &= static_cast<uint16_t>(~(1u << (1 + 4 * k + x)));
        }
    return r;
}

int32_t advance(int32_t codePoint) {
    if (const GlyphInfo* g = find(codePoint)) return g->advance;
    return replacementWidth(static_cast<uint32_t>(codePoint) & 0xffffffu) + 2 * kReplacementMargin;
}

int32_t textWidth(const char* text) {
    int32_t width = 0;
    if (!text) return 0;
    while (*text) width += advance(nextCodePoint(text));
    return width;
}

size_t atlasBytes() {
    return sizeof(CharRun) * static_cast<size_t>(kRunCount) +
           sizeof(GlyphInfo) * static_cast<size_t>(kCharCount) + kCoverageSize;
}

} // namespace kitfont
