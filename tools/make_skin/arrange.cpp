// Arranging the panel. The header is placed by hand; every section's modules keep their declared
// arrangement, laid out again with room for a caption beside each control ("cells"), and each is
// moved into a captioned frame; the frames are set in lines over their section and spread as far as
// its room allows. Every named control, element and page gets a layer at its new place.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/controls.h"
#include "editor/gui_editor.h"
#include "editor/menus.h"
#include "editor/psd_reader.h"
#include "make_skin.h"

namespace skin {

using psdlite::PsdWriteLayer;
using Kind = GuiEditor::ControlKind;

// ---------------------------------------------------------------------------------------------
// The tree

const SkinNode* findNamed(const SkinNode& node, const ParameterRegistry& registry, const std::string& name) {
    const LayoutNode* ln = node.layoutNode(registry);
    if (ln && ln->name == name) return &node;
    for (const auto& child : node.children)
        if (const SkinNode* n = findNamed(*child, registry, name)) return n;
    return nullptr;
}

const Parameter* shownParameter(const SkinNode& node, const ParameterRegistry& registry) {
    if (node.kind != SkinNode::kParameter || node.index + 1 >= registry.size()) return nullptr; // "GLC" hides
    const Parameter* p = registry.at(node.index);
    return p && !(p->width == -1 && p->height == -1) ? p : nullptr;
}

bool isNamedElement(const SkinNode& node, const ParameterRegistry& registry) {
    const LayoutNode* ln = node.layoutNode(registry);
    return ln && ln->kind == LayoutElement && !ln->name.empty() && ln->width > 1 && ln->height > 1;
}

CRect clickRect(const SkinNode& node, const ParameterRegistry& registry) {
    if (const Parameter* p = shownParameter(node, registry)) return GuiEditor::controlRect(*p, node.bounds);
    const LayoutNode* ln = node.layoutNode(registry);
    return GuiEditor::elementViewRect(ln ? ln->name : "", node.bounds);
}

// ---------------------------------------------------------------------------------------------
// Layers

namespace {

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

} // namespace

void Placements::set(const std::string& name, const CRect& r) {
    auto it = index_.find(name);
    if (it == index_.end()) {
        index_[name] = layers_.size();
        layers_.push_back(placement(name, r));
    } else {
        layers_[it->second] = placement(name, r);
    }
}

std::unique_ptr<SkinNode> layOut(const ParameterRegistry& registry,
                                 const std::vector<PsdWriteLayer>& layers) {
    auto root = std::make_unique<SkinNode>();
    buildSkinTree(*root, registry, documentOf(layers));
    return root;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Control sizes

constexpr int kGap = 2;         // between neighbouring cells
constexpr int kToggleSide = 11; // every toggle's own square (its view is 8 pixels larger)
constexpr int kGridSlider = 24; // the width of a slider in a grid
constexpr size_t kLongRun = 10; // alike controls in a row that wrap together

} // namespace

std::vector<std::string> menuTexts(const Parameter& p) {
    std::vector<std::string> texts;
    const int lo = roundHalfAway(p.centre - p.halfRange), hi = roundHalfAway(p.centre + p.halfRange + 1.0f);
    for (int b = 0; b < hi - lo && b < 4096; ++b) texts.push_back(TinyMenu::faceText(p, b));
    return texts;
}

namespace {

// The smallest field that shows every text of a menu whole (before its step zones) with a pixel
// above and below the text's rows.
CRect fieldFor(const Parameter& p, const Fonts& fonts) {
    int widest = 0;
    for (const std::string& text : menuTexts(p))
        widest = std::max(widest, measureText(text.c_str(), fonts.medium.glyphs));
    int w = std::max(p.width, 1);
    while (TinyMenu::textRoom(p, w) < widest + (p.stepArrows ? 2 : 0)) ++w; // a little air before the zones
    const int h = std::max(p.height, 1 + inkRows(fonts.medium.glyphs) + 1);
    return CRect(0, 0, w, h);
}

} // namespace

CRect controlSize(const Parameter& p, const Fonts& fonts) {
    const CRect declared(0, 0, std::max(1, p.width), std::max(1, p.height));
    switch (GuiEditor::controlKind(p, declared)) {
    case Kind::kToggle: return CRect(0, 0, kToggleSide, kToggleSide);
    case Kind::kKnob: {
        // Three sizes of knob: small, middle and large (each its own filmstrip).
        const int side = declared.width() <= 18 ? 14 : declared.width() <= 26 ? 22 : 28;
        return CRect(0, 0, side, side);
    }
    case Kind::kMenu: return fieldFor(p, fonts);
    case Kind::kPermutation: {
        const int n = p.optionCount();
        return CRect(0, 0, PermutationControl::kSlotWidth * (n - 1) + PermutationControl::kSlotFill,
                     std::max(p.height, PermutationControl::kTextY + inkRows(fonts.medium.glyphs) + 2));
    }
    default: return declared;
    }
}

namespace {

// The sizes the skin gives the editor's own views inside the sections.
CRect elementSize(const LayoutNode& ln) {
    if (ln.name.rfind("CC Learn ", 0) == 0) return CRect(0, 0, 12, 12);
    if (ln.name.find("AdsrDisplay") != std::string::npos) return CRect(0, 0, 70, 56);
    if (ln.name.find("WaveDisplay2") != std::string::npos) return CRect(0, 0, 84, 54);
    if (ln.name.find("WaveDisplay") != std::string::npos) return CRect(0, 0, 40, 20);
    return CRect(0, 0, ln.width, ln.height);
}

// What an element's caption says: the learn buttons' and the wave displays' (the shapes at both
// ends of the morph, and the morphed shape with the unison copies' phases over it).
std::string elementCaption(const std::string& name) {
    if (name.rfind("CC Learn ", 0) == 0) return "LEARN";
    if (name.find("WaveDisplay") == std::string::npos) return "";
    switch (name.back()) {
    case '0': return "A";
    case '1': return "B";
    default: return "MORPH + UNISON";
    }
}

// ---------------------------------------------------------------------------------------------
// Cells: a module laid out by its declaration with room for the captions

// A caption before the final layout: what it names by (node kind, index), which stays valid while
// the trees are laid out again.
using NodeKey = std::pair<int32_t, int32_t>;
NodeKey keyOf(const SkinNode* n) {
    return {n->kind, n->index};
}

struct Pending {
    Caption::Kind kind;
    std::string text;
    std::vector<NodeKey> names;
    Pending() = default;
    Pending(Caption::Kind k, std::string t, const std::vector<const SkinNode*>& nodes)
        : kind(k), text(std::move(t)) {
        for (const SkinNode* n : nodes) names.push_back(keyOf(n));
    }
};

struct Cells {
    std::map<const SkinNode*, CRect> rects; // each node's rectangle (groups: their extent)
    std::vector<Pending> captions;
};

class CellLayout {
public:
    // Rows that would reach past `limit` go on in a new line under what they hold so far.
    // With `flat`, the groups a module stacks in columns stand in rows (a module that fits one line).
    CellLayout(const ParameterRegistry& registry, const Fonts& fonts, Cells& cells, int limit,
               bool flat = false)
        : registry_(registry), fonts_(fonts), cells_(cells), captionHeight_(fonts.caption.height()),
          limit_(limit), flat_(flat) {}

