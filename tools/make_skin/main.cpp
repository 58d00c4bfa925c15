// make_skin: writes the factory skin, the three PSD files the editor reads.
//
//   make_skin FONT_FOLDER SKIN_FOLDER
//
// "tolvar_brume_skin.psd" holds the panel: the background "bg" (1021 x 715), one background per
// named page (the picture shown while that page is selected), the tab bars ("<ID><value>", upper
// half normal, lower half selected) and the layers that place the header's elements and the
// controls and elements of the arranged sections.
// "tolvar_brume_skin_knobs.psd" holds the four knob filmstrips "knob0" to "knob3" (63 frames each)
// and "tolvar_brume_skin_fonts.psd" the bitmap fonts "smallFont", "mediumFont" and "bigFont",
// rasterised here from DejaVu with FreeType.
//
// The panel is laid out from the plug-in's own declaration tree with the editor's layout code, so
// the skin follows the parameters as they are declared. Each module (oscillator, envelope, LFO,
// sequencer, stage, effect, play controls) keeps its declared arrangement but is moved into a
// captioned frame, the frames set in lines over their section and spread as far as its room allows
// (every named control, element and page gets a layer at its new place). A control that falls
// outside the panel or the page holding it, or lies on another control of its page, fails the
// build. Rules every layer keeps: it has a name, no two declaration nodes share it, and it has
// pixels (a layer without pixels would open a group).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/controls.h"
#include "editor/gui_editor.h"
#include "editor/pixel_image.h"
#include "editor/psd_reader.h"
#include "editor/psd_writer.h"
#include "editor/skin_tree.h"
#include "engine/synth_engine.h"

