// The kit's own font: printable ASCII and Latin-1 rasterised at build time from DejaVu Sans (8-bit coverage),
// compiled into the program. Used for menus, text fields and parameter displays.
#pragma once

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

// The generated tables: characters 32 to 126, then 160 to 255.
extern const int kCharCount;
extern const int kAscent;     // baseline below the line's top
extern const int kLineHeight; // ascent + descent
extern const GlyphInfo kGlyphs[];
extern const uint8_t kCoverage[];

// Reads one character of a text and advances past it: UTF-8 when the bytes form a valid sequence,
// otherwise the single byte taken as Latin-1.
int32_t nextCodePoint(const char*& text);
// The glyph for a character; characters the font lacks use '?'.
const GlyphInfo& glyph(int32_t codePoint);
// Pen advance of a whole text.
int32_t textWidth(const char* text);

} // namespace kitfont