    // Lays out sibling nodes as their parent (of layout kind `kind`) holds them, from (x, y);
    // answers the extent. A row that would reach past the limit goes on in a new line; a long run
    // of alike controls (a sequencer's steps) moves there as a whole.
    CRect laySiblings(const std::vector<const SkinNode*>& nodes, int32_t kind, int x, int y) {
        std::vector<CRect> placed(nodes.size());
        std::vector<size_t> captioned(nodes.size());
        int cx = x, cy = y, lineBottom = y;
        size_t runStart = 0, runEnd = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (i == 0 || !alike(*nodes[i - 1], *nodes[i])) {
                runStart = runEnd = i;
                while (runEnd + 1 < nodes.size() && alike(*nodes[runEnd], *nodes[runEnd + 1])) ++runEnd;
            }
            captioned[i] = cells_.captions.size();
            placed[i] = lay(*nodes[i], cx, cy);
            if (kind == LayoutRow && placed[i].right > limit_ && cx > x && !placed[i].isEmpty()) {
                const size_t from = runEnd + 1 - runStart >= kLongRun && runStart > 0 ? runStart : i;
                cells_.captions.resize(captioned[from]);
                cx = x;
                cy = lineBottom + kGap;
                for (size_t k = from; k <= i; ++k) {
                    captioned[k] = cells_.captions.size();
                    placed[k] = lay(*nodes[k], cx, cy);
                    lineBottom = std::max(lineBottom, placed[k].bottom);
                    cx = placed[k].right + (placed[k].isEmpty() ? 0 : kGap);
                }
                continue;
            }
            lineBottom = std::max(lineBottom, placed[i].bottom);
            if (kind == LayoutRow) cx = placed[i].right + (placed[i].isEmpty() ? 0 : kGap);
            if (kind == LayoutColumn) cy = placed[i].bottom + (placed[i].isEmpty() ? 0 : kGap);
        }
        CRect extent(x, y, x, y);
        for (const CRect& r : placed) extent.unite(r);
        return extent;
    }

    // Two controls of one kind and size.
    bool alike(const SkinNode& a, const SkinNode& b) const {
        const Parameter* pa = shownParameter(a, registry_);
        const Parameter* pb = shownParameter(b, registry_);
        return pa && pb && pa->width == pb->width && pa->height == pb->height &&
               GuiEditor::controlKind(*pa, controlSize(*pa, fonts_)) ==
                   GuiEditor::controlKind(*pb, controlSize(*pb, fonts_));
    }

    // A row's children, where runs of grid columns (two or more) stand as one grid.
    CRect layRow(const std::vector<const SkinNode*>& children, int x, int y) {
        std::vector<const SkinNode*> parts;
        std::vector<std::vector<const SkinNode*>> grids;
        std::map<const SkinNode*, size_t> gridAt; // the first column of a grid: its index in grids
        for (size_t i = 0; i < children.size();) {
            size_t j = i;
            while (j < children.size() && !gridColumn(*children[j]).empty()) ++j;
            if (j - i >= 2) {
                gridAt[children[i]] = grids.size();
                grids.emplace_back(children.begin() + static_cast<ptrdiff_t>(i),
                                   children.begin() + static_cast<ptrdiff_t>(j));
                parts.push_back(children[i]);
                i = j;
            } else {
                parts.push_back(children[i++]);
            }
        }
        if (grids.empty()) return laySiblings(children, LayoutRow, x, y);
        CRect extent(x, y, x, y);
        int cx = x;
        for (const SkinNode* part : parts) {
            auto it = gridAt.find(part);
            const CRect r = it != gridAt.end() ? gridOfColumns(grids[it->second], cx, y) : lay(*part, cx, y);
            extent.unite(r);
            cx = r.right + (r.isEmpty() ? 0 : kGap);
        }
        return extent;
    }

