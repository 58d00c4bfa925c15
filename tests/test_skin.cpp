// The skin tree: layout passes on a small declaration list, page switching, the control factory,
// and the factory skin with the real registry (every shown parameter gets a control; the skin's
// layer rules).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "core/data_files.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/controls.h"
#include "editor/gui_editor.h"
#include "editor/menus.h"
#include "editor/psd_reader.h"
#include "editor/psd_writer.h"
#include "editor/skin_tree.h"
#include "engine/synth_engine.h"
#include "gui/frame.h"
#include "plugin/tolvar_brume.h"

using psdlite::PsdDocument;
using psdlite::PsdWriteLayer;

namespace {

PsdDocument skinOf(const std::vector<std::pair<std::string, CRect>>& rects) {
    std::vector<PsdWriteLayer> layers;
    for (const auto& [name, r] : rects) {
        PsdWriteLayer l;
        l.name = name;
        l.left = r.left;
        l.top = r.top;
        l.image = PixelImage(r.width(), r.height());
        l.image.fill(0, 0, r.width(), r.height(), 0xFF404040u);
        layers.push_back(std::move(l));
    }
    const std::vector<uint8_t> bytes = psdlite::writePsd(400, 300, layers);
    PsdDocument doc;
    doc.parse(bytes.data(), bytes.size());
    doc.normaliseLayerNames();
    return doc;
}

// A small panel: a column holding a label, a row of two knobs and an element, and a page of two
// named columns chosen by `selector`.
struct SmallPanel {
    ParameterRegistry registry;
    float values[4] = {0.5f, 0.25f, 0.0f, 0.0f};
    float selector = 0.0f;

    SmallPanel() {
        registry.addLayoutNode(LayoutColumn, "", 0, 0, nullptr, "");
        registry.addLayoutNode(LayoutLabel, "title", 40, 9, nullptr, "AB");
        registry.addLayoutNode(LayoutRow, "knobs", 0, 0, nullptr, "");
        registry.add(new Parameter(20, 20, "K1", "", &values[0], CurveLinear, 0.5f, 0.5f, nullptr));
        registry.add(new Parameter(20, 20, "K2", "", &values[1], CurveLinear, 0.5f, 0.5f, nullptr));
        registry.addLayoutNode(LayoutElement, "DISP", 30, 10, nullptr, "");
        registry.addLayoutNode(LayoutEnd, "", 0, 0, nullptr, "");
        registry.addLayoutNode(LayoutPage, "pg", 0, 0, &selector, "");
        registry.addLayoutNode(LayoutColumn, "first", 0, 0, nullptr, "");
        registry.add(new Parameter(60, 8, "S1", "", &values[2], CurveLinear, 0.5f, 0.5f, nullptr));
        registry.addLayoutNode(LayoutEnd, "", 0, 0, nullptr, "");
        registry.addLayoutNode(LayoutColumn, "second", 0, 0, nullptr, "");
        registry.addLayoutNode(LayoutElement, "INNER", 10, 50, nullptr, "");
        registry.add(new Parameter(12, 12, "T1", "", &values[3], CurveStepped, 0.5f, 0.5f, nullptr));
        registry.addLayoutNode(LayoutEnd, "", 0, 0, nullptr, "");
        registry.addLayoutNode(LayoutEnd, "", 0, 0, nullptr, "");
        registry.addLayoutNode(LayoutEnd, "", 0, 0, nullptr, "");
    }
};

const SkinNode* child(const SkinNode& n, std::initializer_list<int> path) {
    const SkinNode* node = &n;
    for (int i : path) node = node->children.at(static_cast<size_t>(i)).get();
    return node;
}

} // namespace

