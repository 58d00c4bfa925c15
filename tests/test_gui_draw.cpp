// The kit's software drawing: fills, clipping, bitmap blits with straight alpha, text, and the
// frame's dirty-region repainting.
#include <gtest/gtest.h>

#include "gui/kit_font.h"
#include "test_gui_helpers.h"

#include <vector>

using guitest::pixel;
using guitest::SolidView;

namespace {

struct Canvas {
    Canvas(CCoord w, CCoord h, uint32_t fill = 0xff000000u) : w(w), h(h), pixels(size_t(w) * h, fill) {}
    CDrawContext context() { return CDrawContext(pixels.data(), w, h, w); }
    uint32_t at(CCoord x, CCoord y) const { return pixels[size_t(y) * w + x]; }
    int count(uint32_t value) const {
        int n = 0;
        for (uint32_t p : pixels) n += p == value;
        return n;
    }
    CCoord w, h;
    std::vector<uint32_t> pixels;
};

TEST(GuiDraw, FillRespectsClipOffsetAndBufferEdges) {
    Canvas c(10, 10);
    CDrawContext dc = c.context();
    dc.setClipRect(CRect(2, 2, 5, 5));
    dc.setFillColor(kWhiteCColor);
    dc.fillRect(CRect(-5, -5, 20, 20));
    EXPECT_EQ(c.count(0xffffffffu), 9);
    EXPECT_EQ(c.at(2, 2), 0xffffffffu);
    EXPECT_EQ(c.at(4, 4), 0xffffffffu);
    EXPECT_EQ(c.at(5, 4), 0xff000000u);

    // With an offset the clip is given in the caller's coordinates too.
    Canvas d(10, 10);
    CDrawContext dd = d.context();
    dd.setOffset(CPoint(3, 3));
    dd.setClipRect(CRect(0, 0, 2, 2));
    dd.setFillColor(kRedCColor);
    dd.fillRect(CRect(0, 0, 100, 100));
    EXPECT_EQ(d.count(0xffff0000u), 4);
    EXPECT_EQ(d.at(3, 3), 0xffff0000u);
    EXPECT_EQ(d.at(4, 4), 0xffff0000u);
    EXPECT_EQ(d.at(5, 5), 0xff000000u);

    // Off the buffer entirely: nothing, and no out-of-bounds write (checked by the sanitizers).
    dd.setClipRect(CRect(-100, -100, 100, 100));
    dd.fillRect(CRect(-50, -50, -40, -40));
    EXPECT_EQ(d.count(0xffff0000u), 4);
}

TEST(GuiDraw, OutlineLinesAndTranslucentFill) {
    Canvas c(8, 8);
    CDrawContext dc = c.context();
    dc.setFrameColor(kWhiteCColor);
    dc.drawRect(CRect(1, 1, 6, 5), kDrawStroked);
    // The outline lies on the rectangle's own outer pixels.
    EXPECT_EQ(c.at(1, 1), 0xffffffffu);
    EXPECT_EQ(c.at(5, 4), 0xffffffffu);
    EXPECT_EQ(c.at(3, 2), 0xff000000u);
    EXPECT_EQ(c.at(6, 1), 0xff000000u);
    EXPECT_EQ(c.count(0xffffffffu), 5 + 5 + 2 + 2);

    Canvas l(8, 8);
    CDrawContext dl = l.context();
    dl.setFrameColor(kGreenCColor);
    dl.drawLine(CPoint(0, 0), CPoint(7, 7));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(l.at(i, i), 0xff00ff00u);
    EXPECT_EQ(l.count(0xff00ff00u), 8);

    // A half-transparent fill blends with straight alpha and leaves the target opaque.
    Canvas t(1, 1, 0xff0000ffu);
    CDrawContext dt = t.context();
    dt.setFillColor(CColor(255, 0, 0, 128));
    dt.fillRect(CRect(0, 0, 1, 1));
    EXPECT_EQ(t.at(0, 0), 0xff80007fu);
}

TEST(GuiDraw, BitmapBlitBlendsStraightAlphaAndHonoursOffsetAndClip) {
    CBitmap bitmap(nullptr, 3, 4);
    uint32_t* p = bitmap.getPixels();
    // Row r holds (r+1) * 0x10 in green, column 0 half transparent red, column 2 fully transparent.
    for (int r = 0; r < 4; ++r) {
        p[r * 3 + 0] = 0x80ff0000u;
        p[r * 3 + 1] = 0xff000000u | uint32_t((r + 1) * 0x10) << 8;
        p[r * 3 + 2] = 0x00ffffffu;
    }
    Canvas c(6, 6, 0xff0000ffu);
    CDrawContext dc = c.context();
    // A filmstrip-style draw: the 3x2 part from row 2, placed at (1, 1).
    bitmap.draw(&dc, CRect(1, 1, 4, 3), CPoint(0, 2));
    EXPECT_EQ(c.at(1, 1), 0xff80007fu); // (255*128 + 0*127 + 127) / 255 = 128; blue 127
    EXPECT_EQ(c.at(2, 1), 0xff003000u);
    EXPECT_EQ(c.at(2, 2), 0xff004000u);
    EXPECT_EQ(c.at(3, 1), 0xff0000ffu); // alpha 0 keeps the target
    EXPECT_EQ(c.at(2, 3), 0xff0000ffu); // below the destination
    EXPECT_EQ(c.at(0, 1), 0xff0000ffu);

    // A destination larger than the bitmap draws only what exists; a clip cuts it further.
    Canvas d(6, 6, 0xff000000u);
    CDrawContext dd = d.context();
    dd.setClipRect(CRect(0, 0, 6, 2));
    bitmap.draw(&dd, CRect(-1, 0, 10, 10), CPoint(0, 0));
    EXPECT_EQ(d.at(0, 0), 0xff001000u); // column 1 of the bitmap lands at x = 0
    EXPECT_EQ(d.at(0, 1), 0xff002000u);
    EXPECT_EQ(d.at(0, 2), 0xff000000u); // clipped
    EXPECT_EQ(d.at(2, 0), 0xff000000u); // past the bitmap's width

    // Copying pixels in with a stride.
    std::vector<uint32_t> src = {1, 2, 3, 9, 4, 5, 6, 9};
    CBitmap small(nullptr, 3, 2);
    small.setPixels(src.data(), 4);
    EXPECT_EQ(small.getPixels()[3], 4u);
    EXPECT_EQ(small.getPixels()[5], 6u);
}

TEST(GuiDraw, KitTextStaysInsideItsRectangle) {
    const char* text = "Preset 12";
    EXPECT_GT(kitfont::textWidth(text), 30);
    // UTF-8, with stray bytes taken as Latin-1.
    EXPECT_EQ(kitfont::textWidth("\xe9"), kitfont::textWidth("\xc3\xa9"));
    EXPECT_NE(kitfont::find(0xe9), nullptr);
    EXPECT_EQ(kitfont::textWidth("\xe2\x82\xac"), kitfont::advance(0x20ac));
    // A cut sequence: each byte alone (0x82, a control character, as its replacement box).
    EXPECT_EQ(kitfont::find(0x82), nullptr);
    EXPECT_EQ(kitfont::textWidth("\xe2\x82"), kitfont::advance(0xe2) + kitfont::replacement(0x82).advance);
    EXPECT_EQ(kitfont::textWidth(nullptr), 0);
    Canvas c(80, 30);
    CDrawContext dc = c.context();
    dc.setFontColor(kWhiteCColor);
    const CRect box(10, 5, 40, 25);
    dc.drawString(text, box, kLeftText);
    int inside = 0;
    for (CCoord y = 0; y < c.h; ++y) {
        for (CCoord x = 0; x < c.w; ++x) {
            if (c.at(x, y) == 0xff000000u) continue;
            EXPECT_TRUE(box.pointInside(CPoint(x, y))) << x << "," << y;
            ++inside;
        }
    }
    EXPECT_GT(inside, 20);
    // Centred text starts right of left-aligned text; an opaque draw fills the box first.
    Canvas o(80, 30);
    CDrawContext od = o.context();
    od.setFillColor(kBlueCColor);
    od.drawString("", CRect(0, 0, 4, 4), kCenterText, true);
    EXPECT_EQ(o.count(0xff0000ffu), 16);
}

// The pixels of a text drawn in white on black.
std::vector<uint32_t> drawn(const char* text) {
    Canvas c(240, 20);
    CDrawContext dc = c.context();
    dc.setFontColor(kWhiteCColor);
    dc.drawString(text, CRect(0, 0, 240, 20), kLeftText);
    return c.pixels;
}

// Names in Cyrillic, Greek or the accented Latin letters show their own letters, and names in a
// script the font lacks (Japanese) still never look alike: no character is drawn as a '?'.
TEST(GuiDraw, NamesInOtherScriptsShowTheirLetters) {
    struct Case {
        const char* name;
        const char* marks; // as many '?' as it has characters
    };
    const Case cases[] = {
        {"\xd0\x9f\xd0\xb0\xd0\xb4 \xd0\x91\xd0\xb0\xd1\x81", "??? ???"}, // Пад Бас
        {"\xce\x9b\xcf\x8d\xcf\x81\xce\xb1", "????"},                     // Λύρα
        {"\xc5\x81\xc3\xb3\x64\xc5\xba \xc5\x91", "?\xc3\xb3\x64? ?"},    // Łódź ő
        {"\xc8\x98ir", "?ir"},                                            // Șir
        {"\xe3\x83\x91\xe3\x83\x83\xe3\x83\x89", "???"},                  // パッド
    };
    for (const Case& c : cases) EXPECT_NE(drawn(c.name), drawn(c.marks)) << c.name;
    // パッド and ベース, and two characters beyond the basic plane.
    EXPECT_NE(drawn("\xe3\x83\x91\xe3\x83\x83\xe3\x83\x89"), drawn("\xe3\x83\x99\xe3\x83\xbc\xe3\x82\xb9"));
    EXPECT_NE(drawn("\xf0\x9f\x8e\xb9"), drawn("\xf0\x9f\x8e\xb8"));
}

// The font has every letter of Latin Extended-A, Greek and Cyrillic; a character it lacks is a box
// with its code point's digits, inside the font's line.
TEST(GuiDraw, KitFontBlocksAndReplacementBoxes) {
    for (int32_t c = 0x100; c <= 0x17f; ++c) EXPECT_NE(kitfont::find(c), nullptr) << std::hex << c;
    for (int32_t c = 0x391; c <= 0x3c9; ++c) {
        if (c != 0x3a2) {
            EXPECT_NE(kitfont::find(c), nullptr) << std::hex << c;
        }
    }
    for (int32_t c = 0x400; c <= 0x4ff; ++c) EXPECT_NE(kitfont::find(c), nullptr) << std::hex << c;
    for (int32_t c : {0x30d1, 0x4e00, 0x1f3b9, 0x10ffff}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(kitfont::find(c), nullptr);
        const kitfont::Replacement r = kitfont::replacement(c);
        EXPECT_EQ(r.width, c > 0xffff ? 13 : 9);
        EXPECT_EQ(r.advance, kitfont::advance(c));
        EXPECT_LE(r.bearingY, kitfont::kAscent);
        EXPECT_LE(kitfont::kReplacementRows - r.bearingY, kitfont::kLineHeight - kitfont::kAscent);
    }
    // 0x30d1: "30" over "D1", each digit cut out of the ink (column 0 and row 0 are ink).
    const kitfont::Replacement r = kitfont::replacement(0x30d1);
    EXPECT_EQ(r.rows[0], 0x1ffu);
    EXPECT_EQ(r.rows[1], 0x1ffu & ~0x0eu & ~0xe0u); // the tops of 3 and 0
    EXPECT_EQ(r.rows[7], 0x1ffu & ~0x06u & ~0x40u); // the tops of D (110) and 1 (010)
    EXPECT_NE(kitfont::replacement(0x30d1).rows[9], kitfont::replacement(0x30d2).rows[9]);
}

TEST(GuiDraw, DirtyViewsRepaintFromTheFrameDown) {
    auto* frame = new CFrame(CRect(0, 0, 60, 40), nullptr, nullptr);
    auto* container = new CViewContainer(CRect(10, 10, 50, 30), frame);
    container->setBackgroundColor(CColor(0, 0, 90));
    auto* a = new SolidView(CRect(0, 0, 10, 10), kRedCColor);
    auto* b = new SolidView(CRect(20, 0, 30, 10), kGreenCColor);
    // A child reaching past the container is clipped to it.
    auto* wide = new SolidView(CRect(35, 15, 60, 40), kWhiteCColor);
    container->addView(a);
    container->addView(b);
    container->addView(wide);
    frame->addView(container);
    frame->redraw();
    EXPECT_EQ(pixel(*frame, 10, 10), 0xffff0000u);
    EXPECT_EQ(pixel(*frame, 30, 10), 0xff00ff00u);
    EXPECT_EQ(pixel(*frame, 15, 25), 0xff00005au);
    EXPECT_EQ(pixel(*frame, 49, 29), 0xffffffffu);
    EXPECT_EQ(pixel(*frame, 50, 29), 0xff000000u);
    EXPECT_EQ(pixel(*frame, 5, 5), 0xff000000u);
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    EXPECT_FALSE(frame->isDirty());

    // Nothing dirty: nothing drawn.
    frame->redraw();
    EXPECT_EQ(a->draws, 1);

    // Only the dirty view's region is repainted, background first.
    a->color = kBlueCColor;
    a->setDirty(true);
    EXPECT_TRUE(frame->isDirty());
    frame->redraw();
    EXPECT_EQ(a->draws, 2);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(pixel(*frame, 10, 10), 0xff0000ffu);

    // Removing a view repaints the container's background where it was.
    container->removeView(b);
    frame->redraw();
    EXPECT_EQ(pixel(*frame, 30, 10), 0xff00005au);
    // Hidden views neither draw nor take clicks.
    a->setVisible(false);
    frame->redraw();
    EXPECT_EQ(pixel(*frame, 10, 10), 0xff00005au);
    // A dirty frame repaints everything.
    const int before = wide->draws;
    frame->setDirty(true);
    frame->redraw();
    EXPECT_EQ(wide->draws, before + 1);
    frame->forget();

    // A frame made after one was closed (it may draw into the closed frame's pages) starts opaque
    // black all over, of its own size, bigger or smaller.
    for (const CRect& size : {CRect(0, 0, 60, 40), CRect(0, 0, 70, 50), CRect(0, 0, 20, 10)}) {
        auto* next = new CFrame(size, nullptr, nullptr);
        ASSERT_EQ(next->getBufferWidth(), size.width());
        int black = 0;
        for (CCoord y = 0; y < size.height(); ++y)
            for (CCoord x = 0; x < size.width(); ++x) black += pixel(*next, x, y) == 0xff000000u;
        EXPECT_EQ(black, size.width() * size.height());
        auto* paint = new SolidView(CRect(0, 0, size.width(), size.height()), kRedCColor);
        next->addView(paint);
        next->redraw();
        EXPECT_EQ(pixel(*next, size.width() - 1, size.height() - 1), 0xffff0000u);
        next->forget();
    }
}

TEST(GuiDraw, ContainerBackgroundBitmapAndRemovalWithoutForget) {
    const int views = CView::liveCount(), bitmaps = CBitmap::liveCount();
    auto* frame = new CFrame(CRect(0, 0, 20, 20), nullptr, nullptr);
    auto* background = new CBitmap(frame, 20, 20);
    for (int i = 0; i < 400; ++i) background->getPixels()[i] = 0xff112233u;
    auto* page = new CViewContainer(CRect(0, 0, 20, 20), frame, background);
    background->forget(); // the container holds it now
    frame->addView(page);
    frame->redraw();
    EXPECT_EQ(pixel(*frame, 7, 7), 0xff112233u);
    // Removed without forget, the container survives and can come back.
    frame->removeView(page, false);
    frame->redraw();
    EXPECT_EQ(pixel(*frame, 7, 7), 0xff000000u);
    frame->addView(page);
    frame->redraw();
    EXPECT_EQ(pixel(*frame, 7, 7), 0xff112233u);
    frame->forget();
    EXPECT_EQ(CView::liveCount(), views);
    EXPECT_EQ(CBitmap::liveCount(), bitmaps);
}

} // namespace
