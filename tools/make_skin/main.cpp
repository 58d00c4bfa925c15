// make_skin: writes the factory skin, the three PSD files the editor reads.
//
//   make_skin FONT_FOLDER SKIN_FOLDER
//
// "tolvar_brume_skin.psd" holds the panel: the background "bg" (1021 x 715), one background per
// named page (the picture shown while that page is selected), the tab bars ("<ID><value>", upper
// half normal, lower half selected) and the layers that place the header's elements.
// "tolvar_brume_skin_knobs.psd" holds the four knob filmstrips "knob0" to "knob3" (63 frames each)
// and "tolvar_brume_skin_fonts.psd" the bitmap fonts "smallFont", "mediumFont" and "bigFont",
// rasterised here from DejaVu with FreeType.
//
// The panel is laid out from the plug-in's own declaration tree with the editor's layout code, so
// the skin follows the parameters as they are declared. Rules every layer keeps: it has a name, no
// two declaration nodes share it, and it has pixels (a layer without pixels would open a group).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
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

// The header's elements, placed in one line.
void headerLayers(std::vector<PsdWriteLayer>& layers) {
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
    };
    for (const Place& p : places) layers.push_back(placement(p.name, CRect::fromSize(p.x, p.y, p.w, p.h)));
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
        if (p->curve == CurveStepped && !(p->halfRange >= 24.0f && !p->hasOptions())) {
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
    GlyphSet medium;
    for (const FontSpec& spec : specs) {
        PsdWriteLayer layer;
        layer.name = spec.layer;
        if (!rasteriseFont(library, fontFolder, spec, layer.image)) {
            std::fprintf(stderr, "make_skin: cannot rasterise %s from %s\n", spec.layer, spec.file);
            return 1;
        }
        layer.top = static_cast<int32_t>(fontLayers.size()) * 16;
        if (std::string(spec.layer) == "mediumFont") medium = buildGlyphSet(layer.image);
        fontLayers.push_back(std::move(layer));
    }
    FT_Done_FreeType(library);

    SynthEngine engine;
    const ParameterRegistry& registry = *engine.registry;
    const auto counts = nameCounts(registry);
    auto unique = [&](const std::string& name) {
        auto it = counts.find(name);
        return !name.empty() && (it == counts.end() || it->second == 1);
    };

    // Placement: the header in one line; the voice stages and effects with their tab bar in the
    // right-hand column beside the oscillators and modulators.
    std::vector<PsdWriteLayer> placements;
    placements.push_back(placement("bg", CRect(0, 0, kPanelWidth, kPanelHeight)));
    headerLayers(placements);
    const CRect rightColumn(722, 30, kPanelWidth - 1, kPanelHeight - 4);
    if (unique("STAGES"))
        placements.push_back(placement("STAGES", CRect::fromSize(rightColumn.left, 30, 256, 14)));
    const CRect pageRect(rightColumn.left, 46, rightColumn.right, rightColumn.bottom);
    for (const char* name : {"stagesOrFx", "stages", "fx"})
        if (unique(name)) placements.push_back(placement(name, pageRect));
    std::unique_ptr<SkinNode> root = layOut(registry, placements);
    // The effect-order control shows 44 pixels per item: widen it to fit all its slots.
    visit(*root, nullptr, [&](const SkinNode& node, const SkinNode*) {
        const Parameter* p = node.kind == SkinNode::kParameter ? registry.at(node.index) : nullptr;
        if (!p || !p->isPermutation || !unique(p->id())) return;
        const int width = PermutationControl::kSlotWidth * p->optionCount() - 11;
        if (width > node.bounds.width() && node.bounds.left + width <= kPanelWidth)
            placements.push_back(placement(
                p->id(), CRect::fromSize(node.bounds.left, node.bounds.top, width, node.bounds.height())));
    });
    root = layOut(registry, placements);

    // Backgrounds of every named page child, at the rectangle the layout gives it.
    std::vector<const SkinNode*> pageChildren;
    visit(*root, nullptr, [&](const SkinNode& node, const SkinNode*) {
        if (&node != root.get() && node.ownsContainer && node.kind == SkinNode::kGroup) {
            const LayoutNode* ln = node.layoutNode(registry);
            if (ln && unique(ln->name)) pageChildren.push_back(&node);
        }
    });
    std::vector<PsdWriteLayer> layers = placements;
    for (const SkinNode* node : pageChildren) {
        const std::string& name = node->layoutNode(registry)->name;
        auto it = std::find_if(layers.begin(), layers.end(),
                               [&](const PsdWriteLayer& l) { return l.name == name; });
        if (it == layers.end()) layers.push_back(placement(name, node->bounds));
    }
    root = layOut(registry, layers);

    // Declarations that outgrow the panel show here at build time (and fail the skin's test).
    visit(*root, nullptr, [&](const SkinNode& node, const SkinNode*) {
        const Parameter* p = node.kind == SkinNode::kParameter ? registry.at(node.index) : nullptr;
        if (!p || (p->width == -1 && p->height == -1) || node.index + 1 >= registry.size()) return;
        const CRect& r = node.bounds;
        if (r.left < 0 || r.top < 0 || r.right > kPanelWidth || r.bottom > kPanelHeight)
            std::fprintf(stderr, "make_skin: warning: %s (%d, %d, %d, %d) lies outside the %d x %d panel\n",
                         p->id(), r.left, r.top, r.right, r.bottom, kPanelWidth, kPanelHeight);
    });

    // Paint: the root picture, then each page child's own.
    for (PsdWriteLayer& layer : layers) {
        const bool isBg = layer.name == "bg";
        const SkinNode* node = isBg ? root.get() : findNamed(*root, registry, layer.name);
        if (!isBg && (!node || !node->ownsContainer)) continue; // placement only: stays transparent
        PixelImage& image = layer.image;
        if (isBg) {
            image.fill(0, 0, kPanelWidth, kPanelHeight, kBase);
            image.fill(0, 0, kPanelWidth, 26, kHeader);
            image.fill(0, 26, kPanelWidth, 27, kEdge);
            // One tinted panel per top-level page (the main sections), behind its tab bar too.
            int section = 0;
            std::function<void(const SkinNode&)> panels = [&](const SkinNode& n) {
                const LayoutNode* ln = n.layoutNode(registry);
                if (ln && ln->kind == LayoutPage) {
                    // The panel takes in the page's tab bar (the tabs parameter whose value is the
                    // page's selector).
                    CRect r = n.bounds;
                    visit(*root, nullptr, [&](const SkinNode& leaf, const SkinNode*) {
                        const Parameter* p =
                            leaf.kind == SkinNode::kParameter ? registry.at(leaf.index) : nullptr;
                        if (p && p->isTabs && p->value == ln->data) r.unite(leaf.bounds);
                    });
                    r.extend(2, 2);
                    roundedPanel(image, r, kSections[section++ % 4], kEdge);
                    return; // pages inside it share its panel
                }
                for (const auto& c : n.children) panels(*c);
            };
            panels(*root);
            // Plates of the header's own views.
            for (const char* name : {"BIGSLIDER_DESC", "BIGSLIDER_VALUE"}) {
                auto it = std::find_if(layers.begin(), layers.end(),
                                       [&](const PsdWriteLayer& l) { return l.name == name; });
                if (it == layers.end()) continue;
                roundedPanel(image, CRect::fromSize(it->left, it->top, it->image.width(), it->image.height()),
                             kPlateDark, kEdge);
            }
            // The big slider's track.
            const SkinNode* owner = nullptr;
            CRect r;
            if (root->findElement("BIG SLIDER", registry, owner, r))
                image.fill(r.left, r.top, r.right, r.bottom, kPlateDark);
        } else {
            // A page child: its section's tint (found from the root picture under it) and plates.
            image.fill(0, 0, image.width(), image.height(), 0);
        }
        paintPlates(image, *node, registry);
    }
    // The page children take the tint of the panel under them.
    // A copy: the layer list grows below.
    const PixelImage background = std::find_if(layers.begin(), layers.end(), [](const PsdWriteLayer& l) {
                                      return l.name == "bg";
                                  })->image;
    for (PsdWriteLayer& layer : layers) {
        if (layer.name == "bg") continue;
        const SkinNode* node = findNamed(*root, registry, layer.name);
        if (!node || !node->ownsContainer) continue;
        PixelImage tinted(layer.image.width(), layer.image.height());
        tinted.copyFrom(background, layer.left, layer.top, tinted.width(), tinted.height(), 0, 0);
        for (int y = 0; y < tinted.height(); ++y)
            for (int x = 0; x < tinted.width(); ++x)
                if (alphaOf(layer.image.at(x, y)) != 0) tinted.set(x, y, layer.image.at(x, y));
        layer.image = std::move(tinted);
    }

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

    // Knob strips: the side of each class fits its smallest knob with one pixel around it.
    int smallest[4] = {14, 22, 28, 36};
    bool seen[4] = {};
    for (const Parameter* p : registry.parameters) {
        if (p->width != p->height || p->width <= 0) continue;
        const int k = p->width <= 14 ? 0 : p->width <= 22 ? 1 : p->width <= 28 ? 2 : 3;
        smallest[k] = seen[k] ? std::min(smallest[k], p->width) : p->width;
        seen[k] = true;
    }
    std::vector<PsdWriteLayer> knobs;
    for (int k = 0; k < 4; ++k) {
        PsdWriteLayer layer;
        layer.name = "knob" + std::to_string(k);
        layer.left = k * 40;
        layer.image = knobStrip(smallest[k] + 2);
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