TEST(SkinLayout, PassesOnASmallPanel) {
    SmallPanel panel;
    SkinNode root;
    buildSkinTree(root, panel.registry, PsdDocument());
    // Column: label (40 x 9), row knobs at y 9 (two 20 x 20 knobs and the 30 x 10 element), page
    // at y 29 whose children overlap at one origin.
    EXPECT_EQ(root.bounds, CRect(0, 0, 70, 91));
    const SkinNode* row = child(root, {0, 1});
    EXPECT_EQ(row->bounds, CRect(0, 9, 70, 29));
    EXPECT_EQ(child(*row, {1})->bounds, CRect(20, 9, 40, 29));
    EXPECT_EQ(child(*row, {2})->bounds, CRect(40, 9, 70, 29)); // stretched to the row's height
    const SkinNode* page = child(root, {0, 2});
    EXPECT_EQ(page->bounds, CRect(0, 29, 70, 91));
    const SkinNode* second = child(*page, {1});
    EXPECT_TRUE(second->ownsContainer);
    EXPECT_EQ(second->bounds, CRect(0, 29, 70, 91));
    EXPECT_EQ(child(*second, {1})->relative, CRect(0, 50, 12, 62)); // relative to its page child
    EXPECT_EQ(child(*row, {0})->relative, CRect(0, 9, 20, 29));     // relative to the root

    const SkinNode* owner = nullptr;
    CRect r;
    ASSERT_TRUE(root.findElement("INNER", panel.registry, owner, r));
    EXPECT_EQ(owner, second);
    EXPECT_EQ(r, CRect(0, 0, 70, 50));
    ASSERT_TRUE(root.findElement("DISP", panel.registry, owner, r));
    EXPECT_EQ(owner, &root);
    EXPECT_FALSE(root.findElement("title", panel.registry, owner, r)); // labels are not elements
    EXPECT_FALSE(root.findElement("K1", panel.registry, owner, r));

    // Layers: "bg" fixes the root's size; a group's layer moves it and its flow; a parameter's
    // layer places the control; duplicates: the first wins.
    SkinNode placed;
    buildSkinTree(placed, panel.registry,
                  skinOf({{"bg", CRect(0, 0, 300, 200)},
                          {"knobs", CRect(100, 100, 110, 105)},
                          {"K2", CRect(5, 150, 30, 175)},
                          {"K2", CRect(0, 0, 1, 1)}}));
    EXPECT_EQ(placed.bounds, CRect(0, 0, 300, 200));
    const SkinNode* knobs = child(placed, {0, 1});
    EXPECT_EQ(child(*knobs, {0})->bounds, CRect(100, 100, 120, 120));
    EXPECT_EQ(child(*knobs, {1})->bounds, CRect(5, 150, 30, 175));
    EXPECT_EQ(child(*knobs, {2})->bounds.left, 30); // the flow goes on from the placed control
    EXPECT_EQ(knobs->bounds.width(), 10);           // a named group takes its layer's size
}

