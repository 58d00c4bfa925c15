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

const GlyphInfo& glyph(int32_t c) {
    if (c >= 32 && c <= 126) return kGlyphs[c - 32];
    if (c >= 160 && c <= 255) return kGlyphs[95 + (c - 160)];
    return kGlyphs['?' - 32];
}

int32_t textWidth(const char* text) {
    int32_t width = 0;
    if (!text) return 0;
    while (*text) width += glyph(nextCodePoint(text)).advance;
    return width;
}

} // namespace kitfont