    // A voice stage: the module with its two sends beside the module's first row (its switch).
    CRect layStage(const SkinNode& module, const std::vector<const SkinNode*>& sends, int x, int y) {
        std::vector<const SkinNode*> rest;
        for (const auto& c : module.children) rest.push_back(c.get());
        if (rest.empty()) return laySiblings(sends, LayoutRow, x, y);
        CRect head = lay(*rest.front(), x, y);
        head.unite(laySiblings(sends, LayoutRow, head.right + kGap, y));
        rest.erase(rest.begin());
        CRect extent = head;
        extent.unite(laySiblings(rest, LayoutColumn, x, head.bottom + kGap));
        return keep(module, extent);
    }

    // A node at (x, y): answers its extent.
    CRect lay(const SkinNode& n, int x, int y) {
        if (n.kind == SkinNode::kParameter) {
            const Parameter* p = shownParameter(n, registry_);
            if (!p) return CRect(x, y, x, y);
            const CRect size = controlSize(*p, fonts_);
            const bool toggle = GuiEditor::controlKind(*p, size) == Kind::kToggle;
            return cell(n, size, toggle ? 4 : 1, captionOf(*p), x, y);
        }
        const LayoutNode* ln = n.layoutNode(registry_);
        if (!ln) return CRect(x, y, x, y);
        switch (ln->kind) {
        case LayoutElement:
            if (isNamedElement(n, registry_))
                return cell(n, elementSize(*ln), 1, elementCaption(ln->name), x, y);
            // A spacer: a little room, never the absolute sizes some declarations use.
            return keep(n, CRect::fromSize(x, y, std::min(ln->width, 4), std::min(ln->height, 4)));
        case LayoutLabel: return keep(n, CRect::fromSize(x, y, ln->width, ln->height));
        case LayoutRow:
        case LayoutColumn: {
            if (ln->kind == LayoutColumn && isTable(n)) return keep(n, table(n, x, y));
            std::vector<const SkinNode*> children;
            for (const auto& c : n.children) children.push_back(c.get());
            if (ln->kind == LayoutRow) return keep(n, layRow(children, x, y));
            return keep(n, laySiblings(children, flat_ ? LayoutRow : ln->kind, x, y));
        }
        case LayoutPage: {
            // Every child at the same place; each child's container covers the whole page.
            CRect extent(x, y, x, y);
            for (const auto& c : n.children) extent.unite(lay(*c, x, y));
            for (const auto& c : n.children)
                if (c->kind != SkinNode::kParameter) cells_.rects[c.get()] = extent;
            return keep(n, extent);
        }
        default: return CRect(x, y, x, y);
        }
    }

private:
    CRect keep(const SkinNode& n, const CRect& r) {
        cells_.rects[&n] = r;
        return r;
    }

    // A control or element of the given size with `margin` around it (a toggle's glow, which takes
    // its clicks, is the margin) and its caption under it, a pixel under its click rectangle.
    CRect cell(const SkinNode& n, const CRect& size, int margin, const std::string& caption, int x, int y) {
        const int tw = caption.empty() ? 0 : fonts_.caption.width(caption);
        const int w = std::max(size.width() + 2 * margin, tw + 2);
        const int clickBottom = margin + size.height() + (margin > 1 ? margin : 0);
        const int h = caption.empty() ? size.height() + 2 * margin : clickBottom + 1 + captionHeight_;
        cells_.rects[&n] =
            CRect::fromSize(x + (w - size.width()) / 2, y + margin, size.width(), size.height());
        if (!caption.empty()) cells_.captions.push_back({Caption::kOwn, caption, {&n}});
        return CRect::fromSize(x, y, w, h);
    }

    // A grid's sliders are narrower than declared: its columns line up anyway.
    CRect itemSize(const SkinNode& n) const {
        if (const Parameter* p = shownParameter(n, registry_)) {
            CRect r = controlSize(*p, fonts_);
            if (GuiEditor::controlKind(*p, r) == Kind::kSlider && r.width() > kGridSlider)
                r.right = r.left + kGridSlider;
            return r;
        }
        return elementSize(*n.layoutNode(registry_));
    }

