// Painting the panel's pictures: the root's background with the header, one tinted panel per
// section, the modules' frames, the fields and plates under the controls, the browser's buttons,
// the captions, the tab bars and the knob filmstrips.
#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/gui_editor.h"
#include "editor/menus.h"
#include "make_skin.h"

namespace skin {

using Kind = GuiEditor::ControlKind;

namespace {

// a moved towards b by amount / 256.
uint32_t mixColour(uint32_t a, uint32_t b, int amount) {
    auto ch = [&](int shift) {
        const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
        return static_cast<uint32_t>(x + (y - x) * amount / 256) << shift;
    };
    return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

void roundedPanel(PixelImage& image, const CRect& r, uint32_t fill, uint32_t edge) {
    image.fill(r.left + 1, r.top, r.right - 1, r.bottom, edge);
    image.fill(r.left, r.top + 1, r.right, r.bottom - 1, edge);
    image.fill(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, fill);
}

// A field: fill inside a one-pixel outline.
void field(PixelImage& image, const CRect& r, uint32_t fill, uint32_t edge) {
    image.fill(r.left, r.top, r.right, r.bottom, edge);
    image.fill(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, fill);
}

// A solid triangle pointing left (-1), right (+1), up (-2) or down (+2), centred at (cx, cy), of
// half-size s.
void triangle(PixelImage& image, int cx, int cy, int s, int direction, uint32_t colour) {
    for (int i = 0; i <= s; ++i) {
        const int from = -i, to = i + 1; // the i-th line from the tip is 2i + 1 long
        switch (direction) {
        case -1: image.fill(cx - s / 2 + i, cy + from, cx - s / 2 + i + 1, cy + to, colour); break;
        case 1: image.fill(cx + s / 2 - i, cy + from, cx + s / 2 - i + 1, cy + to, colour); break;
        case -2: image.fill(cx + from, cy - s / 2 + i, cx + to, cy - s / 2 + i + 1, colour); break;
        default: image.fill(cx + from, cy + s / 2 - i, cx + to, cy + s / 2 - i + 1, colour); break;
        }
    }
}

// A floppy disk of side d at (x, y): the body, the shutter at the top and the label at the bottom.
void saveMark(PixelImage& image, int x, int y, int d, uint32_t ink, uint32_t paper) {
    image.fill(x, y, x + d, y + d, ink);
    image.fill(x + d - 2, y, x + d, y + 2, paper); // the cut corner
    image.fill(x + 2, y + 1, x + d - 4, y + 4, paper);
    image.fill(x + d - 6, y + 1, x + d - 5, y + 3, ink);
    image.fill(x + 2, y + d - 4, x + d - 2, y + d - 1, paper);
}

// The step zones of a menu: a divider, then a mark pointing up over the zone that steps back and
// one pointing down over the zone that steps on (the entries run down the pop-up).
void stepZones(PixelImage& image, const CRect& r) {
    const int zone = r.right - TinyMenu::kStepZone, cy = (r.top + r.bottom - 1) / 2;
    image.fill(zone, r.top + 2, zone + 1, r.bottom - 2, kFieldEdge);
    triangle(image, zone + 5, cy, 2, -2, kFieldMark);
    triangle(image, r.right - 5, cy, 2, 2, kFieldMark);
}

// Fields, plates and tracks under the controls and displays that this container holds (their
// rectangles relative to it).
void paintPlates(PixelImage& image, const SkinNode& container, const ParameterRegistry& registry) {
    visit(container, nullptr, [&](const SkinNode& node, const SkinNode* owner) {
        if (owner != &container) return;
        const CRect& r = node.relative;
        if (const Parameter* p = shownParameter(node, registry)) {
            switch (GuiEditor::controlKind(*p, r)) {
            case Kind::kToggle:
                // A light square in a dark well: the toggle tints the square blue while it is off and
                // lights the well green around it while it is on.
                field(image, GuiEditor::controlRect(*p, r), kPlateDark, kPlateDark);
                field(image, r, 0xFFFFFFFFu, 0xFFFFFFFFu);
                break;
            case Kind::kMenu:
                field(image, r, kField, kFieldEdge);
                if (p->stepArrows && r.width() > TinyMenu::kStepZone + 4) stepZones(image, r);
                break;
            case Kind::kSlider: image.fill(r.left, r.top, r.right, r.bottom, kTrack); break;
            default: break;
            }
            return;
        }
        const LayoutNode* ln = node.layoutNode(registry);
        if (!isNamedElement(node, registry) || !ln) return;
        if (ln->name.find("WaveDisplay") != std::string::npos ||
            ln->name.find("AdsrDisplay") != std::string::npos)
            field(image, CRect(r).extend(1, 1), kPlateDark, kEdge);
    });
}

// A module's frame: a slightly lighter field than the section under it, a soft edge and the
// title in its top line.
void paintFrame(PixelImage& image, const CRect& r, const std::string& title, const Fonts& fonts) {
    const uint32_t under = image.at(std::clamp((r.left + r.right) / 2, 0, std::max(0, image.width() - 1)),
                                    std::clamp(r.top + 1, 0, std::max(0, image.height() - 1)));
    roundedPanel(image, r, mixColour(under, 0xFFFFFFFFu, 12), mixColour(under, 0xFFFFFFFFu, 34));
    if (!title.empty()) fonts.title.draw(image, r.left + 4, r.top + 2, title);
}

// The rectangle of the layer of that name; empty when there is none.
CRect layerRect(const Panel& panel, const char* name) {
    for (const psdlite::PsdWriteLayer& l : panel.layers)
        if (l.name == name) return CRect::fromSize(l.left, l.top, l.image.width(), l.image.height());
    return CRect();
}

// The root picture: the header with its fields and buttons, one tinted panel per top-level page
// (with its tab bar) and the big slider's track.
void paintRoot(PixelImage& image, const Panel& panel, const ParameterRegistry& registry) {
    const SkinNode& root = *panel.root;
    image.fill(0, 0, kPanelWidth, kPanelHeight, kBase);
    image.fill(0, 0, kPanelWidth, kHeaderHeight, kHeader);
    image.fill(0, kHeaderHeight, kPanelWidth, kHeaderHeight + 1, kEdge);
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
    // The version's plate (the label is drawn on it with the dark field font), the value field's and
    // description's plates, the displays' edges and the browser's fields.
    const struct {
        const char* name;
        uint32_t fill, edge;
        int grow;
    } plates[] = {
        {"VERSION", kField, kFieldEdge, 0},        {"BIGSLIDER_DESC", kPlateDark, kEdge, 0},
        {"BIGSLIDER_VALUE", kPlateDark, kEdge, 0}, {"VOICE_DISP", kPlateDark, kEdge, 1},
        {"VU_DISP", kPlateDark, kEdge, 1},         {"BANK_LOAD", kField, kFieldEdge, 0},
        {"CAT_LOAD", kField, kFieldEdge, 0},       {"PROGRAM_LOAD", kField, kFieldEdge, 0},
    };
    for (const auto& plate : plates) {
        const CRect r = layerRect(panel, plate.name);
        if (!r.isEmpty())
            field(image, GuiEditor::elementViewRect(plate.name, r).extend(plate.grow, plate.grow), plate.fill,
                  plate.edge);
    }
    // The browser's buttons draw nothing: their faces and marks are here.
    for (const char* name : {"PROGRAM_PREV", "PROGRAM_NEXT", "PROGRAM_SAVE"}) {
        const CRect r = layerRect(panel, name);
        if (r.isEmpty()) continue;
        roundedPanel(image, r, kField, kFieldEdge);
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom - 1) / 2;
        if (std::string(name) == "PROGRAM_SAVE")
            saveMark(image, cx - 5, cy - 5, 11, kFieldMark, kField);
        else
            triangle(image, cx, cy, 4, std::string(name) == "PROGRAM_PREV" ? -1 : 1, kFieldMark);
    }
    const SkinNode* owner = nullptr;
    CRect r;
    if (root.findElement("BIG SLIDER", registry, owner, r)) field(image, r, kPlateDark, kEdge);
}

PixelImage tabLayer(int w, int h, const std::string& text, const Fonts& fonts) {
    PixelImage image(w, 2 * h);
    roundedPanel(image, CRect(0, 0, w, h), kTabFill, kTabEdge);
    roundedPanel(image, CRect(0, h, w, 2 * h), kTabSelectedFill, kTabSelectedEdge);
    const int tw = fonts.tabText.width(text), ty = (h - fonts.tabText.capHeight()) / 2;
    fonts.tabText.draw(image, (w - tw) / 2, ty, text);
    fonts.tabSelected.draw(image, (w - tw) / 2, h + ty, text);
    return image;
}

} // namespace

Pictures paintPictures(const ParameterRegistry& registry, const Fonts& fonts, const Panel& panel) {
    // The root picture, then each container's own, on top of the picture of the container that
    // holds it.
    Pictures pictures;
    const SkinNode& root = *panel.root;
    PixelImage& bg = pictures[&root];
    bg = PixelImage(kPanelWidth, kPanelHeight);
    paintRoot(bg, panel, registry);
    for (const Frame& f : panel.frames)
        if (f.owner.empty()) paintFrame(bg, f.rect, f.title, fonts);
    paintPlates(bg, root, registry);
    visit(root, nullptr, [&](const SkinNode& node, const SkinNode* holder) {
        if (&node == &root || !node.ownsContainer || !holder) return;
        const LayoutNode* ln = node.layoutNode(registry);
        if (!ln) return;
        const PixelImage& under = pictures.at(holder);
        PixelImage image(std::max(1, node.bounds.width()), std::max(1, node.bounds.height()));
        image.copyFrom(under, node.bounds.left - holder->bounds.left, node.bounds.top - holder->bounds.top,
                       image.width(), image.height(), 0, 0);
        for (const Frame& f : panel.frames)
            if (f.owner == ln->name)
                paintFrame(image, CRect(f.rect).offset(-node.bounds.left, -node.bounds.top), f.title, fonts);
        paintPlates(image, node, registry);
        pictures[&node] = std::move(image);
    });
    return pictures;
}

PixelImage finishPictures(const ParameterRegistry& registry, const Fonts& fonts, Panel& panel,
                          Pictures& pictures) {
    const SkinNode& root = *panel.root;
    for (const Caption& c : panel.captions) {
        auto it = pictures.find(c.holder);
        if (it == pictures.end()) continue;
        fonts.caption.draw(it->second, c.rect.left - c.holder->bounds.left, c.rect.top - c.holder->bounds.top,
                           c.text);
    }
    for (psdlite::PsdWriteLayer& layer : panel.layers) {
        const SkinNode* node = layer.name == "bg" ? &root : findNamed(root, registry, layer.name);
        auto it = node ? pictures.find(node) : pictures.end();
        if (it != pictures.end()) layer.image = it->second;
    }
    // Tab bars.
    for (int i = 0; i < registry.size(); ++i) {
        const Parameter* p = registry.at(i);
        if (!p->isTabs || p->width <= 0) continue;
        const SkinNode* leaf = nullptr;
        visit(root, nullptr, [&](const SkinNode& n, const SkinNode*) {
            if (n.kind == SkinNode::kParameter && n.index == i) leaf = &n;
        });
        if (!leaf) continue;
        const int lo = roundHalfUp(p->centre - p->halfRange), hi = roundHalfUp(p->centre + p->halfRange);
        const int n = hi - lo + 1;
        const int gap = 2, w = (leaf->bounds.width() - gap * (n - 1)) / n, h = leaf->bounds.height();
        for (int v = lo; v <= hi; ++v) {
            const char* option = p->optionText(v - lo);
            psdlite::PsdWriteLayer tab;
            tab.name = std::string(p->id()) + std::to_string(v);
            tab.left = leaf->bounds.left + (v - lo) * (w + gap);
            tab.top = leaf->bounds.top;
            tab.image = tabLayer(w, h, option ? option : std::to_string(v), fonts);
            panel.layers.push_back(std::move(tab));
        }
    }
    return pictures.at(&root);
}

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

} // namespace skin
