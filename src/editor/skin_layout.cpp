// The skin tree's construction and its three geometric passes (no views here).
#include <algorithm>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/psd_reader.h"
#include "editor/skin_tree.h"

namespace {

// A lasting empty name for groups without a layout node, so the name references below bind to an
// object rather than to a temporary.
const std::string kEmpty;

CRect layerRect(const psdlite::PsdLayer& layer) {
    return CRect::fromSize(layer.left, layer.top, layer.image.width(), layer.image.height());
}

} // namespace

const LayoutNode* SkinNode::layoutNode(const ParameterRegistry& registry) const {
    if (kind != kGroup || index < 0 || static_cast<size_t>(index) >= registry.layout.size()) return nullptr;
    return &registry.layout[static_cast<size_t>(index)];
}

int32_t SkinNode::layoutKind(const ParameterRegistry& registry) const {
    if (kind == kParameter) return -1;
    // The root has no layout node and lays its children out as a row; a group whose index is out
    // of range answers -1 and lays out nothing.
    if (index < 0) return LayoutRow;
    const LayoutNode* node = layoutNode(registry);
    return node ? node->kind : -1;
}

int32_t SkinNode::measure(int32_t x, int32_t y, const ParameterRegistry& registry,
                          const psdlite::PsdDocument& skin) {
    // Every node starts as a 1 by 1 rectangle at (x, y), so even a sizeless node advances the flow
    // by one pixel.
    bounds = CRect(x, y, x + 1, y + 1);
    if (kind == kParameter) {
        const Parameter* p = registry.at(index);
        if (p) {
            bounds.right = x + p->width;
            bounds.bottom = y + p->height;
            // A layer named after the parameter's id replaces both size and position, so the
            // control sits where the skin draws it, wherever the flow has reached.
            if (const psdlite::PsdLayer* layer = skin.findLayer(p->id())) bounds = layerRect(*layer);
        }
    } else {
        const LayoutNode* node = layoutNode(registry);
        const std::string& name = node ? node->name : kEmpty;
        // A layer named after the group fixes its origin, and its children then flow from the
        // layer's top-left corner instead of from (x, y).
        if (const psdlite::PsdLayer* layer = skin.findLayer(name)) {
            bounds = layerRect(*layer);
            x = bounds.left;
            y = bounds.top;
        }
        switch (layoutKind(registry)) {
        case LayoutRow:
            for (auto& child : children) {
                // Children sit side by side, each starting at the right edge of the one before.
                // For example, widths 10 and 20 with heights 5 and 8, starting at (0, 0), give a
                // row of (0, 0, 30, 8).
                bounds.bottom = std::max(bounds.bottom, child->measure(x, y, registry, skin));
                x = child->bounds.right;
            }
            bounds.right = std::max(bounds.right, x);
            break;
        case LayoutColumn: {
            // The column's width comes only from its children, measured from its left edge;
            // stretch sets a layer's width again afterwards.
            int32_t right = bounds.left;
            for (auto& child : children) {
                y = child->measure(x, y, registry, skin);
                right = std::max(right, child->bounds.right);
            }
            bounds.right = right;
            bounds.bottom = std::max(bounds.bottom, y);
            break;
        }
        // Every child of a page is measured at the same origin, so the children overlap and the
        // page covers the largest one.
        case LayoutPage:
            for (auto& child : children) {
                bounds.bottom = std::max(bounds.bottom, child->measure(x, y, registry, skin));
                bounds.right = std::max(bounds.right, child->bounds.right);
            }
            break;
        case LayoutElement:
        case LayoutLabel:
            // node is not null here, because layoutKind answers these kinds only from an existing
            // layout node.
            bounds.right = std::max(bounds.right, bounds.left + node->width);
            bounds.bottom = std::max(bounds.bottom, bounds.top + node->height);
            break;
        default: break;
        }
    }
    // A negative declared size is clamped to an empty rectangle, so right >= left and bottom >=
    // top always hold.
    bounds.right = std::max(bounds.right, bounds.left);
    bounds.bottom = std::max(bounds.bottom, bounds.top);
    return bounds.bottom;
}

