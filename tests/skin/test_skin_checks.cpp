// The skin generator's checks: the factory panel passes them all, and each check catches the fault
// it stands for when a panel is spoiled on purpose (a control without a caption, a caption that
// cannot be read or lies on a control, click rectangles on each other, a text cut by its field, a
// button or a toggle that shows nothing, a frame cut off by its page).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/controls.h"
#include "engine/synth_engine.h"
#include "make_skin.h"

namespace {

using namespace skin;

// Fixture shared by the checks below. The fonts and the engine are built once for the whole suite
// and outlive every test. The panel and its pictures are members, so SetUp builds them fresh for
// each test, and a panel spoiled in one test never reaches the next.
struct SkinChecks : ::testing::Test {
    static void SetUpTestSuite() {
        fonts = new Fonts;
        ASSERT_TRUE(makeFonts(BRUME_SKIN_FONT_FOLDER, *fonts));
        engine = new SynthEngine;
    }
    static void TearDownTestSuite() {
        delete engine;
        delete fonts;
    }
    void SetUp() override {
        // The panel must be arranged before it is painted, because paintPictures draws from the
        // arranged node bounds. The resulting pictures are looked up by node pointer, as with
        // holder and root below.
        ASSERT_TRUE(arrangePanel(*engine->registry, *fonts, panel));
        pictures = paintPictures(*engine->registry, *fonts, panel);
    }
    // Runs every check against the current panel and pictures and returns one message per fault;
    // an empty vector means the panel passed.
    std::vector<std::string> faults() {
        std::vector<std::string> found;
        checkPanel(*engine->registry, *fonts, panel, pictures, moduleFolder() + "/" + kDataFolderName,
                   &found);
        return found;
    }
    // Walks the whole tree and matches either a parameter's id or a layout node's name. The last
    // match in visiting order wins, and nullptr comes back when nothing matches. The const_cast is
    // needed because visit only hands out const nodes.
    SkinNode* node(const std::string& id) {
        SkinNode* found = nullptr;
        visit(*panel.root, nullptr, [&](const SkinNode& n, const SkinNode*) {
            const Parameter* p = n.kind == SkinNode::kParameter ? engine->registry->at(n.index) : nullptr;
            const LayoutNode* ln = n.layoutNode(*engine->registry);
            if ((p && id == p->id()) || (ln && id == ln->name)) found = const_cast<SkinNode*>(&n);
        });
        return found;
    }
    // A node to move, put back after the case.
    SkinNode* moved(const std::string& id) {
        SkinNode* n = node(id);
        movedNodes.push_back({n, n->bounds, n->relative});
        return n;
    }
    // Returns the first caption whose names list holds the node, or nullptr when no caption names
    // it.
    Caption* captionOf(const std::string& id) {
        const SkinNode* n = node(id);
        for (Caption& c : panel.captions)
            for (const SkinNode* named : c.names)
                if (named == n) return &c;
        return nullptr;
    }