    // A grid of controls, row by row (null where a row is shorter): each row captioned once at its
    // left, each column headed once above it.
    CRect grid(const std::vector<std::vector<const SkinNode*>>& rows, const std::vector<std::string>& labels,
               const std::vector<std::string>& headers, int x, int y) {
        std::vector<int> widths(headers.size(), 0), heights(rows.size(), 0);
        int labelWidth = 0;
        for (size_t k = 0; k < headers.size(); ++k) widths[k] = fonts_.caption.width(headers[k]);
        for (size_t r = 0; r < rows.size(); ++r) {
            labelWidth = std::max(labelWidth, fonts_.caption.width(labels[r]));
            for (size_t k = 0; k < rows[r].size(); ++k)
                if (rows[r][k]) {
                    const CRect size = itemSize(*rows[r][k]);
                    widths[k] = std::max(widths[k], size.width());
                    heights[r] = std::max(heights[r], size.height());
                }
        }
        const int left = x + labelWidth + 3;
        std::vector<std::vector<const SkinNode*>> columns(headers.size());
        int cy = y + captionHeight_ + 2, right = left;
        for (size_t r = 0; r < rows.size(); ++r) {
            std::vector<const SkinNode*> across;
            int cx = left;
            for (size_t k = 0; k < rows[r].size(); ++k) {
                if (const SkinNode* item = rows[r][k]) {
                    const CRect size = itemSize(*item);
                    cells_.rects[item] =
                        CRect::fromSize(cx + (widths[k] - size.width()) / 2,
                                        cy + (heights[r] - size.height()) / 2, size.width(), size.height());
                    across.push_back(item);
                    columns[k].push_back(item);
                }
                cx += widths[k] + kGap;
            }
            right = std::max(right, cx);
            cells_.captions.push_back({Caption::kRowLabel, labels[r], across});
            cy += heights[r] + kGap + 1;
        }
        for (size_t k = 0; k < headers.size(); ++k)
            if (!columns[k].empty()) cells_.captions.push_back({Caption::kHeader, headers[k], columns[k]});
        return CRect(x, y, right, cy);
    }

    // The children of a row that show something (controls and named elements).
    std::vector<const SkinNode*> rowItems(const SkinNode& row) const {
        std::vector<const SkinNode*> items;
        for (const auto& c : row.children)
            if (shownParameter(*c, registry_) || isNamedElement(*c, registry_)) items.push_back(c.get());
        return items;
    }
    std::string itemCaption(const SkinNode& n) const {
        if (const Parameter* p = shownParameter(n, registry_)) return captionOf(*p);
        return elementCaption(n.layoutNode(registry_)->name);
    }

    // A column of at least three rows that hold nothing but controls, the same captions in the same
    // order (the matrix, the learned controllers): a table, captioned once per column above it,
    // each row numbered at its left.
    bool isTable(const SkinNode& column) const {
        std::vector<std::string> first;
        int rows = 0;
        for (const auto& c : column.children) {
            if (c->layoutKind(registry_) != LayoutRow) continue;
            for (const auto& item : c->children)
                if (item->kind != SkinNode::kParameter && item->layoutKind(registry_) != LayoutElement)
                    return false;
            std::vector<std::string> captions;
            for (const SkinNode* item : rowItems(*c)) captions.push_back(itemCaption(*item));
            if (captions.empty()) continue;
            if (rows++ == 0)
                first = captions;
            else if (captions != first)
                return false;
        }
        return rows >= 3;
    }

    // A row's number: the matrix slot counted from 1, a learned controller's letter.
    std::string rowLabel(const SkinNode& row, int index) const {
        for (const SkinNode* item : rowItems(row)) {
            const Parameter* p = shownParameter(*item, registry_);
            if (!p) continue;
            const std::string id = p->id();
            if (id.rfind("MM", 0) == 0) return std::to_string(std::atoi(id.c_str() + 2) + 1);
            if (id.rfind("CC-", 0) == 0) return id.substr(3);
        }
        return std::to_string(index + 1);
    }

    CRect table(const SkinNode& column, int x, int y) {
        std::vector<std::vector<const SkinNode*>> rows;
        std::vector<std::string> labels, headers;
        for (const auto& c : column.children) {
            if (c->layoutKind(registry_) != LayoutRow || rowItems(*c).empty()) continue;
            rows.push_back(rowItems(*c));
            labels.push_back(rowLabel(*c, static_cast<int>(labels.size())));
        }
        for (const SkinNode* item : rows.front()) headers.push_back(itemCaption(*item));
        return grid(rows, labels, headers, x, y);
    }

    // The shown controls of a column that holds nothing else, or none.
    std::vector<const SkinNode*> columnItems(const SkinNode& column) const {
        std::vector<const SkinNode*> items;
        if (column.layoutKind(registry_) != LayoutColumn) return items;
        for (const auto& c : column.children) {
            if (!shownParameter(*c, registry_)) return {};
            items.push_back(c.get());
        }
        return items;
    }

    // A column that can stand in a grid: controls only, all of one grid column (their header).
    std::string gridColumn(const SkinNode& column) const {
        const std::vector<const SkinNode*> items = columnItems(column);
        if (items.size() < 2) return "";
        std::string header;
        for (const SkinNode* item : items) {
            const GridPlace place = gridPlaceOf(*shownParameter(*item, registry_));
            if (place.row.empty() || (!header.empty() && place.column != header)) return "";
            header = place.column;
        }
        return header;
    }

    // Consecutive columns of controls that form a grid (an envelope's stages, the waveshaper's two
    // sets of shapes), row k holding each column's k-th control.
    CRect gridOfColumns(const std::vector<const SkinNode*>& columns, int x, int y) {
        std::vector<std::vector<const SkinNode*>> rows;
        std::vector<std::string> labels, headers;
        for (size_t c = 0; c < columns.size(); ++c) {
            headers.push_back(gridColumn(*columns[c]));
            const std::vector<const SkinNode*> items = columnItems(*columns[c]);
            for (size_t k = 0; k < items.size(); ++k) {
                if (rows.size() <= k) {
                    rows.emplace_back(columns.size(), nullptr);
                    labels.push_back(gridPlaceOf(*shownParameter(*items[k], registry_)).row);
                }
                rows[k][c] = items[k];
            }
        }
        const CRect extent = grid(rows, labels, headers, x, y);
        for (const SkinNode* c : columns) cells_.rects[c] = extent;
        return extent;
    }

