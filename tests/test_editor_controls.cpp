// The panel's own controls and compact menus, driven directly: knob frames and drags, slider
// modes and markers, toggle pixels, tab hits, a permutation drag, menu grouping, picks, step zones
// and check marks.
#include <gtest/gtest.h>

#include <vector>

#include "core/parameter.h"
#include "core/permutation.h"
#include "editor/controls.h"
#include "editor/menus.h"
#include "editor/psd_reader.h"
#include "editor/psd_writer.h"
#include "editor/skin_tree.h"
#include "gui/draw_context.h"
#include "gui/view.h"

namespace {

struct Recorder : CControlListener {
    std::vector<float> values;
    void valueChanged(CControl* control) override { values.push_back(control->getValue()); }
};

struct Canvas {
    int width;
    std::vector<uint32_t> pixels;
    CDrawContext context;
    explicit Canvas(int w = 128, int h = 200)
        : width(w), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF808080u),
          context(pixels.data(), w, h, w) {}
    uint32_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

CBitmap* stripOf(int d, int frames) {
    PixelImage image(d, d * frames);
    for (int f = 0; f < frames; ++f)
        image.fill(0, f * d, d, (f + 1) * d, 0xFF000000u | static_cast<uint32_t>(f));
    return makeBitmap(nullptr, image, nullptr);
}

} // namespace

TEST(Knob, FramesAndDrags) {
    Recorder listener;
    CBitmap* strip = stripOf(18, 63);
    auto* knob = new JAnimKnob(CRect(10, 10, 26, 26), &listener, 3, strip);
    knob->setValue(1.0f);
    EXPECT_EQ(knob->frameIndex(), 62);
    knob->setValue(0.999f);
    EXPECT_EQ(knob->frameIndex(), 61);
    Canvas canvas;
    knob->draw(&canvas.context);
    EXPECT_EQ(canvas.at(9, 9), 0xFF00003Du); // frame 61, drawn from (left - 1, top - 1)
    EXPECT_EQ(canvas.at(8, 9), 0xFF808080u);

    // 100 pixels up with the left button is the full range (strip size clamped to 800, x 8); the
    // right button moves by a seventh of that.
    knob->setValue(0.0f);
    CPoint p(15, 120);
    EXPECT_EQ(knob->onMouseDown(p, kLButton), kMouseEventHandled);
    CPoint up(15, 70);
    knob->onMouseMoved(up, kLButton);
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-6f);
    CPoint far(15, -500);
    knob->onMouseMoved(far, kLButton);
    EXPECT_EQ(knob->getValue(), 1.0f);
    knob->onMouseUp(far, kLButton);
    knob->setValue(0.0f);
    knob->onMouseDown(p, kRButton);
    knob->onMouseMoved(up, kRButton);
    EXPECT_NEAR(knob->getValue(), 0.5f / 7.0f, 1e-6f);
    knob->onMouseUp(up, kRButton);
    EXPECT_EQ(knob->onMouseMoved(up, kLButton), kMouseEventNotHandled); // no drag any more
    // Control + left resets to the default value; the middle button does nothing.
    knob->setDefaultValue(0.3f);
    knob->onMouseDown(p, kControl | kLButton);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.3f);
    EXPECT_EQ(knob->onMouseDown(p, kMButton), kMouseEventNotHandled);
    EXPECT_FALSE(listener.values.empty());
    knob->forget();
    // A short strip shows its last frame for the values beyond it.
    CBitmap* shortStrip = stripOf(18, 10);
    auto* small = new JAnimKnob(CRect(10, 10, 26, 26), nullptr, 0, shortStrip);
    small->setValue(1.0f);
    Canvas canvas2;
    small->draw(&canvas2.context);
    EXPECT_EQ(canvas2.at(9, 9), 0xFF000009u);
    small->forget();
    strip->forget();
    shortStrip->forget();
    EXPECT_EQ(CBitmap::liveCount(), 0);
}

