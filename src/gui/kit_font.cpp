#include "gui/kit_font.h"

namespace kitfont {

const GlyphInfo& glyph(unsigned char c) {
    if (c < kFirstChar || c >= kFirstChar + kCharCount) c = '?';
    return kGlyphs[c - kFirstChar];
}

int32_t textWidth(const char* text) {
    int32_t width = 0;
    if (!text) return 0;
    for (; *text; ++text) width += glyph(static_cast<unsigned char>(*text)).advance;
    return width;
}

} // namespace kitfont
