// The skin tree's views: containers with their backgrounds and labels, one control per parameter,
// page switching and teardown; and the control factory.
#include <algorithm>
#include <memory>

#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/controls.h"
#include "editor/gui_editor.h"
#include "editor/menus.h"
#include "editor/psd_reader.h"
#include "editor/skin_tree.h"
#include "gui/frame.h"
#include "gui/view.h"

namespace {

// Draws a label's text into the container's picture.
void drawLabel(PixelImage& background, const LayoutNode& node, const CRect& rect, GuiEditor& editor) {
    // The text starts one pixel inside the top-left corner, clamped to the right and bottom edges
    // when the rectangle is empty or inverted.
    const int x0 = std::min(rect.left + 1, rect.right), x1 = std::max(rect.left + 1, rect.right);
    const int y0 = std::min(rect.top + 1, rect.bottom);
    // labelStyle 2 uses font 2, and every other style uses font 1; without that font nothing is
    // drawn.
    const GlyphSet* font = editor.font(node.labelStyle == 2 ? 2 : 1);
    if (!font) return;
    int x = x0;
    // Style 1 centres the text between x0 and x1. For left 10, right 61 and text 30 wide, x = 11 +
    // (50 - 30) / 2 = 21. Other styles start at x0.
    if (node.labelStyle == 1) x = x0 + (x1 - x0 - measureText(node.text.c_str(), *font)) / 2;
    background.drawText(x, y0, node.text.c_str(), *font, false);
}

} // namespace

void SkinNode::buildViews(GuiEditor& editor, const ParameterRegistry& registry, CFrame* frame,
                          bool asContainer, CViewContainer* parent, PixelImage* background,
                          const std::shared_ptr<const psdlite::PsdDocument>& skin) {
    if (kind == kParameter) {
        Parameter* p = registry.at(index);
        // A control needs an enclosing view. When createControl answers null, the table entry is
        // left as it was.
        if (!p || !parent) return;
        CControl* control = editor.createControl(frame, index, *p, relative, *this, *skin, editor.font(1));
        if (!control) return;
        // The normalised value is scaled to the control's maximum; for example, 0.5 with a maximum
        // of 23 gives 11.5.
        control->setValue(control->getMax() * p->getNormalized());
        control->setDirty();
        // JControls take the enclosing picture, which may be null, before that picture is turned
        // into a bitmap.
        if (auto* j = dynamic_cast<JControl*>(control)) j->prepareFromBackground(background);
        auto& table = editor.controls();
        // The control is recorded at its index only when the table is long enough, but it is added
        // to the view either way.
        if (static_cast<size_t>(index) < table.size()) table[static_cast<size_t>(index)] = control;
        parent->addView(control);
        return;
    }
    const LayoutNode* node = layoutNode(registry);
    std::unique_ptr<PixelImage> own;
    const psdlite::PsdLayer* layer = nullptr;
    if (asContainer) {
        layer = skin->findLayer(isRoot() ? std::string("bg") : (node ? node->name : ""));
        // The layer's pixels, each row copied only if a label or control draws into it.
        if (layer) own = std::make_unique<PixelImage>(PixelImage::borrowing(layer->image));
        // The container is not added to any parent here; for the children of pages, updatePages
        // attaches it.
        container = new CViewContainer(relative, frame);
        parent = container;
        // Without a layer, the background is null: labels below are not drawn, the controls see no
        // picture, and no bitmap is made.
        background = own.get();
    }
    const int32_t k = layoutKind(registry);
    if (k == LayoutRow || k == LayoutColumn) {
        for (auto& child : children)
            child->buildViews(editor, registry, frame, false, parent, background, skin);
    } else if (k == LayoutPage) {
        // Each child of a page is built as a container of its own, so it can be shown or hidden
        // separately.
        for (auto& child : children)
            child->buildViews(editor, registry, frame, true, parent, background, skin);
    } else if (k == LayoutLabel && background && node) {
        drawLabel(*background, *node, relative, editor);
    }
    // The bitmap is made only after every child has drawn into the picture, since it takes the
    // rows over.
    if (asContainer && own) {
        // The background is drawn: the bitmap shows the skin layer itself (the document stays
        // alive while the bitmap does) with the rows that labels and controls drew into.
        const int width = own->width();
        const int height = own->height();
        // A picture that is still borrowing hands over its copied rows, plus the layer pixels
        // through a shared_ptr that shares ownership of the document. Otherwise the picture's own
        // pixels are handed over.
        CBitmap* bitmap =
            own->borrowed()
                ? new CBitmap(frame, width, height,
                              std::shared_ptr<const uint32_t>(skin, layer->image.data()), own->releaseRows())
                : new CBitmap(frame, width, height, own->releasePixels());
        container->setBackground(bitmap);
        bitmap->forget(); // the container holds it
    }
}