TEST(Slider, DragsResetsAndMarkers) {
    Recorder listener;
    auto* slider = new MegaSlider(CRect(10, 10, 18, 90), &listener, 1, 16, 16, 0.5f);
    slider->setValue(0.2f);
    CPoint p(12, 50), up(12, -50);
    slider->onMouseDown(p, kRButton);
    slider->onMouseMoved(up, kRButton); // 100 pixels with the right button: a seventh
    EXPECT_NEAR(slider->getValue(), 0.2f + 1.0f / 7.0f, 1e-5f);
    slider->onMouseMoved(up, kLButton);
    EXPECT_EQ(slider->getValue(), 1.0f); // the full range, clamped
    slider->onMouseUp(up, kLButton);
    slider->onMouseDown(p, kLButton | kDoubleClick);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    slider->setValue(0.9f);
    slider->onMouseDown(p, kControl | kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);

    // Vertical, zero inside the range: a band from the zero position to the value, black on a
    // light background, grey on a dark one.
    PixelImage light(64, 100);
    light.fill(0, 0, 64, 100, 0xFFE0E0E0u);
    slider->prepareFromBackground(&light);
    slider->setValue(1.0f);
    Canvas canvas;
    slider->draw(&canvas.context);
    EXPECT_EQ(canvas.at(12, 20), 0xFF000000u); // between zero (y 50) and the top
    EXPECT_EQ(canvas.at(12, 80), 0xFF808080u); // below the zero position: untouched
    slider->forget();

    // Zero at the bottom of the range: a two-pixel marker at the value, grey on a dark background.
    auto* marker = new MegaSlider(CRect(10, 10, 18, 90), nullptr, 1, 16, 16, 0.0f);
    PixelImage dark(64, 100);
    marker->prepareFromBackground(&dark);
    marker->setValue(0.5f);
    Canvas canvas2;
    marker->draw(&canvas2.context);
    const int y = 89 - static_cast<int>(78 * 0.5f);
    EXPECT_EQ(canvas2.at(12, y), 0xFF7F7F7Fu);
    EXPECT_EQ(canvas2.at(12, y - 1), 0xFF7F7F7Fu);
    EXPECT_EQ(canvas2.at(12, y + 2), 0xFF808080u);
    marker->forget();
}

TEST(Toggle, GlowPixelsAndFlips) {
    Recorder listener;
    auto* toggle = new MegaToggle(CRect(2, 2, 22, 22), &listener, 0); // 20 x 20, a 10 x 10 core
    PixelImage background(24, 24);
    background.fill(0, 0, 24, 24, makeArgb(255, 100, 100, 100));
    toggle->prepareFromBackground(&background);
    ASSERT_NE(toggle->onBitmap(), nullptr);
    const uint32_t* on = toggle->onBitmap()->getPixels();
    // Inside the ring: (100 x 191 / 255 = 74, then 74 x 55 / 255 = 15); green (100 x 191 + 14208) / 255
    // = 130, then (130 x 55 + 51000) / 255 = 228.
    EXPECT_EQ(on[10 * 20 + 10], makeArgb(255, 15, 228, 15));
    // The background under the core takes the blue "off" tint: 74 x 127 / 255 = 36, blue
    // (74 + 8192 / 191...) computed the same way.
    const int blue1 = (100 * 191 + 8192) / 255;
    EXPECT_EQ(background.at(12, 12), makeArgb(255, 36, 36, (blue1 * 127 + 28416) / 255));
    EXPECT_EQ(background.at(3, 3), makeArgb(255, 100, 100, 100)); // the ring keeps the background
    // Any button flips it.
    CPoint p(5, 5);
    toggle->onMouseDown(p, kMButton);
    EXPECT_EQ(toggle->getValue(), 1.0f);
    toggle->onMouseDown(p, kRButton);
    EXPECT_EQ(toggle->getValue(), 0.0f);
    EXPECT_EQ(listener.values.size(), 2u);
    // Half outside the background: nothing is written there and the glow reads 0.
    auto* edge = new MegaToggle(CRect(14, 14, 34, 34), nullptr, 0);
    edge->prepareFromBackground(&background);
    EXPECT_EQ(edge->onBitmap()->getPixels()[19 * 20 + 19] >> 24, 255u);
    toggle->forget();
    edge->forget();
}