void SkinNode::stretch(int32_t width, int32_t height, const ParameterRegistry& registry,
                       const psdlite::PsdDocument& skin) {
    if (kind == kParameter) return;
    // The given size is only a minimum; a node that is already larger keeps its measured size.
    bounds.right = std::max(bounds.right, bounds.left + width);
    bounds.bottom = std::max(bounds.bottom, bounds.top + height);
    const LayoutNode* node = layoutNode(registry);
    // The root looks for the layer bg; the conditional yields a temporary whose lifetime the
    // reference extends.
    const std::string& name = isRoot() ? std::string("bg") : (node ? node->name : kEmpty);
    // A layer with the node's name fixes the size exactly, shrinking or growing the result of
    // measure; the position stays as it was.
    if (const psdlite::PsdLayer* layer = skin.findLayer(name)) {
        bounds.right = bounds.left + layer->image.width();
        bounds.bottom = bounds.top + layer->image.height();
    }
    const int32_t k = layoutKind(registry);
    // A row's children keep their widths and take the row's height; a column's keep their heights
    // and take its width; a page's take both. Parameter children return at once.
    for (auto& child : children) {
        if (k == LayoutRow)
            child->stretch(child->bounds.width(), bounds.height(), registry, skin);
        else if (k == LayoutColumn)
            child->stretch(bounds.width(), child->bounds.height(), registry, skin);
        else if (k == LayoutPage)
            child->stretch(bounds.width(), bounds.height(), registry, skin);
    }
}

void SkinNode::place(CPoint origin, bool asContainer, const ParameterRegistry& registry) {
    relative = bounds;
    relative.offset(-origin.x, -origin.y);
    ownsContainer = asContainer;
    if (kind == kParameter) return;
    // A node that owns a container becomes the origin for its children; other nodes pass their own
    // origin through, so rows and columns do not shift their children.
    const CPoint inner = asContainer ? bounds.topLeft() : origin;
    const bool page = layoutKind(registry) == LayoutPage;
    for (auto& child : children) child->place(inner, page, registry);
}

bool SkinNode::findElement(const std::string& name, const ParameterRegistry& registry, const SkinNode*& owner,
                           CRect& rect, const SkinNode* enclosing) const {
    if (kind == kParameter) return false;
    const int32_t k = layoutKind(registry);
    // own is the nearest node, this one included, that owns a container; it is handed down to the
    // children as their enclosing owner.
    const SkinNode* own = (isRoot() || ownsContainer) ? this : enclosing;
    if (k == LayoutElement) {
        const LayoutNode* node = layoutNode(registry);
        if (node && node->name == name) {
            owner = own;
            rect = relative;
            return true;
        }
        return false;
    }
    if (k != LayoutRow && k != LayoutColumn && k != LayoutPage) return false;
    for (const auto& child : children)
        if (child->findElement(name, registry, owner, rect, own)) return true;
    return false;
}

void buildSkinTree(SkinNode& root, const ParameterRegistry& registry, const psdlite::PsdDocument& skin) {
    // stack holds the open groups, with the root at the bottom. raw is taken before the move; the
    // node's address stays the same while its unique_ptr moves into children.
    std::vector<SkinNode*> stack{&root};
    int32_t placed = 0;
    for (size_t i = 0; i < registry.layout.size(); ++i) {
        const LayoutNode& node = registry.layout[i];
        // Before each layout node, the parameters below its paramIndex become leaves of the group
        // open at that point. For example, paramIndex 3 with none placed yet adds parameters 0, 1
        // and 2.
        for (; placed < node.paramIndex && placed < registry.size(); ++placed) {
            auto leaf = std::make_unique<SkinNode>();
            leaf->kind = SkinNode::kParameter;
            leaf->index = placed;
            stack.back()->children.push_back(std::move(leaf));
        }
        switch (node.kind) {
        case LayoutRow:
        case LayoutColumn:
        case LayoutPage: {
            auto group = std::make_unique<SkinNode>();
            group->index = static_cast<int32_t>(i);
            SkinNode* raw = group.get();
            stack.back()->children.push_back(std::move(group));
            stack.push_back(raw);
            break;
        }
        case LayoutEnd:
            // An end without an open group is ignored rather than popping the root.
            if (stack.size() > 1) stack.pop_back();
            break;
        // Elements and labels become group-kind leaves that carry their layout index and never get
        // children.
        case LayoutElement:
        case LayoutLabel: {
            auto leaf = std::make_unique<SkinNode>();
            leaf->index = static_cast<int32_t>(i);
            stack.back()->children.push_back(std::move(leaf));
            break;
        }
        default: break;
        }
    }
    // The passes must run in this order: stretch needs the measured bounds, and place needs the
    // final ones. The root is stretched to its own measured size and placed as the container at
    // (0, 0).
    root.measure(0, 0, registry, skin);
    root.stretch(root.bounds.width(), root.bounds.height(), registry, skin);
    root.place(CPoint(0, 0), true, registry);
}