void SkinNode::updatePages(const ParameterRegistry& registry, CViewContainer* parent) {
    if (kind == kParameter) return;
    if (isRoot()) {
        // The root's own container becomes the parent of the page containers below it.
        for (auto& child : children) child->updatePages(registry, container);
        return;
    }
    const int32_t k = layoutKind(registry);
    // Rows and columns have no container, so pages inside them use the same parent.
    if (k == LayoutRow || k == LayoutColumn) {
        for (auto& child : children) child->updatePages(registry, parent);
        return;
    }
    if (k != LayoutPage || !parent) return;
    const LayoutNode* node = layoutNode(registry);
    const float selector = node && node->data ? *static_cast<const float*>(node->data) : 0.0f;
    // The selector picks the shown child by its position among all children, parameters included.
    // With no data it is 0, and an index out of range hides every child.
    const int n = roundHalfUp(selector);
    for (size_t i = 0; i < children.size(); ++i) {
        SkinNode& child = *children[i];
        if (child.kind == kParameter || !child.container) continue;
        if (static_cast<int>(i) == n) {
            // Page children are attached only here; a newly shown one is marked dirty and
            // invalidated so that it is redrawn.
            if (!parent->isChild(child.container)) {
                parent->addView(child.container);
                child.container->setDirty();
                child.container->invalid();
            }
            // Only the shown child is recursed into, so pages inside hidden children are updated
            // once they are shown.
            child.updatePages(registry, child.container);
        } else if (parent->isChild(child.container)) {
            // Hidden containers are removed without being released, so they are kept for the next
            // switch.
            parent->removeView(child.container, false);
        }
    }
}

void SkinNode::destroyViews(CViewContainer* parent, std::vector<CControl*>& controls) {
    if (kind == kParameter) {
        if (index >= 0 && static_cast<size_t>(index) < controls.size()) {
            CControl*& control = controls[static_cast<size_t>(index)];
            // The control is released with its removal only if it is still inside parent; its
            // table entry is cleared either way.
            if (control && parent && parent->isChild(control)) parent->removeView(control, true);
            control = nullptr;
        }
        return;
    }
    if (container) {
        // The container is detached without release, its children are torn down against it, the
        // nodes below are dropped, and forget then releases it. A hidden page child, which is not
        // in parent, is released the same way.
        if (parent && parent->isChild(container)) parent->removeView(container, false);
        for (auto& child : children) child->destroyViews(container, controls);
        children.clear();
        container->forget(); // releases its background and any view still inside
        container = nullptr;
        return;
    }
    // A group without a container passes parent through and keeps its child nodes.
    for (auto& child : children) child->destroyViews(parent, controls);
}

GuiEditor::ControlKind GuiEditor::controlKind(const Parameter& p, const CRect& rect) {
    if (p.width == -1 && p.height == -1) return ControlKind::kNone;
    if (p.curve == CurveStepped) {
        const bool hasOptions = p.hasOptions();
        if (p.centre == 0.5f && p.halfRange == 0.5f && !hasOptions && !p.isTabs) return ControlKind::kToggle;
        // A stepped parameter with halfRange of at least 24 and no options, such as halfRange 30,
        // falls through to a knob or slider; the others become tabs, a permutation or a menu.
        if (!(p.halfRange >= 24.0f && !hasOptions)) {
            if (p.isTabs) return ControlKind::kTabs;
            if (p.isPermutation) return ControlKind::kPermutation;
            return ControlKind::kMenu;
        }
    }
    // The remaining parameters get a knob when their rectangle is square, and a slider otherwise.
    return rect.width() == rect.height() ? ControlKind::kKnob : ControlKind::kSlider;
}

CRect GuiEditor::controlRect(const Parameter& p, const CRect& rect) {
    CRect r = rect;
    if (controlKind(p, rect) == ControlKind::kToggle) r.extend(4, 4);
    return r;
}

CControl* GuiEditor::createControl(CFrame* frame, int32_t index, Parameter& p, const CRect& rect,
                                   const SkinNode& node, const psdlite::PsdDocument& skin,
                                   const GlyphSet* font) {
    switch (controlKind(p, rect)) {
    case ControlKind::kNone: return nullptr;
    case ControlKind::kToggle: return new MegaToggle(controlRect(p, rect), this, index);
    case ControlKind::kTabs: return new MegaTab(frame, rect, node, this, index, skin, p);
    case ControlKind::kPermutation: {
        auto* control = new PermutationControl(rect, this, index, font);
        // The items are the option texts, or the option's number where a text is null. The maximum
        // is n! - 1, one value per ordering, so four options give 24 - 1 = 23.
        const int n = p.optionCount();
        std::vector<std::string> names;
        for (int k = 0; k < n; ++k) {
            const char* text = p.optionText(k);
            names.push_back(text ? text : std::to_string(k));
        }
        control->setItems(std::move(names));
        float limit = 1.0f;
        for (int k = 2; k <= n; ++k) limit *= static_cast<float>(k);
        control->setMax(limit - 1.0f);
        return control;
    }
    case ControlKind::kMenu: return new TinyMenu(rect, this, index, font, &p);
    case ControlKind::kKnob:
    case ControlKind::kSlider: break;
    }
    // zero is the normalised position of the plain value 0, passed through limitNormalized; only
    // the slider takes it.
    const float zero = limitNormalized(p.toNormalized(0.0f));
    CControl* control;
    if (rect.width() == rect.height()) {
        control = new JAnimKnob(rect, this, index, knobs_[knobStripIndex(rect.width())]);
    } else {
        control = new MegaSlider(rect, this, index, 16, 16, zero);
    }
    control->setDefaultValue(p.getDefaultNormalized());
    return control;
}

int GuiEditor::knobStripIndex(int side) {
    // Up to 14 pixels gives strip 0, up to 22 gives 1, up to 28 gives 2, and anything larger gives
    // 3; for example, a 24-pixel knob uses strip 2.
    return side <= 14 ? 0 : side <= 22 ? 1 : side <= 28 ? 2 : 3;
}