TEST(Tabs, HitsAndMissingLayers) {
    std::vector<psdlite::PsdWriteLayer> layers;
    for (int v : {0, 2}) { // the layer for value 1 is missing
        psdlite::PsdWriteLayer l;
        l.name = "TB" + std::to_string(v);
        l.left = 100 + v * 30;
        l.top = 50;
        l.image = PixelImage(28, 20); // upper half normal, lower half selected
        l.image.fill(0, 10, 28, 20, 0xFFFFFFFFu);
        layers.push_back(std::move(l));
    }
    const auto bytes = psdlite::writePsd(300, 100, layers);
    psdlite::PsdDocument skin;
    skin.parse(bytes.data(), bytes.size());
    float v = 0.0f;
    Parameter p(90, 10, "TB", "", &v, CurveStepped, 1.0f, 1.0f, nullptr);
    SkinNode node;
    node.bounds = CRect(100, 50, 190, 60);
    Recorder listener;
    auto* tab = new MegaTab(nullptr, CRect(10, 5, 100, 15), node, &listener, 0, skin, p);
    ASSERT_EQ(tab->tabs().size(), 2u);
    EXPECT_EQ(tab->tabs()[1].rect, CRect(70, 5, 98, 15));
    EXPECT_EQ(tab->getMax(), 1.0f);
    CPoint second(98, 15); // edges included
    EXPECT_EQ(tab->onMouseDown(second, kLButton), kMouseEventHandled);
    EXPECT_EQ(tab->getValue(), 1.0f);
    CPoint gap(50, 10);
    EXPECT_EQ(tab->onMouseDown(gap, kLButton), kMouseEventNotHandled);
    Canvas canvas;
    tab->draw(&canvas.context);
    EXPECT_EQ(canvas.at(75, 10), 0xFFFFFFFFu); // the selected tab shows its lower half
    EXPECT_EQ(canvas.at(15, 10), 0xFF808080u); // the other its (transparent) upper half
    tab->forget();
    // No layers at all: clicks stay unhandled, the maximum is -1.
    auto* none = new MegaTab(nullptr, CRect(10, 5, 100, 15), node, nullptr, 0, psdlite::PsdDocument(), p);
    CPoint inside(20, 10);
    EXPECT_EQ(none->onMouseDown(inside, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(none->getMax(), -1.0f);
    none->forget();
}

TEST(Permutation, DragThirdItemToTheFront) {
    Recorder listener;
    auto* control = new PermutationControl(CRect(0, 0, 7 * 44, 16), &listener, 0, nullptr);
    control->setItems({"A", "B", "C", "D", "E", "F", "G"});
    control->setMax(5039.0f);
    control->setValue(0.0f);
    const std::vector<int> identity = control->order();
    ASSERT_EQ(identity, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    CPoint p(2 * 44 + 10, 5);
    control->onMouseDown(p, kLButton);
    EXPECT_EQ(control->draggedSlot(), 2);
    CPoint q(44 + 10, 5);
    control->onMouseMoved(q, kLButton);
    EXPECT_EQ(control->order(), (std::vector<int>{0, 2, 1, 3, 4, 5, 6}));
    CPoint r(10, 5);
    control->onMouseMoved(r, kLButton);
    EXPECT_EQ(control->order(), (std::vector<int>{2, 0, 1, 3, 4, 5, 6}));
    // Moving right while over a slot to the left changes nothing.
    CPoint back(12, 5);
    control->onMouseMoved(back, kLButton);
    EXPECT_EQ(control->draggedSlot(), 0);
    control->onMouseUp(back, kLButton);
    EXPECT_EQ(control->draggedSlot(), -1);
    std::vector<uint8_t> perm = {2, 0, 1, 3, 4, 5, 6};
    EXPECT_EQ(control->getValue(), static_cast<float>(indexFromPermutation(perm.data(), 7)));
    control->forget();
}

TEST(CompactMenu, SubmenusPicksZonesAndMarks) {
    float v = 0.0f;
    Parameter p(60, 8, "M", "", &v, CurveStepped, 1.0f, 1.0f, nullptr);
    p.setOptions("Bass\\Deep|Bass\\Round|Lead");
    Recorder listener;
    auto* menu = new TinyMenu(CRect(0, 0, 60, 8), &listener, 4, nullptr, &p);
    TreeMenu* top = menu->popup();
    ASSERT_EQ(top->getNbEntries(), 2);
    EXPECT_EQ(top->indexMap(), (std::vector<float>{-1.0f, 2.0f}));
    auto* bass = static_cast<TreeMenu*>(top->getSubMenu(0));
    ASSERT_NE(bass, nullptr);
    EXPECT_STREQ(top->getEntry(0)->getTitle(), "Bass");
    EXPECT_EQ(bass->getNbEntries(), 2);
    EXPECT_EQ(menu->getMax(), 2.0f);
    // Picking Round selects entry 1 and notifies; picking the submenu entry itself does nothing.
    bass->setValue(1.0f);
    EXPECT_EQ(menu->getValue(), 1.0f);
    ASSERT_EQ(listener.values.size(), 1u);
    top->setValue(0.0f);
    top->setValue(7.0f);
    EXPECT_EQ(listener.values.size(), 1u);
    // Exactly one check mark, in the submenu.
    int checks = 0;
    for (COptionMenu* m : {static_cast<COptionMenu*>(top), static_cast<COptionMenu*>(bass)})
        for (int i = 0; i < m->getNbEntries(); ++i) checks += m->isCheckEntry(i) ? 1 : 0;
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(bass->isCheckEntry(1));
    menu->setValue(2.0f);
    EXPECT_TRUE(top->isCheckEntry(1));
    EXPECT_FALSE(bass->isCheckEntry(1));

    // The field shows a grouped option by its title in its submenu; the rest whole.
    EXPECT_EQ(TinyMenu::faceText(p, 1), "Round");
    EXPECT_EQ(TinyMenu::faceText(p, 2), "Lead");

    // Step zones: the right edge adds one (kept at the last entry), 12 pixels left subtracts one,
    // 20 pixels left opens the pop-up (not attached here: the value stays).
    CPoint edge(59, 4), minus(48, 4), open(40, 4);
    menu->onMouseDown(edge, kLButton);
    EXPECT_EQ(menu->getValue(), 2.0f);
    menu->onMouseDown(minus, kLButton);
    EXPECT_EQ(menu->getValue(), 1.0f);
    menu->onMouseDown(open, kLButton);
    EXPECT_EQ(menu->getValue(), 1.0f);

    // New option texts rebuild the pop-up at the next draw.
    p.setOptions("One|Two");
    Canvas canvas;
    menu->draw(&canvas.context);
    EXPECT_EQ(menu->popup()->getNbEntries(), 3); // One, Two and the number 2 (the range has three values)
    EXPECT_EQ(menu->getMax(), 2.0f);
    EXPECT_EQ(menu->entryText(2), "2");
    menu->forget();

    // The first draw of a menu whose options are new (as at the first open after loading) rebuilds
    // the pop-up and keeps the current entry marked.
    {
        float w = 1.0f;
        Parameter fresh(60, 8, "F", "", &w, CurveStepped, 1.0f, 1.0f, nullptr);
        fresh.setOptions("Sine|Square|Saw");
        auto* first = new TinyMenu(CRect(0, 0, 60, 8), nullptr, 0, nullptr, &fresh);
        first->setValue(2.0f);
        ASSERT_TRUE(first->popup()->isCheckEntry(2));
        first->draw(&canvas.context);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(first->popup()->isCheckEntry(i), i == 2) << i;
        first->forget();
    }

    // A text too long for its field ends in ".." before the step zones: nothing is drawn under them,
    // while a short one is drawn whole.
    {
        PixelImage layer(64 * 4, 5); // 64 glyphs of 3 x 5 opaque pixels ('!' to '`')
        for (int g = 0; g < 64; ++g) layer.fill(g * 4, 0, g * 4 + 3, 5, 0xFFFFFFFFu);
        const GlyphSet glyphs = buildGlyphSet(layer);
        float w = 0.0f;
        Parameter named(40, 8, "L", "", &w, CurveStepped, 0.5f, 0.5f, nullptr);
        named.setOptions("AB|ABCDEFGHIJKLMNOP");
        auto* field = new TinyMenu(CRect(0, 0, 40, 8), nullptr, 0, &glyphs, &named);
        auto inkFrom = [&](int from) {
            Canvas c(40, 8);
            field->draw(&c.context);
            bool ink = false;
            for (int y = 0; y < 8; ++y)
                for (int x = from; x < 40; ++x) ink |= c.at(x, y) != 0xFF808080u;
            return ink;
        };
        field->setValue(1.0f);
        EXPECT_FALSE(inkFrom(40 - TinyMenu::kStepZone));
        EXPECT_TRUE(inkFrom(12));
        EXPECT_EQ(fitText("ABCDEFGHIJKLMNOP", glyphs, 22), "ABC.."); // five glyphs of 4 pixels
        field->setValue(0.0f);
        EXPECT_EQ(fitText("AB", glyphs, 8), "AB");
        EXPECT_EQ(fitText("AB", glyphs, 2), "");
        field->forget();
    }

    // A number range: centre 1, half range 1 offers 0, 1 and 2.
    Parameter n(20, 8, "N", "", &v, CurveStepped, 1.0f, 1.0f, nullptr);
    auto* numbers = new TinyMenu(CRect(0, 0, 20, 8), nullptr, 0, nullptr, &n);
    EXPECT_EQ(numbers->getMax(), 2.0f);
    EXPECT_STREQ(numbers->popup()->getEntry(2)->getTitle(), "2");
    numbers->forget();
    EXPECT_EQ(CView::liveCount(), 0);
}
