// The kit's own font: printable ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and a few common
// signs, rasterised at build time from DejaVu Sans (8-bit coverage) and compiled into the program.
// Used for menus, text fields and parameter displays. A character the font lacks is drawn as a box
// holding its code point in hexadecimal, so that no two names that differ look alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kitfont {

struct GlyphInfo {
    int16_t width; // coverage box
    int16_t height;
    int16_t bearingX; // from the pen to the box's left edge
    int16_t bearingY; // from the baseline up to the box's top edge
    int16_t advance;  // pen advance in pixels
    uint32_t offset;  // first coverage byte in kCoverage
};

// Code points first..last have the glyphs glyph, glyph + 1, ...
struct CharRun {
    int32_t first;
    int32_t last;
    int32_t glyph;
};

// The generated tables: the runs in rising order, the first one printable ASCII (32 to 126).
extern const int kCharCount;
extern const int kAscent;     // baseline below the line's top
extern const int kLineHeight; // ascent + descent
extern const int kRunCount;
extern const CharRun kRuns[];
extern const GlyphInfo kGlyphs[];
extern const uint8_t kCoverage[];
extern const size_t kCoverageSize; // bytes of kCoverage

// Reads one character of a text and advances past it: UTF-8 when the bytes form a valid sequence,
// otherwise the single byte taken as Latin-1.
int32_t nextCodePoint(const char*& text);
// The glyph for a character; null when the font lacks it.
const GlyphInfo* find(int32_t codePoint);

// The box drawn for a character the font lacks: filled with ink, its code point's hexadecimal
// digits (four, or six past the basic plane) cut out of it in two rows of 3 x 5 pixel digits.
constexpr int kReplacementRows = 13;
struct Replacement {
    int16_t width;    // columns of the box
    int16_t bearingX; // from the pen to the box
    int16_t bearingY; // from the baseline up to the box's top row
    int16_t advance;
    uint16_t rows[kReplacementRows]; // bit x set: column x of that row is ink
};
Replacement replacement(int32_t codePoint);

// Pen advance of a character (its replacement box for one the font lacks), and of a whole text.
int32_t advance(int32_t codePoint);
int32_t textWidth(const char* text);

// Bytes of the compiled-in tables.
size_t atlasBytes();

} // namespace kitfont