namespace {

using psdlite::PsdWriteLayer;

constexpr int kPanelWidth = 1021;
constexpr int kPanelHeight = 715;

// Colours of the look: dark slate panels, one calm tint per section, light text.
constexpr uint32_t kBase = 0xFF1C2126u;
constexpr uint32_t kHeader = 0xFF2A3138u;
constexpr uint32_t kEdge = 0xFF3D4750u;
constexpr uint32_t kPlateDark = 0xFF111417u;
constexpr uint32_t kPlateLight = 0xFFC9D3CCu;
constexpr uint32_t kTrack = 0xFF3A454Eu;
constexpr uint32_t kText = 0xFFE4EAEEu;
constexpr uint32_t kAccent = 0xFF7FC4D8u;
constexpr uint32_t kSections[] = {0xFF26303Au, 0xFF27332Du, 0xFF33302Au, 0xFF2F2A38u};

// ---------------------------------------------------------------------------------------------
// Fonts

struct FontSpec {
    const char* layer;
    const char* file;
    int pixelSize;
    int height;
    int baseline;
};

// '!' to '`': the glyph set the panel draws upper-case text with.
constexpr int kFirstGlyph = 33, kLastGlyph = 96;

bool rasteriseFont(FT_Library library, const std::string& folder, const FontSpec& spec, PixelImage& out) {
    FT_Face face;
    if (FT_New_Face(library, (folder + "/" + spec.file).c_str(), 0, &face) != 0) return false;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(spec.pixelSize));
    std::vector<PixelImage> glyphs;
    for (int c = kFirstGlyph; c <= kLastGlyph; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            return false;
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int w = std::max(1, static_cast<int>(bm.width));
        PixelImage g(w, spec.height);
        const int top = spec.baseline - face->glyph->bitmap_top;
        for (int y = 0; y < static_cast<int>(bm.rows); ++y)
            for (int x = 0; x < static_cast<int>(bm.width); ++x) {
                const int a = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                  ? ((bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1) * 255
                                  : bm.buffer[y * bm.pitch + x];
                if (a) g.set(x, top + y, (static_cast<uint32_t>(a) << 24) | (kText & 0xFFFFFFu));
            }
        // A column without ink inside a glyph (the gap of '"') would split it: mark it with alpha 1,
        // which the kerning profiles still count as transparent.
        for (int x = 0; x < w; ++x) {
            bool ink = false;
            for (int y = 0; y < spec.height; ++y) ink |= alphaOf(g.at(x, y)) != 0;
            if (!ink) g.set(x, spec.baseline, 0x01000000u | (kText & 0xFFFFFFu));
        }
        glyphs.push_back(std::move(g));
    }
    FT_Done_Face(face);
    int width = 0;
    for (const auto& g : glyphs) width += g.width() + 1;
    out = PixelImage(width, spec.height);
    int x = 0;
    for (const auto& g : glyphs) {
        out.copyFrom(g, 0, 0, g.width(), g.height(), x, 0);
        x += g.width() + 1;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Knobs

// One filmstrip of 63 frames of side d: a dark face with a track ring, the value arc from seven to
// five o'clock, and a light pointer.
PixelImage knobStrip(int d) {
    PixelImage strip(d, d * 63);
    const double c = (d - 1) / 2.0;
    const double outer = d / 2.0 - 0.8, inner = outer - std::max(1.6, d * 0.14);
    for (int f = 0; f < 63; ++f) {
        PixelImage frame(d, d);
        const double value = f / 62.0;
        const double end = -135.0 + 270.0 * value; // degrees from twelve o'clock, clockwise
        for (int y = 0; y < d; ++y)
            for (int x = 0; x < d; ++x) {
                const double dx = x - c, dy = y - c;
                const double r = std::hypot(dx, dy);
                const double angle = std::atan2(dx, -dy) * 180.0 / M_PI;
                uint32_t colour;
                double cover;
                if (r <= inner - 0.5) {
                    colour = 0xFF30373Eu;
                    cover = 1.0;
                } else if (r <= outer + 0.5) {
                    const bool lit = angle >= -135.0 && angle <= end && value > 0.0;
                    const bool track = angle >= -135.0 && angle <= 135.0;
                    colour = lit ? kAccent : (track ? 0xFF0D1013u : 0xFF30373Eu);
                    cover = std::clamp(outer + 0.5 - r, 0.0, 1.0);
                } else {
                    continue;
                }
                frame.set(x, y, (static_cast<uint32_t>(cover * 255.0) << 24) | (colour & 0xFFFFFFu));
            }
        const double a = end * M_PI / 180.0;
        const double len = inner - 0.8;
        strokeCapsule(frame, c + std::sin(a) * len * 0.25, c - std::cos(a) * len * 0.25,
                      std::max(0.6, d * 0.05), c + std::sin(a) * len, c - std::cos(a) * len,
                      std::max(0.6, d * 0.05), 0xFFEEF2F4u);
        strip.copyFrom(frame, 0, 0, d, d, 0, f * d);
    }
    return strip;
}

// ---------------------------------------------------------------------------------------------
// Layout

struct Layout {
    std::unique_ptr<SkinNode> root;
};

// Names of layout nodes and parameters used more than once: no layer may carry them.
std::map<std::string, int> nameCounts(const ParameterRegistry& registry) {
    std::map<std::string, int> counts;
    for (const LayoutNode& n : registry.layout) ++counts[n.name];
    for (const Parameter* p : registry.parameters) ++counts[p->id()];
    return counts;
}

// A placement layer: a transparent picture of the rectangle's size.
PsdWriteLayer placement(const std::string& name, const CRect& r) {
    PsdWriteLayer layer;
    layer.name = name;
    layer.left = r.left;
    layer.top = r.top;
    layer.image = PixelImage(std::max(1, r.width()), std::max(1, r.height()));
    return layer;
}

psdlite::PsdDocument documentOf(const std::vector<PsdWriteLayer>& layers) {
    const std::vector<uint8_t> bytes = psdlite::writePsd(kPanelWidth, kPanelHeight, layers);
    psdlite::PsdDocument doc;
    doc.parse(bytes.data(), bytes.size());
    doc.normaliseLayerNames();
    return doc;
}

std::unique_ptr<SkinNode> layOut(const ParameterRegistry& registry,
                                 const std::vector<PsdWriteLayer>& layers) {
    auto root = std::make_unique<SkinNode>();
    buildSkinTree(*root, registry, documentOf(layers));
    return root;
}

// Depth-first visit of every node with its nearest container node.
template <typename F> void visit(const SkinNode& node, const SkinNode* container, F&& f) {
    f(node, container);
    const SkinNode* inner = node.ownsContainer ? &node : container;
    for (const auto& child : node.children) visit(*child, inner, f);
}

const SkinNode* findNamed(const SkinNode& node, const ParameterRegistry& registry, const std::string& name) {
    const LayoutNode* ln = node.layoutNode(registry);
    if (ln && ln->name == name) return &node;
    for (const auto& child : node.children)
        if (const SkinNode* n = findNamed(*child, registry, name)) return n;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Arranging sections

// Whether the control factory gives this parameter a menu, toggle, tab bar or permutation control
// (whose faces carry text or a fixed glyph) rather than a knob or slider.
bool isCompact(const Parameter& p) {
    return p.curve == CurveStepped && !(p.halfRange >= 24.0f && !p.hasOptions());
}

// The layers that place things, by name, in the order they were first set.
class Placements {
public:
    void set(const std::string& name, const CRect& r) {
        auto it = index_.find(name);
        if (it == index_.end()) {
            index_[name] = layers_.size();
            layers_.push_back(placement(name, r));
        } else {
            layers_[it->second] = placement(name, r);
        }
    }
    bool has(const std::string& name) const { return index_.count(name) != 0; }
    const std::vector<PsdWriteLayer>& layers() const { return layers_; }

private:
    std::vector<PsdWriteLayer> layers_;
    std::map<std::string, size_t> index_;
};

// A framed group of controls on the panel with its caption, painted into the picture of the
// container named `owner`.
struct Frame {
    std::string owner;
    CRect rect; // panel coordinates
    std::string title;
};

// A module laid out by its declaration (one or more sibling nodes), moved as a whole.
struct Block {
    std::vector<const SkinNode*> nodes;
    CRect bounds;
    std::string title;
};

class Arranger {
public:
    Arranger(const ParameterRegistry& registry, const std::function<bool(const std::string&)>& unique,
             Placements& placements, std::vector<Frame>& frames)
        : registry_(registry), unique_(unique), placements_(placements), frames_(frames) {}

    // Moves a node and everything below it so that `from` lands on `to`, spreading it by sx across
    // and sy down: every control, element and group that has a name of its own gets a layer at its
    // new place. Sliders, displays and groups grow with the spread, knobs by the smaller of the two
    // (centred in their share); menus, toggles and tabs keep their size (their text does not grow).
    // A group (a page's container) is cut to `clip` so that it never covers a neighbour.
    void move(const SkinNode& node, CPoint from, CPoint to, double sx, double sy, const CRect& clip) {
        visit(node, nullptr, [&](const SkinNode& n, const SkinNode*) {
            std::string name;
            bool grows = true, knob = false;
            if (n.kind == SkinNode::kParameter) {
                const Parameter* p = registry_.at(n.index);
                if (!p || p->width < 0) return;
                name = p->id();
                grows = !isCompact(*p);
                knob = grows && n.bounds.width() == n.bounds.height();
            } else if (const LayoutNode* ln = n.layoutNode(registry_)) {
                name = ln->name;
            }
            if (!unique_(name)) return;
            auto scaled = [](int v, double s) { return static_cast<int>(std::floor(v * s)); };
            int left = to.x + scaled(n.bounds.left - from.x, sx),
                top = to.y + scaled(n.bounds.top - from.y, sy);
            int w = n.bounds.width(), h = n.bounds.height();
            if (knob) {
                const int cw = scaled(w, sx), ch = scaled(h, sy);
                w = h = scaled(w, std::min(sx, sy));
                left += (cw - w) / 2;
                top += (ch - h) / 2;
            } else if (grows) {
                w = scaled(w, sx);
                h = scaled(h, sy);
            }
            CRect r = CRect::fromSize(left, top, w, h);
            if (n.kind != SkinNode::kParameter) r.bound(clip);
            placements_.set(name, r);
        });
    }

    Block block(std::vector<const SkinNode*> nodes, std::string title) const {
        Block b{std::move(nodes), CRect(), std::move(title)};
        bool first = true;
        for (const SkinNode* n : b.nodes) {
            visit(*n, nullptr, [&](const SkinNode& d, const SkinNode*) {
                if (!shows(d)) return;
                if (first)
                    b.bounds = d.bounds;
                else
                    b.bounds.unite(d.bounds);
                first = false;
            });
        }
        return b;
    }

    // Places the blocks left to right in `area`, wrapping to a new line when one does not fit;
    // every block sits in a frame with its caption above and is spread by `scale` (less where the
    // area is too narrow for it), and further down by `stretch`. Each takes at least `cell` pixels
    // of width. Answers the bottom of the last line.
    int flow(const std::vector<Block>& blocks, const CRect& area, const std::string& owner,
             double scale = 1.0, int cell = 0, double stretch = 1.0) {
        constexpr int kGap = 5, kTitle = 10, kCaption = 8; // a line for the captions under the last controls
        int x = area.left, y = area.top, lineHeight = 0;
        for (const Block& b : blocks) {
            const double s = std::max(1.0, std::min(scale, (area.width() - 6.0) / b.bounds.width()));
            const int bw = static_cast<int>(std::ceil(b.bounds.width() * s));
            const int bh = static_cast<int>(std::ceil(b.bounds.height() * s * stretch));
            // A block as wide as the area keeps what margin is left.
            const int pad = std::clamp((area.width() - bw) / 2, 0, 3);
            const int w = std::max(cell, bw + 2 * pad);
            const int h = bh + kTitle + pad + kCaption;
            if (x + w > area.right && x > area.left) {
                x = area.left;
                y += lineHeight + kGap;
                lineHeight = 0;
            }
            const CRect frame = CRect::fromSize(x, y, w, h);
            for (const SkinNode* n : b.nodes)
                move(*n, b.bounds.topLeft(), CPoint(x + pad, y + kTitle), s, s * stretch,
                     CRect(frame).inset(1, 1));
            frames_.push_back({owner, frame, b.title});
            x += w + kGap;
            lineHeight = std::max(lineHeight, h);
        }
        return y + lineHeight;
    }

    // Whether a node stands for something on the panel (a control or a named element).
    bool shows(const SkinNode& n) const {
        if (n.kind == SkinNode::kParameter) {
            const Parameter* p = registry_.at(n.index);
            return p && p->width > 0;
        }
        const LayoutNode* ln = n.layoutNode(registry_);
        return ln && (ln->kind == LayoutElement || ln->kind == LayoutLabel) && !ln->name.empty() &&
               ln->width > 1;
    }

    // Whether a node holds nothing that shows (an empty group or a spacer).
    bool empty(const SkinNode& node) const {
        bool any = false;
        visit(node, nullptr, [&](const SkinNode& n, const SkinNode*) { any |= shows(n); });
        return !any;
    }

private:
    const ParameterRegistry& registry_;
    const std::function<bool(const std::string&)>& unique_;
    Placements& placements_;
    std::vector<Frame>& frames_;
};

// The caption of a module, from the first control it declares.
std::string captionOf(const SkinNode& node, const ParameterRegistry& registry) {
    std::string id;
    visit(node, nullptr, [&](const SkinNode& n, const SkinNode*) {
        if (id.empty() && n.kind == SkinNode::kParameter)
            if (const Parameter* p = registry.at(n.index)) id = p->id();
    });
    static const std::pair<const char*, const char*> names[] = {
        {"FxOrder", "EFFECT ORDER"}, {"Dst", "DISTORTION"}, {"Phs", "PHASER"},
        {"ChF", "CHORUS"},           {"Dly", "DELAY"},      {"Rev", "REVERB"},
        {"Lim", "LIMITER"},          {"Eq", "EQUALIZER"},   {"VA", "AMP"},
        {"Kbd", "KEYBOARD"},         {"PC", "PLAY MODE"},   {"ARMIND", "ARPEGGIATOR"}};
    for (const auto& [prefix, name] : names)
        if (id.rfind(prefix, 0) == 0) return name;
    // Modulators: EG0AS, LF2F, LF101F, SQ0TT, SQ100TT (numbers from 100 are the global ones).
    for (const auto& [prefix, name] :
         {std::pair<const char*, const char*>{"EG", "ENVELOPE "}, {"LF", "LFO "}, {"SQ", "SEQUENCER "}}) {
        if (id.rfind(prefix, 0) != 0 || id.size() < 3 || id[2] < '0' || id[2] > '9') continue;
        const int n = std::atoi(id.c_str() + 2);
        return n >= 100 ? "GLOBAL " + std::string(name) + std::to_string(n - 99)
                        : std::string(name) + std::to_string(n + 1);
    }
    if (id.size() >= 2 && (id[0] == 'F' || id[0] == 'S' || id[0] == 'O') && id[1] >= '0' && id[1] <= '9')
        return std::string(id[0] == 'F'   ? "FILTER "
                           : id[0] == 'S' ? "SHAPER "
                                          : "OSCILLATOR ") +
               static_cast<char>(id[1] + 1);
    return "";
}

// The header's elements, placed in one line.
void headerLayers(Placements& placements) {
    struct Place {
        const char* name;
        int x, y, w, h;
    };
    static const Place places[] = {
        {"MHpClp", 150, 6, 14, 14},          {"MasterV", 176, 5, 16, 16},
        {"VOICE_DISP", 204, 5, 48, 7},       {"VU_DISP", 204, 14, 48, 7},
        {"BIGSLIDER_DESC", 266, 6, 196, 14}, {"BIGSLIDER_VALUE", 474, 6, 110, 14},
        {"BANK_LOAD", 598, 5, 104, 16},      {"CAT_LOAD", 706, 5, 104, 16},
        {"PROGRAM_PREV", 816, 5, 16, 16},    {"PROGRAM_LOAD", 836, 5, 126, 16},
        {"PROGRAM_NEXT", 966, 5, 16, 16},    {"PROGRAM_SAVE", 990, 5, 26, 16},
        {"PROGRAM_NAME", 836, 5, 126, 16}, // gets no view: the program menu shows the name
    };
    for (const Place& p : places) placements.set(p.name, CRect::fromSize(p.x, p.y, p.w, p.h));
}

// ---------------------------------------------------------------------------------------------
// Painting

void roundedPanel(PixelImage& image, const CRect& r, uint32_t fill, uint32_t edge) {
    image.fill(r.left + 1, r.top, r.right - 1, r.bottom, edge);
    image.fill(r.left, r.top + 1, r.right, r.bottom - 1, edge);
    image.fill(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, fill);
}

// Plates under the controls that own this container's picture (rectangles relative to it).
void paintPlates(PixelImage& image, const SkinNode& container, const ParameterRegistry& registry) {
    visit(container, nullptr, [&](const SkinNode& node, const SkinNode* owner) {
        if (node.kind != SkinNode::kParameter || owner != &container) return;
        const Parameter* p = registry.at(node.index);
        if (!p || p->width < 0) return;
        const CRect& r = node.relative;
        if (isCompact(*p)) {
            if (p->isTabs || p->isPermutation) return;
            if (p->centre == 0.5f && p->halfRange == 0.5f && !p->hasOptions()) {
                image.fill(r.left, r.top, r.right, r.bottom, kPlateDark);
                return;
            }
            image.fill(r.left, r.top, r.right, r.bottom, p->darkText ? kPlateLight : kPlateDark);
            if (p->stepArrows && r.width() > 30) {
                // The step zones: a small up and down mark at the right end.
                const uint32_t mark = p->darkText ? 0xFF5A6660u : 0xFF6C7880u;
                const int x = r.right - 13, y = r.top + r.height() / 2;
                for (int i = 0; i < 3; ++i) {
                    image.fill(x - i, y - 1 + i, x + i + 1, y + i, mark);
                    image.fill(x + 8 - i, y + 1 - i, x + 9 + i, y + 2 - i, mark);
                }
            }
            return;
        }
        if (r.width() != r.height()) image.fill(r.left, r.top, r.right, r.bottom, kTrack);
    });
}

PixelImage tabLayer(int w, int h, const std::string& text, const GlyphSet& font) {
    PixelImage image(w, 2 * h);
    roundedPanel(image, CRect(0, 0, w, h), 0xFF323A42u, kEdge);
    roundedPanel(image, CRect(0, h, w, 2 * h), kAccent, 0xFFA8DDEBu);
    const int tw = measureText(text.c_str(), font);
    const int ty = (h - 7) / 2;
    image.drawText((w - tw) / 2, ty, text.c_str(), font, false);
    image.drawText((w - tw) / 2, h + ty, text.c_str(), font, true);
    return image;
}

uint32_t mixColour(uint32_t a, uint32_t b, int amount) { // amount of b in 0..256
    auto ch = [&](int shift) {
        const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
        return static_cast<uint32_t>(x + (y - x) * amount / 256) << shift;
    };
    return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// A module's frame: a slightly lighter field than the section under it, a soft edge and the
// caption in its top line.
void paintFrame(PixelImage& image, const CRect& r, const std::string& title, const GlyphSet& font) {
    const uint32_t under = image.at(std::clamp((r.left + r.right) / 2, 0, std::max(0, image.width() - 1)),
                                    std::clamp(r.top + 1, 0, std::max(0, image.height() - 1)));
    roundedPanel(image, r, mixColour(under, 0xFFFFFFFFu, 12), mixColour(under, 0xFFFFFFFFu, 34));
    if (!title.empty()) image.drawText(r.left + 4, r.top + 2, title.c_str(), font, false);
}

// The root picture: the header, one tinted panel per top-level page (with its tab bar), the plates
// of the header's own views and the big slider's track.
void paintRoot(PixelImage& image, const SkinNode& root, const ParameterRegistry& registry,
               const std::vector<PsdWriteLayer>& layers) {
    image.fill(0, 0, kPanelWidth, kPanelHeight, kBase);
    image.fill(0, 0, kPanelWidth, 26, kHeader);
    image.fill(0, 26, kPanelWidth, 27, kEdge);
    int section = 0;
    std::function<void(const SkinNode&)> panels = [&](const SkinNode& n) {
        const LayoutNode* ln = n.layoutNode(registry);
        if (ln && ln->kind == LayoutPage) {
            // The panel takes in the page's tab bar (the tabs parameter whose value is the page's
            // selector). A page switched by a toggle or a menu lies in a module's frame instead.
            CRect r = n.bounds;
            bool tabbed = false;
            visit(root, nullptr, [&](const SkinNode& leaf, const SkinNode*) {
                const Parameter* p = leaf.kind == SkinNode::kParameter ? registry.at(leaf.index) : nullptr;
                if (p && p->isTabs && p->value == ln->data) {
                    r.unite(leaf.bounds);
                    tabbed = true;
                }
            });
            if (!tabbed) return;
            r.extend(2, 2);
            roundedPanel(image, r, kSections[section++ % 4], kEdge);
            return; // pages inside it share its panel
        }
        for (const auto& c : n.children) panels(*c);
    };
    panels(root);
    for (const char* name : {"BIGSLIDER_DESC", "BIGSLIDER_VALUE"}) {
        auto it = std::find_if(layers.begin(), layers.end(),
                               [&](const PsdWriteLayer& l) { return l.name == name; });
        if (it == layers.end()) continue;
        roundedPanel(image, CRect::fromSize(it->left, it->top, it->image.width(), it->image.height()),
                     kPlateDark, kEdge);
    }
    const SkinNode* owner = nullptr;
    CRect r;
    if (root.findElement("BIG SLIDER", registry, owner, r))
        image.fill(r.left, r.top, r.right, r.bottom, kPlateDark);
}

// Every shown control and every named element lies inside the panel and inside the page that holds it (else
// it is cut off), and no two controls of one page lie on each other. Reports each fault; false when any.
bool checkLayout(const SkinNode& root, const ParameterRegistry& registry) {
    bool ok = true;
    const CRect panel(0, 0, kPanelWidth, kPanelHeight);
    std::map<const SkinNode*, std::vector<const SkinNode*>> byHolder;
    visit(root, nullptr, [&](const SkinNode& node, const SkinNode* holder) {
        const CRect& r = node.bounds;
        const CRect& h = holder ? holder->bounds : panel;
        auto inside = [&](const CRect& outer) {
            return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right &&
                   r.bottom <= outer.bottom;
        };
        auto report = [&](const char* name) {
            std::fprintf(stderr,
                         "make_skin: error: %s (%d, %d, %d, %d) lies outside the %d x %d panel or its page "
                         "(%d, %d, %d, %d)\n",
                         name, r.left, r.top, r.right, r.bottom, kPanelWidth, kPanelHeight, h.left, h.top,
                         h.right, h.bottom);
            ok = false;
        };
        // The named elements: displays, browser menus and buttons, the big slider, learn buttons.
        const LayoutNode* ln = node.layoutNode(registry);
        if (ln && ln->kind == LayoutElement && !ln->name.empty() && ln->width > 1 && ln->height > 1 &&
            (!inside(panel) || !inside(h)))
            report(ln->name.c_str());
        const Parameter* p = node.kind == SkinNode::kParameter ? registry.at(node.index) : nullptr;
        if (!p || (p->width == -1 && p->height == -1) || node.index + 1 >= registry.size()) return;
        if (!inside(panel) || !inside(h)) report(p->id());
        for (const SkinNode* other : byHolder[holder])
            if (other->bounds.rectOverlap(r)) {
                std::fprintf(stderr, "make_skin: error: %s and %s lie on each other\n", p->id(),
                             registry.at(other->index)->id());
                ok = false;
            }
        byHolder[holder].push_back(&node);
    });
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Captions under knobs and sliders

// A short caption from a parameter's descriptive name: the word that says most (a trailing
// "Time", "Level", "Shape" or "Sensitivity" gives way to the word before it), shortened, with the
// name's trailing number. "Envelope Generator 1 Decay Time 2" gives DEC2.
std::string shortCaption(const Parameter& p) {
    std::vector<std::string> words;
    std::string word;
    for (const char* c = p.nameTemplate();; ++c) {
        if (*c == ' ' || *c == '\0') {
            word = word.substr(0, word.find('(')); // a unit in brackets says nothing here
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    std::string number;
    if (!words.empty() && std::isdigit(static_cast<unsigned char>(words.back()[0]))) {
        number = words.back();
        words.pop_back();
    }
    // The words after the module's name and number (or after the first word when there is none).
    size_t first = 1;
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == "%s" || std::isdigit(static_cast<unsigned char>(words[i][0]))) first = i + 1;
    if (first >= words.size()) return "";
    size_t pick = words.size() - 1;
    static const char* const generic[] = {"Time", "Level", "Shape", "Sensitivity", "Pass", "Up"};
    for (const char* g : generic)
        if (words[pick] == g && pick > first) {
            if (words[pick] == std::string("Pass")) return std::string(1, words[pick - 1][0]) + "P" + number;
            --pick;
            break;
        }
    static const std::map<std::string, std::string> shortWords = {
        {"Frequency", "FREQ"}, {"Freq", "FREQ"},     {"Resonance", "RES"}, {"Feedback", "FB"},
        {"Amplitude", "AMP"},  {"Attack", "ATK"},    {"Decay", "DEC"},     {"Release", "REL"},
        {"Sustain", "SUS"},    {"Velocity", "VEL"},  {"Drive", "DRV"},     {"Boost", "BST"},
        {"Spread", "SPRD"},    {"Phase", "PHS"},     {"Detune", "DET"},    {"Morph", "MRPH"},
        {"Period", "PER"},     {"Target", "TGT"},    {"Glide", "GLD"},     {"KeyTrack", "KT"},
        {"Harmonics", "HARM"}, {"Magnitude", "MAG"}, {"Panorama", "PAN"},  {"Talk", "XTLK"},
        {"Pick", "PICK"},      {"Damp", "DAMP"},     {"Threshold", "THR"}, {"Thres.", "THR"},
        {"Unstable", "UNST"},  {"Octave", "OCT"},    {"Octaves", "OCT"},   {"Speed", "SPD"},
        {"Width", "WIDE"},     {"Delay", "DLY"},     {"Mirror", "MIRR"},   {"Wrap", "WRAP"},
        {"Track", "KT"},       {"LowPass", "LP"},    {"HighPass", "HP"}};
    std::string text = words[pick];
    auto it = shortWords.find(text);
    if (it != shortWords.end())
        text = it->second;
    else if (text.size() > 4)
        text.resize(4);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text + number;
}

struct Caption {
    const SkinNode* holder;
    CRect rect; // panel coordinates
    std::string text;
};

// Places a caption under (or else over) each knob and slider where it fits: inside the control's
// page and frame, clear of every control, element, caption and frame title that can show at the
// same time.
std::vector<Caption> placeCaptions(const SkinNode& root, const ParameterRegistry& registry,
                                   const std::vector<Frame>& frames, const GlyphSet& font) {
    struct Item {
        const SkinNode* node;
        const SkinNode* holder;
        CRect rect;
    };
    std::vector<Item> items;
    std::map<const SkinNode*, const SkinNode*> holderOf;
    visit(root, nullptr, [&](const SkinNode& n, const SkinNode* holder) {
        if (n.ownsContainer) holderOf[&n] = holder;
        CRect r = n.bounds;
        if (n.kind == SkinNode::kParameter) {
            const Parameter* p = registry.at(n.index);
            if (!p || p->width <= 0) return;
            if (isCompact(*p)) r.extend(4, 4); // a toggle's glow
        } else {
            const LayoutNode* ln = n.layoutNode(registry);
            if (!ln || ln->kind != LayoutElement || ln->name.empty() || ln->width <= 1) return;
        }
        items.push_back({&n, holder ? holder : &root, r});
    });
    auto within = [&](const SkinNode* inner, const SkinNode* outer) {
        for (const SkinNode* h = inner; h; h = holderOf.count(h) ? holderOf[h] : nullptr)
            if (h == outer) return true;
        return false;
    };
    auto related = [&](const SkinNode* a, const SkinNode* b) { return within(a, b) || within(b, a); };
    std::vector<Caption> captions;
    for (const Item& item : items) {
        if (item.node->kind != SkinNode::kParameter) continue;
        const Parameter* p = registry.at(item.node->index);
        if (isCompact(*p)) continue;
        const std::string text = shortCaption(*p);
        if (text.empty()) continue;
        const CRect& c = item.node->bounds;
        const int w = measureText(text.c_str(), font), h = 7;
        const CRect* frame = nullptr;
        for (const Frame& f : frames)
            if (c.left >= f.rect.left && c.right <= f.rect.right && c.top >= f.rect.top &&
                c.bottom <= f.rect.bottom)
                frame = &f.rect;
        for (const int y : {c.bottom + 1, c.top - h - 1}) {
            const CRect r = CRect::fromSize((c.left + c.right - w) / 2, y, w, h);
            const CRect& box = item.holder->bounds;
            auto inside = [&](const CRect& o) {
                return r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom;
            };
            if (!inside(box) || (frame && !inside(CRect(frame->left + 1, frame->top + 10, frame->right - 1,
                                                        frame->bottom - 1))))
                continue;
            bool clear = true;
            for (const Item& other : items)
                clear &= other.node == item.node || !related(other.holder, item.holder) ||
                         !other.rect.rectOverlap(r);
            for (const Caption& other : captions)
                clear &=
                    !related(other.holder, item.holder) || !CRect(other.rect).extend(3, 0).rectOverlap(r);
            for (const Frame& f : frames)
                clear &= !CRect(f.rect.left, f.rect.top, f.rect.right, f.rect.top + 10).rectOverlap(r);
            if (!clear) continue;
            captions.push_back({item.holder, r, text});
            break;
        }
    }
    return captions;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_skin FONT_FOLDER SKIN_FOLDER\n");
        return 2;
    }
    const std::string fontFolder = argv[1], skinFolder = argv[2];
    std::filesystem::create_directories(skinFolder);

    // Fonts.
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return 1;
    const FontSpec specs[] = {{"smallFont", "DejaVuSans.ttf", 7, 7, 5},
                              {"mediumFont", "DejaVuSans.ttf", 7, 7, 5},
                              {"bigFont", "DejaVuSans-Bold.ttf", 11, 11, 9}};
    std::vector<PsdWriteLayer> fontLayers;
    GlyphSet medium, small;
    for (const FontSpec& spec : specs) {
        PsdWriteLayer layer;
        layer.name = spec.layer;
        if (!rasteriseFont(library, fontFolder, spec, layer.image)) {
            std::fprintf(stderr, "make_skin: cannot rasterise %s from %s\n", spec.layer, spec.file);
            return 1;
        }
        layer.top = static_cast<int32_t>(fontLayers.size()) * 16;
        if (std::string(spec.layer) == "mediumFont") medium = buildGlyphSet(layer.image);
        if (std::string(spec.layer) == "smallFont") small = buildGlyphSet(layer.image);
        fontLayers.push_back(std::move(layer));
    }
    FT_Done_FreeType(library);

    // The engine is large (its voices live inside it): keep it off the stack.
    const auto engine = std::make_unique<SynthEngine>();
    const ParameterRegistry& registry = *engine->registry;
    const auto counts = nameCounts(registry);
    const std::function<bool(const std::string&)> unique = [&](const std::string& name) {
        auto it = counts.find(name);
        return !name.empty() && (it == counts.end() || it->second == 1);
    };

    // Placement: the header in one line; the voice stages and effects with their tab bar in the
    // right-hand column beside the oscillators and modulators.
    Placements placements;
    placements.set("bg", CRect(0, 0, kPanelWidth, kPanelHeight));
    headerLayers(placements);
    const CRect rightColumn(722, 30, kPanelWidth - 1, kPanelHeight - 4);
    if (unique("STAGES"))
        placements.set("STAGES", CRect::fromSize(rightColumn.left, 30, rightColumn.width(), 14));
    const CRect pageRect(rightColumn.left, 46, rightColumn.right, rightColumn.bottom);
    for (const char* name : {"stagesOrFx", "stages", "fx"})
        if (unique(name)) placements.set(name, pageRect);
    std::unique_ptr<SkinNode> root = layOut(registry, placements.layers());
    // The effect-order control shows 44 pixels per item: widen it to fit all its slots.
    visit(*root, nullptr, [&](const SkinNode& node, const SkinNode*) {
        const Parameter* p = node.kind == SkinNode::kParameter ? registry.at(node.index) : nullptr;
        if (!p || !p->isPermutation || !unique(p->id())) return;
        const int width = PermutationControl::kSlotWidth * (p->optionCount() - 1) + 32;
        if (width > node.bounds.width())
            placements.set(p->id(),
                           CRect::fromSize(node.bounds.left, node.bounds.top, width, node.bounds.height()));
    });
    root = layOut(registry, placements.layers());

    // The modulators' pages reach further down, leaving the room below for the play controls.
    constexpr int kModulatorsBottom = 584;
    for (const char* name : {"egtab", "lfo", "seq", "cc", "eg14tab", "eg58tab"})
        if (const SkinNode* n = findNamed(*root, registry, name); n && unique(name))
            placements.set(name, CRect(n->bounds.left, n->bounds.top, n->bounds.right, kModulatorsBottom));
    root = layOut(registry, placements.layers());

    // Every page child gets a layer of its own, its background picture, here at its natural place
    // (which keeps the sections' sizes while their contents move).
    visit(*root, nullptr, [&](const SkinNode& node, const SkinNode*) {
        if (&node == root.get() || !node.ownsContainer || node.kind != SkinNode::kGroup) return;
        const LayoutNode* ln = node.layoutNode(registry);
        if (ln && unique(ln->name) && !placements.has(ln->name)) placements.set(ln->name, node.bounds);
    });
    // The stages, the effects and the play controls: each module in a captioned frame, the frames
    // in lines, spread as far as their area allows.
    std::vector<Frame> frames;
    Arranger arranger(registry, unique, placements, frames);
    // The largest spread (at most `largest`) whose lines fit the area, then as much more spread
    // downwards as the area's height leaves room for.
    auto fit = [&](const std::vector<Block>& blocks, const CRect& area, const std::string& owner, bool cells,
                   double largest = 2.0, double tallest = 1.35) {
        const Placements before = placements;
        const size_t framed = frames.size();
        auto attempt = [&](double scale, double stretch) {
            placements = before;
            frames.resize(framed);
            int cell = 0;
            if (cells)
                for (const Block& b : blocks)
                    cell = std::max(cell, static_cast<int>(std::ceil(b.bounds.width() * scale)) + 6);
            return arranger.flow(blocks, area, owner, scale, cell, stretch) <= area.bottom;
        };
        double scale = largest;
        while (scale > 1.0 && !attempt(scale, 1.0)) scale -= 0.05;
        scale = std::max(scale, 1.0);
        double stretch = 1.0;
        while (stretch + 0.05 <= tallest && attempt(scale, stretch + 0.05)) stretch += 0.05;
        attempt(scale, stretch);
    };
    if (const SkinNode* stages = findNamed(*root, registry, "stages")) {
        // An empty column opens each stage: a stage is the module after it with its two sends.
        std::vector<Block> blocks;
        std::vector<const SkinNode*> stage;
        auto close = [&] {
            if (!stage.empty()) blocks.push_back(arranger.block(stage, captionOf(*stage.front(), registry)));
            stage.clear();
        };
        for (const auto& c : stages->children) {
            const LayoutNode* ln = c->layoutNode(registry);
            if (ln && ln->kind == LayoutColumn && c->children.empty())
                close();
            else if (!arranger.empty(*c))
                stage.push_back(c.get());
        }
        close();
        fit(blocks, CRect(pageRect).inset(4, 4), "stages", true);
    }
    for (const char* name : {"eg14tab", "eg58tab", "lfo", "seq"}) {
        // One frame per envelope, LFO or sequencer (each a row of its page).
        const SkinNode* page = findNamed(*root, registry, name);
        if (!page) continue;
        std::vector<Block> blocks;
        for (const auto& c : page->children)
            if (!arranger.empty(*c)) blocks.push_back(arranger.block({c.get()}, captionOf(*c, registry)));
        fit(blocks, CRect(page->bounds).inset(0, 3), name, false, 1.25);
    }
    for (const char* name : {"osc12", "osc34"}) {
        // Two oscillators per page, side by side: a new one starts where the first control's
        // oscillator number changes.
        const SkinNode* page = findNamed(*root, registry, name);
        if (!page) continue;
        std::vector<Block> blocks;
        std::vector<const SkinNode*> oscillator;
        std::string current;
        auto close = [&] {
            if (!oscillator.empty())
                blocks.push_back(arranger.block(oscillator, captionOf(*oscillator.front(), registry)));
            oscillator.clear();
        };
        for (const auto& c : page->children) {
            if (arranger.empty(*c)) continue;
            const std::string caption = captionOf(*c, registry);
            if (caption != current) close();
            current = caption;
            oscillator.push_back(c.get());
        }
        close();
        fit(blocks, CRect(page->bounds).inset(4, 4), name, true);
    }
    if (const SkinNode* fx = findNamed(*root, registry, "fx")) {
        // Each effect is a row of one of the columns.
        std::vector<Block> blocks;
        for (const auto& column : fx->children)
            for (const auto& row : column->children)
                if (!arranger.empty(*row))
                    blocks.push_back(arranger.block({row.get()}, captionOf(*row, registry)));
        fit(blocks, CRect(pageRect).inset(0, 4), "fx", false);
    }
    // Below the modulators' page: the keyboard row, the play-mode row and the arpeggiator's controls.
    const SkinNode* modulators = findNamed(*root, registry, "lfoOrEnv");
    const SkinNode* playColumn = nullptr;
    visit(*root, nullptr, [&](const SkinNode& n, const SkinNode*) {
        for (const auto& c : n.children)
            if (c.get() == modulators) playColumn = &n;
    });
    if (playColumn) {
        std::vector<Block> blocks;
        std::vector<const SkinNode*> rest;
        bool after = false;
        for (const auto& c : playColumn->children) {
            if (c.get() == modulators)
                after = true;
            else if (after && !arranger.empty(*c)) {
                if (c->layoutKind(registry) == LayoutRow)
                    blocks.push_back(arranger.block({c.get()}, captionOf(*c, registry)));
                else
                    rest.push_back(c.get());
            }
        }
        if (!rest.empty()) blocks.push_back(arranger.block(rest, captionOf(*rest.front(), registry)));
        const CRect area(modulators->bounds.left, modulators->bounds.bottom + 6, modulators->bounds.right,
                         kPanelHeight - 4);
        fit(blocks, area, "", false, 1.3, 1.0);
    }
    root = layOut(registry, placements.layers());

    // Knobs: each of the four strips fits the smallest knob of its class; a larger knob of the class
    // shrinks to that size, centred in its place, so that every knob shows its whole face.
    int knobSide[4] = {};
    auto knobOf = [&](const SkinNode& n) -> const Parameter* {
        const Parameter* p = n.kind == SkinNode::kParameter ? registry.at(n.index) : nullptr;
        return p && p->width > 0 && !isCompact(*p) && n.bounds.width() == n.bounds.height() ? p : nullptr;
    };
    visit(*root, nullptr, [&](const SkinNode& n, const SkinNode*) {
        if (!knobOf(n)) return;
        int& side = knobSide[GuiEditor::knobStripIndex(n.bounds.width())];
        side = side ? std::min(side, n.bounds.width()) : n.bounds.width();
    });
    visit(*root, nullptr, [&](const SkinNode& n, const SkinNode*) {
        const Parameter* p = knobOf(n);
        if (!p || !unique(p->id())) return;
        const int side = knobSide[GuiEditor::knobStripIndex(n.bounds.width())], d = n.bounds.width() - side;
        if (d > 0)
            placements.set(p->id(), CRect::fromSize(n.bounds.left + d / 2, n.bounds.top + d / 2, side, side));
    });
    root = layOut(registry, placements.layers());

    // Declarations that outgrow the panel, or controls cut off by their page or lying on each other,
    // fail the build.
    if (!checkLayout(*root, registry)) return 1;

    // Paint: the root picture, then each container's own, on top of the picture of the container
    // that holds it.
    std::vector<PsdWriteLayer> layers = placements.layers();
    std::map<const SkinNode*, PixelImage> pictures;
    PixelImage& bg = pictures[root.get()];
    bg = PixelImage(kPanelWidth, kPanelHeight);
    paintRoot(bg, *root, registry, layers);
    for (const Frame& f : frames)
        if (f.owner.empty()) paintFrame(bg, f.rect, f.title, medium);
    paintPlates(bg, *root, registry);
    const std::vector<Caption> captions = placeCaptions(*root, registry, frames, small);
    auto caption = [&](PixelImage& image, const SkinNode& holder) {
        for (const Caption& c : captions)
            if (c.holder == &holder)
                image.drawText(c.rect.left - holder.bounds.left, c.rect.top - holder.bounds.top,
                               c.text.c_str(), small, false);
    };
    caption(bg, *root);
    visit(*root, nullptr, [&](const SkinNode& node, const SkinNode* holder) {
        if (&node == root.get() || !node.ownsContainer || !holder) return;
        const LayoutNode* ln = node.layoutNode(registry);
        if (!ln || !unique(ln->name)) return;
        const PixelImage& under = pictures.at(holder);
        PixelImage image(std::max(1, node.bounds.width()), std::max(1, node.bounds.height()));
        image.copyFrom(under, node.bounds.left - holder->bounds.left, node.bounds.top - holder->bounds.top,
                       image.width(), image.height(), 0, 0);
        for (const Frame& f : frames)
            if (f.owner == ln->name)
                paintFrame(image, CRect(f.rect).offset(-node.bounds.left, -node.bounds.top), f.title, medium);
        paintPlates(image, node, registry);
        caption(image, node);
        pictures[&node] = std::move(image);
    });
    for (PsdWriteLayer& layer : layers) {
        const SkinNode* node = layer.name == "bg" ? root.get() : findNamed(*root, registry, layer.name);
        auto it = node ? pictures.find(node) : pictures.end();
        if (it != pictures.end()) layer.image = it->second;
    }
    const PixelImage background = bg;

    // Tab bars.
    for (int i = 0; i < registry.size(); ++i) {
        const Parameter* p = registry.at(i);
        if (!p->isTabs || p->width <= 0) continue;
        const SkinNode* leaf = nullptr;
        visit(*root, nullptr, [&](const SkinNode& n, const SkinNode*) {
            if (n.kind == SkinNode::kParameter && n.index == i) leaf = &n;
        });
        if (!leaf) continue;
        const int lo = roundHalfUp(p->centre - p->halfRange), hi = roundHalfUp(p->centre + p->halfRange);
        const int n = hi - lo + 1;
        const int gap = 2, w = (leaf->bounds.width() - gap * (n - 1)) / n, h = leaf->bounds.height();
        for (int v = lo; v <= hi; ++v) {
            const char* option = p->optionText(v - lo);
            PsdWriteLayer tab;
            tab.name = std::string(p->id()) + std::to_string(v);
            tab.left = leaf->bounds.left + (v - lo) * (w + gap);
            tab.top = leaf->bounds.top;
            tab.image = tabLayer(w, h, option ? option : std::to_string(v), medium);
            layers.push_back(std::move(tab));
        }
    }

    bool ok = writeFile(skinFolder + "/tolvar_brume_skin.psd",
                        psdlite::writePsd(kPanelWidth, kPanelHeight, layers, background));

    // Knob strips: the side of each class fits its knobs with one pixel around them.
    const int defaultSide[4] = {14, 22, 28, 36};
    std::vector<PsdWriteLayer> knobs;
    for (int k = 0; k < 4; ++k) {
        PsdWriteLayer layer;
        layer.name = "knob" + std::to_string(k);
        layer.left = k * 40;
        layer.image = knobStrip((knobSide[k] ? knobSide[k] : defaultSide[k]) + 2);
        knobs.push_back(std::move(layer));
    }
    ok = ok && writeFile(skinFolder + "/tolvar_brume_skin_knobs.psd", psdlite::writePsd(160, 63 * 40, knobs));
    ok =
        ok && writeFile(skinFolder + "/tolvar_brume_skin_fonts.psd", psdlite::writePsd(1021, 48, fontLayers));
    if (!ok) {
        std::fprintf(stderr, "make_skin: cannot write into %s\n", skinFolder.c_str());
        return 1;
    }
    return 0;
}
