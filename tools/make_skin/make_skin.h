// The pieces of the skin generator (tools/make_skin): its look, its fonts, the arrangement of the
// panel with a caption for every control, the painting and the checks that fail the build.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/pixel_image.h"
#include "editor/psd_writer.h"
#include "editor/skin_tree.h"

class Parameter;
class ParameterRegistry;

namespace skin {

constexpr int kPanelWidth = 1021;
constexpr int kPanelHeight = 715;
constexpr int kHeaderHeight = 34; // a line of captions over a line of fields

// ---------------------------------------------------------------------------------------------
// The look: dark slate panels with one calm tint per section, light captions, and light fields
// with dark text for everything that shows a choice.

constexpr uint32_t kBase = 0xFF1C2126u;
constexpr uint32_t kHeader = 0xFF2A3138u;
constexpr uint32_t kEdge = 0xFF3D4750u;
constexpr uint32_t kPlateDark = 0xFF111417u;
constexpr uint32_t kTrack = 0xFF3A454Eu;
constexpr uint32_t kField = 0xFFD5DDE1u;     // menus, browser fields, the version plate
constexpr uint32_t kFieldEdge = 0xFF93A1A9u; // their outline
constexpr uint32_t kFieldMark = 0xFF44525Au; // the step arrows on a field
constexpr uint32_t kText = 0xFFE9EEF1u;      // captions and frame titles
constexpr uint32_t kInk = 0xFF101418u;       // the text of the fields (the medium font)
constexpr uint32_t kAccent = 0xFF7FC4D8u;
constexpr uint32_t kSections[] = {0xFF26303Au, 0xFF27332Du, 0xFF33302Au, 0xFF2F2A38u};

// The least contrast of any text with what lies under it (the WCAG ratio for normal text), and of
// a button's picture with its field.
constexpr double kTextContrast = 4.5;
constexpr double kMarkContrast = 3.0;

// The contrast ratio of two colours (relative luminances L1 >= L2: (L1 + 0.05) / (L2 + 0.05)).
double contrast(uint32_t a, uint32_t b);
// The contrast of a text as a bitmap font draws it on a fill: its strokes (the pixels its glyphs
// cover by half or more, their mean luminance) against the fill. Thin strokes of a small font
// never reach the font's full colour, so this reads below contrast(font colour, fill).
double strokeContrast(const std::string& text, const GlyphSet& glyphs, uint32_t fill);

// ---------------------------------------------------------------------------------------------
// Fonts

// One bitmap font: its layer as the editor reads it and the glyphs cut from it, plus the colour
// its glyphs carry.
struct Font {
    PixelImage layer;
    GlyphSet glyphs;
    uint32_t colour = 0;
};

// A typeface for the texts written into the pictures here (captions, titles, tab names): laid out
// from its own advances and kerning, upper case, in one colour.
class Typeface {
public:
    bool load(const std::string& path, int pixelSize, uint32_t colour);
    int width(const std::string& text) const;
    // The rows of the text's box: the capitals sit in rows 0 to capHeight - 1, descenders below.
    int height() const { return height_; }
    int capHeight() const { return capHeight_; }
    // Whether every glyph of the text stays inside the box (none rises above the capitals).
    bool fits(const std::string& text) const;
    // Draws the text with the box's top-left corner at (x, y) over what the image holds.
    void draw(PixelImage& image, int x, int y, const std::string& text) const;
    uint32_t colour = 0;

private:
    struct Glyph {
        std::vector<uint8_t> coverage;
        int width = 0, rows = 0, left = 0, top = 0;
        long advance = 0; // 26.6
    };
    template <typename F> int run(const std::string& text, F&& place) const;
    std::vector<Glyph> glyphs_;                   // characters 32 to 126
    std::map<std::pair<int, int>, long> kerning_; // 26.6
    int height_ = 0, capHeight_ = 0;
};

struct Fonts {
    // The editor's three fonts ("smallFont", "mediumFont", "bigFont").
    Font small, medium, big;
    // Written into the pictures here: captions, frame titles and the tabs' names (normal, selected).
    Typeface caption, title, tabText, tabSelected;
};

// Rasterises every font from DejaVu in the folder; false (with a message) when one fails.
bool makeFonts(const std::string& folder, Fonts& fonts);
// Rows below the top of a glyph layer that hold ink (the height text drawn at row 0 needs).
int inkRows(const GlyphSet& glyphs);

// ---------------------------------------------------------------------------------------------
// The tree

// Depth-first visit of every node with its nearest container node.
template <typename F> void visit(const SkinNode& node, const SkinNode* container, F&& f) {
    f(node, container);
    const SkinNode* inner = node.ownsContainer ? &node : container;
    for (const auto& child : node.children) visit(*child, inner, f);
}

const SkinNode* findNamed(const SkinNode& node, const ParameterRegistry& registry, const std::string& name);
// The parameter of a control leaf that the factory gives a control; null otherwise.
const Parameter* shownParameter(const SkinNode& node, const ParameterRegistry& registry);
// The name of an element that the editor gives a view (displays, browser, learn buttons).
bool isNamedElement(const SkinNode& node, const ParameterRegistry& registry);

// ---------------------------------------------------------------------------------------------
// Layers and frames

// The layers that place things, by name, in the order they were first set.
class Placements {
public:
    void set(const std::string& name, const CRect& r);
    bool has(const std::string& name) const { return index_.count(name) != 0; }
    const std::vector<psdlite::PsdWriteLayer>& layers() const { return layers_; }

private:
    std::vector<psdlite::PsdWriteLayer> layers_;
    std::map<std::string, size_t> index_;
};

// A framed group of controls with its title, painted into the picture of the container named
// `owner` ("" for the root).
struct Frame {
    std::string owner;
    CRect rect; // panel coordinates
    std::string title;
};

// A text the skin writes into a container's picture, and what it names.
struct Caption {
    enum Kind { kOwn, kHeader, kRowLabel } kind = kOwn;
    const SkinNode* holder = nullptr; // the container whose picture holds it
    CRect rect;                       // panel coordinates
    std::string text;
    std::vector<const SkinNode*> names; // the controls or elements it names
};

// Lays the panel out from the registry's declarations: answers the layers, the frames and the
// captions, or false with a message when a section does not fit.
struct Panel {
    std::vector<psdlite::PsdWriteLayer> layers;
    std::vector<Frame> frames;
    std::vector<Caption> captions;
    std::unique_ptr<SkinNode> root;
    int knobSide[4] = {};
};
bool arrangePanel(const ParameterRegistry& registry, const Fonts& fonts, Panel& panel);

// The layout as the editor reads it from these layers.
std::unique_ptr<SkinNode> layOut(const ParameterRegistry& registry,
                                 const std::vector<psdlite::PsdWriteLayer>& layers);

// A control's own size on the panel (menus and the effect order as wide and tall as their texts
// need, toggles of one size, the rest as declared).
CRect controlSize(const Parameter& p, const Fonts& fonts);
// A control's caption, and the title of the module a node opens.
std::string captionOf(const Parameter& p);
// A control's place in a grid of controls (its row's caption and its column's header), or empty
// texts for a control that stands in none.
struct GridPlace {
    std::string row, column;
};
GridPlace gridPlaceOf(const Parameter& p);
std::string titleOf(const SkinNode& node, const ParameterRegistry& registry);
// The texts a compact menu can show (its options, or the numbers of its range).
std::vector<std::string> menuTexts(const Parameter& p);
// The click rectangle of a control or of an element's view.
CRect clickRect(const SkinNode& node, const ParameterRegistry& registry);

// ---------------------------------------------------------------------------------------------
// Pictures

// Every container's picture (the root's "bg" and each page child's), without the captions.
using Pictures = std::map<const SkinNode*, PixelImage>;
// The field and mark colours of the tabs, normal and selected (the text: tabText and medium).
constexpr uint32_t kTabFill = 0xFF323A42u, kTabEdge = kEdge, kTabSelectedFill = kAccent,
                   kTabSelectedEdge = 0xFFA8DDEBu;
Pictures paintPictures(const ParameterRegistry& registry, const Fonts& fonts, const Panel& panel);
// Writes the captions into the pictures, puts each picture into the layer of its container and
// adds the tab layers; answers the root's picture (the merged image).
PixelImage finishPictures(const ParameterRegistry& registry, const Fonts& fonts, Panel& panel,
                          Pictures& pictures);
// A knob filmstrip of 63 frames of the given side.
PixelImage knobStrip(int side);

// ---------------------------------------------------------------------------------------------
// Checks

// Everything the build promises about the panel: every control inside the panel and its page, no
// two click rectangles of controls shown together on each other, a caption for every control
// clear of everything else, every text (captions, titles, tabs, field texts) at 4.5:1 against what
// lies under it and not cut by its field or a step zone, and a visible picture under every control
// that draws nothing itself. The factory presets' names (under dataFolder) must fit the browser's
// fields. Reports each fault (on the standard error, or into `faults` when given); false when any.
bool checkPanel(const ParameterRegistry& registry, const Fonts& fonts, const Panel& panel,
                const Pictures& pictures, const std::string& dataFolder,
                std::vector<std::string>* faults = nullptr);

} // namespace skin