TEST(SkinLayout, ViewsPagesAndTeardown) {
    SmallPanel panel;
    const auto skin = std::make_shared<const PsdDocument>(
        skinOf({{"bg", CRect(0, 0, 120, 100)}, {"second", CRect(0, 29, 70, 87)}}));
    SkinNode root;
    buildSkinTree(root, panel.registry, *skin);
    GuiEditor editor(nullptr);
    editor.controls().assign(4, nullptr);
    {
        CFrame* frame = new CFrame(root.bounds, nullptr, nullptr);
        root.buildViews(editor, panel.registry, frame, true, nullptr, nullptr, skin);
        ASSERT_NE(root.container, nullptr);
        frame->addView(root.container);
        EXPECT_NE(root.container->getBackground(), nullptr);
        EXPECT_EQ(editor.controls()[0]->getValue(), 0.5f);
        EXPECT_TRUE(dynamic_cast<MegaToggle*>(editor.controls()[3]) != nullptr);
        // The label's text is drawn into the background only when a background exists.
        const SkinNode* first = child(root, {0, 2, 0});
        const SkinNode* second = child(root, {0, 2, 1});
        EXPECT_EQ(first->container->getBackground(), nullptr);
        ASSERT_NE(second->container->getBackground(), nullptr);

        // Backgrounds show the shared skin's pixels: the root's, which nothing draws into, without
        // a copy; "second"'s with the rows the toggle tints copied, while the skin stays as read.
        const CBitmap* rootBackground = root.container->getBackground();
        EXPECT_EQ(rootBackground->getPixels(), skin->findLayer("bg")->image.data());
        const CBitmap* secondBackground = second->container->getBackground();
        const PixelImage& secondLayer = skin->findLayer("second")->image;
        const CRect toggle = editor.controls()[3]->getViewSize();
        const int cx = (toggle.left + toggle.right) / 2, cy = (toggle.top + toggle.bottom) / 2;
        const int grey = 0x40 * 191 / 255 * 127 / 255;
        const uint32_t tinted = makeArgb(255, grey, grey, ((0x40 * 191 + 8192) / 255 * 127 + 28416) / 255);
        EXPECT_EQ(secondBackground->row(cy)[cx], tinted);
        EXPECT_EQ(secondLayer.at(cx, cy), 0xFF404040u);
        EXPECT_EQ(secondBackground->row(cy)[0], 0xFF404040u);    // the toggle's ring keeps it
        EXPECT_EQ(secondBackground->row(0), secondLayer.row(0)); // a row above the toggle: shown
        // Asked for whole, the bitmap gets its own pixels, the tint included.
        const uint32_t* whole = secondBackground->getPixels();
        EXPECT_NE(whole, secondLayer.data());
        EXPECT_EQ(whole[cy * secondLayer.width() + cx], tinted);
        EXPECT_EQ(whole[0], 0xFF404040u);

        root.updatePages(panel.registry, nullptr);
        EXPECT_TRUE(root.container->isChild(first->container));
        EXPECT_FALSE(root.container->isChild(second->container));
        panel.selector = 1.0f;
        root.updatePages(panel.registry, nullptr);
        EXPECT_FALSE(root.container->isChild(first->container));
        EXPECT_TRUE(root.container->isChild(second->container));
        panel.selector = 0.5f; // rounds up to the second child
        root.updatePages(panel.registry, nullptr);
        EXPECT_TRUE(root.container->isChild(second->container));

        frame->removeView(root.container, false);
        root.destroyViews(nullptr, editor.controls());
        for (CControl* c : editor.controls()) EXPECT_EQ(c, nullptr);
        root.destroyViews(nullptr, editor.controls()); // a second teardown finds nothing
        frame->forget();
    }
    EXPECT_EQ(CView::liveCount(), 0);
    EXPECT_EQ(CBitmap::liveCount(), 0);
}