    const ParameterRegistry& registry_;
    const Fonts& fonts_;
    Cells& cells_;
    int captionHeight_;
    int limit_;
    bool flat_;
};

// ---------------------------------------------------------------------------------------------
// Blocks and frames

// A module (one or more sibling nodes) laid out in cells, moved as a whole.
struct Block {
    std::vector<const SkinNode*> nodes;
    Cells cells;
    CRect bounds;
    std::string title;
};

class Arranger {
public:
    Arranger(const ParameterRegistry& registry, const Fonts& fonts,
             const std::function<bool(const std::string&)>& unique, Placements& placements,
             std::vector<Frame>& frames, std::vector<Pending>& captions)
        : registry_(registry), fonts_(fonts), unique_(unique), placements_(placements), frames_(frames),
          captions_(captions) {}

    // A block of nodes laid out as their parent holds them (or in a row or column), at most
    // `width` wide where its rows can wrap.
    Block block(std::vector<const SkinNode*> nodes, std::string title, int32_t kind, int width,
                bool flat = false) const {
        Block b{std::move(nodes), Cells(), CRect(), std::move(title)};
        CellLayout layout(registry_, fonts_, b.cells, width, flat);
        b.bounds = layout.laySiblings(b.nodes, kind == LayoutPage ? LayoutColumn : kind, 0, 0);
        return b;
    }
    // A voice stage: its module and the module's sends.
    Block stage(std::vector<const SkinNode*> nodes, std::string title, int width) const {
        Block b{std::move(nodes), Cells(), CRect(), std::move(title)};
        CellLayout layout(registry_, fonts_, b.cells, width);
        const std::vector<const SkinNode*> sends(b.nodes.begin() + 1, b.nodes.end());
        b.bounds = layout.layStage(*b.nodes.front(), sends, 0, 0);
        return b;
    }

    // Moves a block's nodes so that `from` lands on `to`, spreading by sx across and sy down:
    // every control, element and group that has a name of its own gets a layer at its new place.
    // Sliders, displays and groups grow with the spread; knobs, menus, toggles and tabs keep their
    // size (a knob's filmstrip, a text), centred in their share. A group (a page's container) is
    // cut to `clip` so that it never covers a neighbour.
    void move(const Block& b, CPoint from, CPoint to, double sx, double sy, const CRect& clip) {
        for (const SkinNode* top : b.nodes)
            visit(*top, nullptr, [&](const SkinNode& n, const SkinNode*) {
                auto it = b.cells.rects.find(&n);
                // A page's child laid out as a whole keeps its page's place and picture.
                if (it == b.cells.rects.end() || (&n == top && n.ownsContainer)) return;
                const CRect& natural = it->second;
                std::string name;
                bool grows = true, knob = false, slider = false;
                if (n.kind == SkinNode::kParameter) {
                    const Parameter* p = shownParameter(n, registry_);
                    if (!p) return;
                    name = p->id();
                    const Kind kind = GuiEditor::controlKind(*p, natural);
                    knob = kind == Kind::kKnob;
                    slider = kind == Kind::kSlider;
                    grows = knob || slider;
                } else if (const LayoutNode* ln = n.layoutNode(registry_)) {
                    name = ln->name;
                    grows = ln->name.rfind("CC Learn ", 0) != 0;
                }
                if (!unique_(name)) return;
                auto scaled = [](int v, double s) { return static_cast<int>(std::floor(v * s)); };
                int left = to.x + scaled(natural.left - from.x, sx),
                    top = to.y + scaled(natural.top - from.y, sy);
                int w = natural.width(), h = natural.height();
                if (knob) {
                    // A knob keeps its size (its filmstrip's), centred in its spread share.
                    left += (scaled(w, sx) - w) / 2;
                    top += (scaled(h, sy) - h) / 2;
                } else if (grows) {
                    w = scaled(w, sx);
                    h = scaled(h, sy);
                    if (slider && w == h) --w; // a square would become a knob
                } else {
                    // Centred in the spread share of their cell, as they were in the cell.
                    left += (scaled(natural.width(), sx) - natural.width()) / 2;
                }
                CRect r = CRect::fromSize(left, top, w, h);
                if (n.kind != SkinNode::kParameter && !isNamedElement(n, registry_)) {
                    // A group takes in everything its cells hold, rounded outwards.
                    r.right = to.x + static_cast<int>(std::ceil((natural.right - from.x) * sx));
                    r.bottom = to.y + static_cast<int>(std::ceil((natural.bottom - from.y) * sy));
                    r.bound(clip);
                }
                placements_.set(name, r);
            });
        for (const Pending& c : b.cells.captions) captions_.push_back(c);
    }