    static Fonts* fonts;
    static SynthEngine* engine;
    Panel panel;
    Pictures pictures;
    struct Moved {
        SkinNode* node;
        CRect bounds, relative;
    };
    std::vector<Moved> movedNodes;
};

Fonts* SkinChecks::fonts = nullptr;
SynthEngine* SkinChecks::engine = nullptr;

// Matches by substring, so a case's fault text can leave out the varying tail of the message, such
// as the measured ratio after "LEVEL reads at".
bool mentions(const std::vector<std::string>& faults, const std::string& part) {
    for (const std::string& f : faults)
        if (f.find(part) != std::string::npos) return true;
    return false;
}

// Colours are 32-bit ARGB with full alpha. The ratio is the same in both orders, equal colours
// give 1, and black against white gives the maximum of 21.
TEST(SkinContrast, RatioOfLuminances) {
    EXPECT_NEAR(contrast(0xFF000000u, 0xFFFFFFFFu), 21.0, 1e-9);
    EXPECT_NEAR(contrast(0xFFFFFFFFu, 0xFF000000u), 21.0, 1e-9);
    EXPECT_NEAR(contrast(0xFF777777u, 0xFF777777u), 1.0, 1e-9);
    EXPECT_NEAR(contrast(0xFF767676u, 0xFFFFFFFFu), 4.54, 0.01); // the lightest grey that passes on white
}

TEST_F(SkinChecks, TheFactoryPanelPassesEveryCheck) {
    const std::vector<std::string> found = faults();
    EXPECT_TRUE(found.empty()) << found.size()
                               << " faults, the first: " << (found.empty() ? "" : found.front());
}

// Each case spoils one aspect of a correct panel and expects its own fault among the messages. The
// state is then restored, so the cases do not add up.
TEST_F(SkinChecks, EachCheckCatchesItsFault) {
    struct Case {
        const char* what;
        std::function<void(SkinChecks&)> spoil;
        const char* fault;
    };
    const Case cases[] = {
        {"a control without its caption",
         [](SkinChecks& t) {
             Caption* c = t.captionOf("O0Amp");
             ASSERT_NE(c, nullptr);
             c->names.clear();
         },
         "O0Amp has no caption"},
        {"a caption on a light patch",
         [](SkinChecks& t) {
             Caption* c = t.captionOf("O0Amp");
             ASSERT_NE(c, nullptr);
             PixelImage& image = t.pictures.at(c->holder);
             // The caption rectangle is in panel coordinates, while the holder's picture starts at
             // the holder's top-left corner. For example, a caption at left 120 in a holder at
             // left 100 is filled from x = 20.
             const CRect r = CRect(c->rect).offset(-c->holder->bounds.left, -c->holder->bounds.top);
             image.fill(r.left, r.top, r.right, r.bottom, 0xFFB0B0B0u);
         },
         "LEVEL reads at"},
        {"a caption on a control",
         [](SkinChecks& t) {
             Caption* c = t.captionOf("O0Amp");
             ASSERT_NE(c, nullptr);
             const CRect pan = t.node("O0Pan")->bounds;
             // Keeps the caption's size but puts its top-left corner on the pan control's top-left
             // corner.
             c->rect = CRect::fromSize(pan.left, pan.top, c->rect.width(), c->rect.height());
         },
         "the caption LEVEL lies on O0Pan"},
        {"a toggle edge to edge with a knob (its glow takes the knob's clicks)",
         [](SkinChecks& t) {
             SkinNode* toggle = t.moved("LF0TT");
             const CRect knob = t.node("LF0PH")->bounds;
             // Starts the toggle at the knob's right edge and top, so the two rectangles only
             // touch. The check still has to report them as lying on each other.
             toggle->bounds =
                 CRect::fromSize(knob.right, knob.top, toggle->bounds.width(), toggle->bounds.height());
         },
         "LF0PH and LF0TT lie on each other"},
        {"a menu too narrow for its texts",
         [](SkinChecks& t) {
             SkinNode* menu = t.moved("LF0F");
             // A width of 40 is too narrow for the menu's longest text.
             menu->bounds.right = menu->bounds.left + 40;
         },
         "LF0F: \"Random Smooth\" is cut"},
        {"the save button with a flat face",
         [](SkinChecks& t) {
             const CRect r = t.node("PROGRAM_SAVE")->bounds;
             // Paints the button's area of the root picture with plain field colour, so the
             // button's face carries no mark.
             t.pictures.at(t.panel.root.get()).fill(r.left, r.top, r.right, r.bottom, kField);
         },
         "PROGRAM_SAVE shows no mark"},
        {"a toggle whose well is as light as its off look",
         [](SkinChecks& t) {
             const CRect r = t.node("MHpClp")->bounds;
             PixelImage& bg = t.pictures.at(t.panel.root.get());
             // A blue ring 4 pixels wide around the toggle, then white inside it, so the well is
             // at least as light as the toggle's off look.
             bg.fill(r.left - 4, r.top - 4, r.right + 4, r.bottom + 4, 0xFF5F5FDEu);
             bg.fill(r.left, r.top, r.right, r.bottom, 0xFFFFFFFFu);
         },
         "MHpClp: its off look"},
        {"a browser field lower than the kit font's line",
         [](SkinChecks& t) { t.moved("BANK_LOAD")->relative.bottom -= 2; },
         "BANK_LOAD: its text is cut by the field's height"},
        {"a frame past its page",
         [](SkinChecks& t) {
             // Widening by 400 pushes the frame's right edge past its page.
             for (Frame& f : t.panel.frames)
                 if (f.title == "LFO 2") f.rect.right += 400;
         },
         "the frame LFO 2 is cut off by its page"},
    };
    // A clean start proves that any fault found later comes from that case's spoil.
    ASSERT_TRUE(faults().empty());
    // Pictures, captions and frames are copied whole. Node geometry lives in the tree, so it is
    // restored through movedNodes instead. The two picture-only cases use node() because they move
    // nothing.
    const Pictures paintedPictures = pictures;
    const std::vector<Caption> captions = panel.captions;
    const std::vector<Frame> frames = panel.frames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An ASSERT inside a spoil returns only from the lambda, so the loop still checks and
        // restores.
        c.spoil(*this);
        const std::vector<std::string> found = faults();
        EXPECT_TRUE(mentions(found, c.fault))
            << found.size() << " faults, the first: " << (found.empty() ? "none" : found.front());
        // As painted again.
        pictures = paintedPictures;
        panel.captions = captions;
        panel.frames = frames;
        for (auto& [n, bounds, relative] : movedNodes) {
            n->bounds = bounds;
            n->relative = relative;
        }
        movedNodes.clear();
    }
}

// The effect order's names, as the control draws them, read at 4.5:1 on every colour of its slots;
// on the mid-grey slots of old their thin strokes read near 3:1 though their ink alone would pass.
TEST_F(SkinChecks, EffectOrderNamesReadAtTheirStrokes) {
    // Scans the registry by id; if ids repeat, the last match is kept.
    const Parameter* order = nullptr;
    for (const Parameter* p : engine->registry->parameters)
        if (std::string(p->id()) == "FxOrder") order = p;
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->optionCount(), 7);
    for (int k = 0; k < order->optionCount(); ++k) {
        const std::string name = order->optionText(k);
        for (uint32_t fill : PermutationControl::kSlotColours)
            EXPECT_GE(strokeContrast(name, fonts->medium.glyphs, fill), kTextContrast)
                << name << " on " << fill;
        // The old mid-grey fails when measured at the strokes, yet the plain ink colour passes on
        // it at the next line. Only the stroke measure tells this slot colour apart.
        EXPECT_LT(strokeContrast(name, fonts->medium.glyphs, 0xFF858585u), kTextContrast) << name;
        EXPECT_GE(contrast(fonts->medium.colour, 0xFF858585u), kTextContrast);
    }
}

} // namespace