TEST(ControlFactory, KindTable) {
    GuiEditor editor(nullptr);
    float v = 0.0f;
    SkinNode node;
    const PsdDocument skin;
    struct Case {
        const char* what;
        int w, h, curve;
        float centre, range;
        const char* options;
        int tabs, permutation;
        const char* kind; // expected class, or null for no control
    };
    const Case cases[] = {
        {"no control", -1, -1, CurveLinear, 0.5f, 0.5f, nullptr, 0, 0, nullptr},
        {"toggle", 12, 12, CurveStepped, 0.5f, 0.5f, nullptr, 0, 0, "MegaToggle"},
        {"toggle with options", 12, 12, CurveStepped, 0.5f, 0.5f, "OFF|ON", 0, 0, "TinyMenu"},
        {"wide range", 20, 20, CurveStepped, 24.0f, 24.0f, nullptr, 0, 0, "JAnimKnob"},
        {"wide range slider", 40, 8, CurveStepped, 24.0f, 24.0f, nullptr, 0, 0, "MegaSlider"},
        {"number menu", 20, 8, CurveStepped, 3.0f, 2.0f, nullptr, 0, 0, "TinyMenu"},
        {"tabs", 90, 14, CurveStepped, 1.0f, 1.0f, "A|B|C", 1, 0, "MegaTab"},
        {"permutation", 200, 16, CurveStepped, 2.5f, 2.5f, "A|B|C", 0, 1, "PermutationControl"},
        {"knob", 25, 25, CurveExponential, 1.0f, 2.0f, nullptr, 0, 0, "JAnimKnob"},
        {"slider", 8, 40, CurveLinear, 0.0f, 1.0f, nullptr, 0, 0, "MegaSlider"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parameter p(c.w, c.h, "X", "", &v, c.curve, c.centre, c.range, nullptr);
        if (c.options) p.setOptions(c.options);
        p.isTabs = static_cast<uint8_t>(c.tabs);
        p.isPermutation = static_cast<uint8_t>(c.permutation);
        CControl* control =
            editor.createControl(nullptr, 7, p, CRect::fromSize(10, 10, c.w, c.h), node, skin, nullptr);
        if (!c.kind) {
            EXPECT_EQ(control, nullptr);
            continue;
        }
        ASSERT_NE(control, nullptr);
        EXPECT_NE(std::string(typeid(*control).name()).find(c.kind), std::string::npos)
            << typeid(*control).name();
        EXPECT_EQ(control->getTag(), 7);
        const std::string kind = c.kind;
        if (kind == "MegaToggle") {
            EXPECT_EQ(control->getViewSize(), CRect(6, 6, 26, 26));
        } else if (kind == "PermutationControl") {
            EXPECT_EQ(control->getMax(), 5.0f);
        } else if (kind == "MegaSlider") {
            EXPECT_FLOAT_EQ(static_cast<MegaSlider*>(control)->zeroPosition(), p.toNormalized(0.0f));
        }
        control->forget();
    }
    EXPECT_EQ(GuiEditor::knobStripIndex(14), 0);
    EXPECT_EQ(GuiEditor::knobStripIndex(22), 1);
    EXPECT_EQ(GuiEditor::knobStripIndex(23), 2);
    EXPECT_EQ(GuiEditor::knobStripIndex(28), 2);
    EXPECT_EQ(GuiEditor::knobStripIndex(29), 3);
    EXPECT_EQ(CView::liveCount(), 0);
}

// Every shown parameter gets a control inside the panel and inside the page that holds it, and no
// control takes the clicks meant for another: no two controls' rectangles (a toggle's grown by its
// glow, which answers its clicks) overlap while both are shown, in one container or in one and a
// container inside it.
TEST(FactorySkin, EveryShownParameterGetsAControlInsideThePanelClearOfTheOthers) {
    std::unique_ptr<tolvar_brume> plugin(new tolvar_brume(nullptr));
    GuiEditor* editor = plugin->getGuiEditor();
    ASSERT_TRUE(editor->open(nullptr));
    const ParameterRegistry& registry = *plugin->getEngine()->registry;
    EXPECT_EQ(editor->getFrame()->getViewSize(), CRect(0, 0, 1021, 715));
    const CRect panel(0, 0, 1021, 715);
    std::vector<std::pair<const CControl*, int>> controls;
    for (int i = 0; i < registry.size() - 1; ++i) { // the last one, "GLC", stays hidden
        const Parameter* p = registry.at(i);
        if (p->width == -1 && p->height == -1) continue;
        CControl* c = editor->control(i);
        ASSERT_NE(c, nullptr) << p->id();
        const CRect r = c->getFrameRect();
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= panel.right && r.bottom <= panel.bottom)
            << p->id();
        // Nor is it cut off by the page that holds it.
        const CView* parent = c->getParentView();
        ASSERT_NE(parent, nullptr) << p->id();
        const CRect box = parent->getViewSize(), own = c->getViewSize();
        EXPECT_TRUE(own.left >= 0 && own.top >= 0 && own.right <= box.width() && own.bottom <= box.height())
            << p->id();
        controls.push_back({c, i});
    }
    auto within = [](const CView* inner, const CView* outer) {
        for (const CView* v = inner; v; v = v->getParentView())
            if (v == outer) return true;
        return false;
    };
    int overlaps = 0;
    for (size_t a = 0; a < controls.size(); ++a)
        for (size_t b = a + 1; b < controls.size(); ++b) {
            const CView* pa = controls[a].first->getParentView();
            const CView* pb = controls[b].first->getParentView();
            if (!within(pa, pb) && !within(pb, pa)) continue; // never shown together
            if (controls[a].first->getFrameRect().rectOverlap(controls[b].first->getFrameRect())) {
                ++overlaps;
                ADD_FAILURE() << registry.at(controls[a].second)->id() << " and "
                              << registry.at(controls[b].second)->id() << " answer each other's clicks";
            }
        }
    EXPECT_EQ(overlaps, 0);
    editor->close();
}