    // Places the blocks left to right in `area`, wrapping to a new line when one does not fit;
    // every block sits in a frame with its title above and is spread by `scale` (less where the
    // area is too narrow for it), and further down by `stretch`. Answers the bottom of the last line.
    int flow(const std::vector<Block>& blocks, const CRect& area, const std::string& owner, double scale,
             double stretch) {
        constexpr int kFrameGap = 4, kPad = 3;
        const int titleHeight = fonts_.title.height() + 2;
        int x = area.left, y = area.top, lineHeight = 0;
        for (const Block& b : blocks) {
            const double s = std::max(1.0, std::min(scale, (area.width() - 2.0 * kPad) / b.bounds.width()));
            const int bw = static_cast<int>(std::ceil(b.bounds.width() * s));
            const int bh = static_cast<int>(std::ceil(b.bounds.height() * s * stretch));
            const int pad = std::clamp((area.width() - bw) / 2, 1, kPad);
            const int w = bw + 2 * pad;
            const int h = bh + titleHeight + pad;
            if (x + w > area.right && x > area.left) {
                x = area.left;
                y += lineHeight + kFrameGap;
                lineHeight = 0;
            }
            const CRect frame = CRect::fromSize(x, y, w, h);
            move(b, b.bounds.topLeft(), CPoint(x + (w - bw) / 2, y + titleHeight), s, s * stretch,
                 CRect(frame).inset(1, 1));
            frames_.push_back({owner, frame, b.title});
            x += w + kFrameGap;
            lineHeight = std::max(lineHeight, h);
        }
        return y + lineHeight;
    }

    // Whether a node stands for something on the panel (a control or a named element).
    bool shows(const SkinNode& n) const {
        return shownParameter(n, registry_) || isNamedElement(n, registry_);
    }

    // Whether a node holds nothing that shows (an empty group or a spacer).
    bool empty(const SkinNode& node) const {
        bool any = false;
        visit(node, nullptr, [&](const SkinNode& n, const SkinNode*) { any |= shows(n); });
        return !any;
    }

private:
    const ParameterRegistry& registry_;
    const Fonts& fonts_;
    const std::function<bool(const std::string&)>& unique_;
    Placements& placements_;
    std::vector<Frame>& frames_;
    std::vector<Pending>& captions_;
};

// Names of layout nodes and parameters used more than once: no layer may carry them.
std::map<std::string, int> nameCounts(const ParameterRegistry& registry) {
    std::map<std::string, int> counts;
    for (const LayoutNode& n : registry.layout) ++counts[n.name];
    for (const Parameter* p : registry.parameters) ++counts[p->id()];
    return counts;
}

// ---------------------------------------------------------------------------------------------
// The header

struct HeaderPlace {
    const char* name;
    int x, y, w, h;
    const char* caption; // above it
};

// One line of fields under one line of captions.
constexpr HeaderPlace kHeaderPlaces[] = {
    {"MHpClp", 104, 16, kToggleSide, kToggleSide, "CLIP"},
    {"MasterV", 132, 15, 14, 14, "VOLUME"},
    {"VOICE_DISP", 154, 14, 52, 7, "VOICES"},
    {"VU_DISP", 154, 23, 52, 7, nullptr},
    {"BIGSLIDER_DESC", 214, 13, 162, 16, "PARAMETER"},
    {"BIGSLIDER_VALUE", 385, 16, 74, 10, "VALUE"},
    // The browser's fields leave the kit font's whole line (15 rows) inside their 1-pixel edges.
    {"BANK_LOAD", 468, 12, 168, 18, "BANK"},
    {"CAT_LOAD", 640, 12, 72, 18, "CATEGORY"},
    {"PROGRAM_PREV", 716, 12, 16, 18, "PREV"},
    {"PROGRAM_LOAD", 734, 12, 222, 18, "PROGRAM"},
    {"PROGRAM_NEXT", 958, 12, 16, 18, "NEXT"},
    {"PROGRAM_SAVE", 978, 12, 36, 18, "SAVE"},
    {"PROGRAM_NAME", 734, 12, 222, 18, nullptr}, // gets no view: the program menu shows the name
};

} // namespace