TEST(FactorySkin, LayerRules) {
    const std::string folder = moduleFolder() + "/" + kDataFolderName + "/skin/";
    const auto engine = std::make_unique<SynthEngine>(); // too large for the stack
    std::map<std::string, int> counts;
    for (const LayoutNode& n : engine->registry->layout) ++counts[n.name];
    for (const Parameter* p : engine->registry->parameters) ++counts[p->id()];
    for (const char* file :
         {"tolvar_brume_skin.psd", "tolvar_brume_skin_knobs.psd", "tolvar_brume_skin_fonts.psd"}) {
        SCOPED_TRACE(file);
        PsdDocument doc;
        doc.loadPath(folder + file);
        ASSERT_FALSE(doc.layers.empty());
        std::set<std::string> names;
        for (const auto& layer : doc.layers) {
            EXPECT_FALSE(layer.name.empty());
            EXPECT_GT(layer.image.width(), 0) << layer.name; // a layer without pixels opens a group
            EXPECT_TRUE(names.insert(layer.name).second) << layer.name;
            const auto it = counts.find(layer.name);
            EXPECT_TRUE(it == counts.end() || it->second == 1) << "shared name " << layer.name;
        }
    }
    PsdDocument knobs;
    knobs.load("tolvar_brume_skin_knobs.psd");
    for (const char* name : {"knob0", "knob1", "knob2", "knob3"}) {
        const psdlite::PsdLayer* strip = knobs.findLayer(name);
        ASSERT_NE(strip, nullptr) << name;
        EXPECT_EQ(strip->image.height(), 63 * strip->image.width()) << name;
    }
    PsdDocument skin;
    skin.load("tolvar_brume_skin.psd");
    ASSERT_NE(skin.findLayer("bg"), nullptr);
    EXPECT_EQ(skin.findLayer("bg")->image.width(), 1021);
    EXPECT_EQ(skin.findLayer("bg")->image.height(), 715);
    PsdDocument fonts;
    fonts.load("tolvar_brume_skin_fonts.psd");
    for (const char* name : {"smallFont", "mediumFont", "bigFont"}) {
        const psdlite::PsdLayer* layer = fonts.findLayer(name);
        ASSERT_NE(layer, nullptr) << name;
        EXPECT_EQ(buildGlyphSet(layer->image).size(), 96u - 33u + 1u) << name; // '!' to '`'
    }
}

// The displays, the preset browser's menus and buttons, the big slider and the learn buttons all
// have their places on the panel, inside the page that holds them.
TEST(FactorySkin, ElementSlotsLieInsideThePanel) {
    const auto engine = std::make_unique<SynthEngine>();
    const ParameterRegistry& registry = *engine->registry;
    PsdDocument skin;
    skin.load("tolvar_brume_skin.psd");
    SkinNode root;
    buildSkinTree(root, registry, skin);
    std::vector<std::string> names = {"VU_DISP",      "LIM_DISP",     "VOICE_DISP",     "BIGSLIDER_VALUE",
                                      "BANK_LOAD",    "CAT_LOAD",     "PROGRAM_LOAD",   "PROGRAM_PREV",
                                      "PROGRAM_NEXT", "PROGRAM_SAVE", "BIGSLIDER_DESC", "BIG SLIDER",
                                      "PROGRAM_NAME"};
    for (int o = 0; o < 4; ++o)
        for (int k = 0; k < 3; ++k)
            names.push_back("O" + std::to_string(o) + "WaveDisplay" + std::to_string(k));
    for (int e = 0; e < 8; ++e) names.push_back("EG" + std::to_string(e) + "AdsrDisplay");
    for (char c = 'A'; c <= 'D'; ++c) names.push_back(std::string("CC Learn ") + c);
    for (const std::string& name : names) {
        const SkinNode* owner = nullptr;
        CRect r;
        ASSERT_TRUE(root.findElement(name, registry, owner, r)) << name;
        ASSERT_NE(owner, nullptr) << name;
        EXPECT_FALSE(r.isEmpty()) << name;
        const CRect box = owner->bounds;
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= box.width() && r.bottom <= box.height()) << name;
        const CRect onPanel = CRect(r).offset(box.left, box.top);
        EXPECT_TRUE(onPanel.left >= 0 && onPanel.top >= 0 && onPanel.right <= 1021 && onPanel.bottom <= 715)
            << name;
    }
}