bool arrangePanel(const ParameterRegistry& registry, const Fonts& fonts, Panel& panel) {
    const auto counts = nameCounts(registry);
    const std::function<bool(const std::string&)> unique = [&](const std::string& name) {
        auto it = counts.find(name);
        return !name.empty() && (it == counts.end() || it->second == 1);
    };
    Placements placements;
    std::vector<Pending> pending;
    placements.set("bg", CRect(0, 0, kPanelWidth, kPanelHeight));
    for (const HeaderPlace& p : kHeaderPlaces) placements.set(p.name, CRect::fromSize(p.x, p.y, p.w, p.h));
    placements.set("VERSION", CRect::fromSize(6, 14, 88, 14));
    // Under the header: the oscillators or the matrix on the left, the big slider, the modulators
    // with the play controls under them, and the voice stages or the effects on the right.
    constexpr int kTabTop = kHeaderHeight + 4, kPageTop = kTabTop + 16;
    // The big slider lies under the oscillators, across their column, with its caption under it.
    constexpr int kBigSliderTop = kPanelHeight - 24;
    const CRect left(0, kTabTop, 362, kBigSliderTop - 4), middle(366, kTabTop, 710, kPanelHeight - 4);
    const CRect right(714, kTabTop, kPanelWidth - 2, kPanelHeight - 4);
    placements.set("MATTAB", CRect::fromSize(left.left + 2, kTabTop, left.width() - 4, 14));
    placements.set("oscOrMat", CRect(left.left, kPageTop, left.right, left.bottom));
    placements.set("BIG SLIDER", CRect(left.left + 6, kBigSliderTop, left.right - 6, kBigSliderTop + 10));
    placements.set("EGTAB", CRect::fromSize(middle.left, kTabTop, middle.width() - 3, 14));
    if (unique("STAGES")) placements.set("STAGES", CRect::fromSize(right.left, kTabTop, right.width(), 14));
    const CRect pageRect(right.left, kPageTop, right.right, right.bottom);
    for (const char* name : {"stagesOrFx", "stages", "fx"})
        if (unique(name)) placements.set(name, pageRect);
    for (const char* name : {"osc12", "osc34", "matrix"})
        if (unique(name)) placements.set(name, CRect(left.left, kPageTop, left.right, left.bottom));
    // The modulators' pages reach down to the play controls.
    constexpr int kModulatorsBottom = 556;
    placements.set("lfoOrEnv", CRect(middle.left, kPageTop, middle.right, kModulatorsBottom));
    for (const char* name : {"egtab", "lfo", "seq", "cc"})
        if (unique(name)) placements.set(name, CRect(middle.left, kPageTop, middle.right, kModulatorsBottom));
    placements.set("EGNUM", CRect::fromSize(middle.left, kPageTop, middle.width() - 3, 14));
    for (const char* name : {"eg14tab", "eg58tab"})
        if (unique(name))
            placements.set(name, CRect(middle.left, kPageTop + 14, middle.right, kModulatorsBottom));
    std::unique_ptr<SkinNode> root = layOut(registry, placements.layers());

    // Every page child gets a layer of its own, its background picture, here at its natural place
    // (which keeps the sections' sizes while their contents move).
    visit(*root, nullptr, [&](const SkinNode& node, const SkinNode*) {
        if (&node == root.get() || !node.ownsContainer || node.kind != SkinNode::kGroup) return;
        const LayoutNode* ln = node.layoutNode(registry);
        if (ln && unique(ln->name) && !placements.has(ln->name)) placements.set(ln->name, node.bounds);
    });

    std::vector<Frame>& frames = panel.frames;
    Arranger arranger(registry, fonts, unique, placements, frames, pending);
    // Flows each part's blocks into its area with one spread: the largest (at most `largest`) with
    // which every part's lines fit its area, then as much more spread downwards as their heights
    // leave room for. Reports the parts that do not fit unspread.
    bool fits = true;
    using Part = std::pair<std::vector<Block>, CRect>;
    auto fit = [&](const std::vector<Part>& parts, const std::string& owner, double largest = 2.0,
                   double tallest = 1.35) {
        const Placements before = placements;
        const size_t framed = frames.size(), captioned = pending.size();
        auto attempt = [&](double scale, double stretch) {
            placements = before;
            frames.resize(framed);
            pending.resize(captioned, Pending{});
            bool all = true;
            for (const auto& [blocks, area] : parts)
                all &= arranger.flow(blocks, area, owner, scale, stretch) <= area.bottom;
            return all;
        };
        double scale = largest;
        while (scale > 1.0 && !attempt(scale, 1.0)) scale -= 0.05;
        scale = std::max(scale, 1.0);
        double stretch = 1.0;
        while (stretch + 0.05 <= tallest && attempt(scale, stretch + 0.05)) stretch += 0.05;
        if (attempt(scale, stretch)) return;
        fits = false;
        for (const auto& [blocks, area] : parts) {
            std::fprintf(stderr, "make_skin: error: the modules of %s do not fit (%d, %d, %d, %d)\n",
                         owner.empty() ? "the play controls" : owner.c_str(), area.left, area.top, area.right,
                         area.bottom);
            for (const Block& b : blocks)
                std::fprintf(stderr, "make_skin:   %s: %d x %d\n", b.title.c_str(), b.bounds.width(),
                             b.bounds.height());
        }
    };
    auto blocksOf = [&](const SkinNode& page, int width, bool flat) {
        std::vector<Block> blocks;
        for (const auto& c : page.children)
            if (!arranger.empty(*c))
                blocks.push_back(arranger.block({c.get()}, titleOf(*c, registry), LayoutColumn, width, flat));
        return blocks;
    };
    if (const SkinNode* stages = findNamed(*root, registry, "stages")) {
        // An empty column opens each stage: a stage is the module after it with its two sends.
        std::vector<Block> blocks;
        std::vector<const SkinNode*> stage;
        auto close = [&] {
            if (!stage.empty())
                blocks.push_back(
                    arranger.stage(stage, titleOf(*stage.front(), registry), pageRect.width() - 10));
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
        // Filters down the left, shapers and the amplifier down the right: each stage's pair side by
        // side, the shorter column packed.
        std::vector<Block> filters, rest;
        int filterWidth = 0;
        for (Block& b : blocks) {
            const bool filter = b.title.rfind("FILTER", 0) == 0;
            if (filter) filterWidth = std::max(filterWidth, b.bounds.width() + 6);
            (filter ? filters : rest).push_back(std::move(b));
        }
        const CRect area = CRect(pageRect).inset(3, 3);
        const int split = area.left + std::min(area.width() / 2 + 14, filterWidth * 23 / 20);
        fit({{std::move(filters), CRect(area.left, area.top, split, area.bottom)},
             {std::move(rest), CRect(split + 4, area.top, area.right, area.bottom)}},
            "stages", 1.3);
    }
    for (const char* name : {"eg14tab", "eg58tab", "lfo", "seq"}) {
        // One frame per envelope, LFO or sequencer (each a row of its page).
        if (const SkinNode* page = findNamed(*root, registry, name))
            fit({{blocksOf(*page, page->bounds.width() - 8, std::string(name) == "lfo"),
                  CRect(page->bounds).inset(0, 3)}},
                name, 1.25);
    }
    for (const char* name : {"cc", "matrix"}) {
        // The learned controllers and the matrix: one table each.
        if (const SkinNode* page = findNamed(*root, registry, name)) {
            fit({{{arranger.block({page}, titleOf(*page, registry), LayoutColumn, page->bounds.width() - 8)},
                  CRect(page->bounds).inset(3, 3)}},
                name, 1.0, 1.6);
        }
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
                blocks.push_back(arranger.block(oscillator, titleOf(*oscillator.front(), registry), LayoutRow,
                                                page->bounds.width() - 12));
            oscillator.clear();
        };
        for (const auto& c : page->children) {
            if (arranger.empty(*c)) continue;
            const std::string title = titleOf(*c, registry);
            if (title != current) close();
            current = title;
            oscillator.push_back(c.get());
        }
        close();
        fit({{std::move(blocks), CRect(page->bounds).inset(3, 3)}}, name);
    }
    if (const SkinNode* fx = findNamed(*root, registry, "fx")) {
        // Each effect is a row of one of the columns.
        std::vector<Block> blocks;
        for (const auto& column : fx->children)
            for (const auto& row : column->children)
                if (!arranger.empty(*row))
                    blocks.push_back(arranger.block({row.get()}, titleOf(*row, registry), LayoutRow,
                                                    pageRect.width() - 6));
        fit({{std::move(blocks), CRect(pageRect).inset(0, 3)}}, "fx");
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
                    blocks.push_back(
                        arranger.block({c.get()}, titleOf(*c, registry), LayoutColumn, middle.width() - 6));
                else
                    rest.push_back(c.get());
            }
        }
        // The arpeggiator's controls are a column of the declaration: here they stand in a row.
        if (!rest.empty())
            blocks.push_back(
                arranger.block(rest, titleOf(*rest.front(), registry), LayoutRow, middle.width() - 6));
        fit({{std::move(blocks), CRect(middle.left, kModulatorsBottom + 4, middle.right, middle.bottom)}}, "",
            1.3, 1.0);
    }
    if (!fits) return false;
    root = layOut(registry, placements.layers());

    // Knobs: each of the four strips fits the smallest knob of its class; a larger knob of the class
    // shrinks to that size, centred in its place, so that every knob shows its whole face.
    auto knobOf = [&](const SkinNode& n) -> const Parameter* {
        const Parameter* p = shownParameter(n, registry);
        return p && GuiEditor::controlKind(*p, n.bounds) == Kind::kKnob ? p : nullptr;
    };
    int* knobSide = panel.knobSide;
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

    // The header's captions (the header's views are the editor's own, their names the elements').
    std::map<std::string, const SkinNode*> byName;
    visit(*root, nullptr, [&](const SkinNode& n, const SkinNode*) {
        if (const Parameter* p = shownParameter(n, registry)) byName[p->id()] = &n;
        if (const LayoutNode* ln = n.layoutNode(registry); ln && !ln->name.empty() && !byName.count(ln->name))
            byName[ln->name] = &n;
    });
    for (const HeaderPlace& p : kHeaderPlaces)
        if (p.caption && byName.count(p.name))
            pending.push_back({Caption::kHeader, p.caption, {byName[p.name]}});
    if (byName.count("BIG SLIDER")) pending.push_back({Caption::kOwn, "VALUE", {byName["BIG SLIDER"]}});

    // The captions at their final places, in the picture of the container that holds the first
    // control they name.
    std::map<const SkinNode*, const SkinNode*> holderOf;
    visit(*root, nullptr,
          [&](const SkinNode& n, const SkinNode* holder) { holderOf[&n] = holder ? holder : root.get(); });
    // The pending captions name the nodes of earlier layouts by their keys.
    std::map<NodeKey, const SkinNode*> byKey;
    visit(*root, nullptr, [&](const SkinNode& n, const SkinNode*) { byKey[keyOf(&n)] = &n; });
    const int captionHeight = fonts.caption.height();
    for (const Pending& c : pending) {
        std::vector<const SkinNode*> names;
        for (const NodeKey& key : c.names)
            if (auto it = byKey.find(key); it != byKey.end()) names.push_back(it->second);
        if (names.empty()) continue;
        CRect u = clickRect(*names.front(), registry);
        for (const SkinNode* n : names) u.unite(clickRect(*n, registry));
        const int w = fonts.caption.width(c.text);
        const CRect first = clickRect(*names.front(), registry);
        CRect r;
        switch (c.kind) {
        case Caption::kOwn:
            r = CRect::fromSize((first.left + first.right - w) / 2, first.bottom + 1, w, captionHeight);
            break;
        case Caption::kHeader:
            r = CRect::fromSize((u.left + u.right - w) / 2, first.top - captionHeight - 1, w, captionHeight);
            break;
        case Caption::kRowLabel:
            r = CRect::fromSize(first.left - 3 - w, (first.top + first.bottom - captionHeight + 1) / 2, w,
                                captionHeight);
            break;
        }
        // Rounding in the spread may put a caption a pixel past its page's edge: it moves in.
        const CRect& page = holderOf[names.front()]->bounds;
        if (r.left < page.left) r.offset(page.left - r.left, 0);
        if (r.right > page.right) r.offset(page.right - r.right, 0);
        panel.captions.push_back({c.kind, holderOf[names.front()], r, c.text, names});
    }
    panel.layers = placements.layers();
    panel.root = std::move(root);
    return true;
}

} // namespace skin
