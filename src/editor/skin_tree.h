// The skin tree: the panel declaration tree laid out with the skin's layers.
//
// One SkinNode stands for the root, each row, column, page, element and label of the registry's
// layout list, and each parameter that gets a control. Four passes place it: measure (the natural
// flow, or a layer of the node's name), stretch (rows give their height to their children, columns
// their width, pages both; a layer of the node's name fixes its size), place (rectangles relative
// to the enclosing container: the root and every direct child of a page own one) and buildViews
// (the kit views: containers with their background pictures, labels drawn into them, and one
// control per parameter).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/gui_types.h"

class CBitmap;
class CControl;
class CFrame;
class CViewContainer;
class GuiEditor;
class ParameterRegistry;
struct LayoutNode;
class PixelImage;

namespace psdlite {
class PsdDocument;
}

struct SkinNode {
    enum Kind : int32_t { kGroup = 0, kParameter = 1 };

    CRect bounds;   // panel coordinates
    CRect relative; // relative to the origin of the enclosing container
    int32_t kind = kGroup;
    int32_t index = -1;                  // parameter index, or layout node index (-1: the root)
    bool ownsContainer = false;          // the root and the direct children of pages (set by place)
    CViewContainer* container = nullptr; // owned while the views exist
    std::vector<std::unique_ptr<SkinNode>> children;

    bool isRoot() const { return kind == kGroup && index < 0; }
    // The layout node of a group node (null for the root and for parameters).
    const LayoutNode* layoutNode(const ParameterRegistry& registry) const;
    // The layout kind, with the root counted as a row; -1 for parameters.
    int32_t layoutKind(const ParameterRegistry& registry) const;

    // Pass 1: starts at (x, y); answers the bottom edge.
    int32_t measure(int32_t x, int32_t y, const ParameterRegistry& registry,
                    const psdlite::PsdDocument& skin);
    // Pass 2 (not for parameters).
    void stretch(int32_t width, int32_t height, const ParameterRegistry& registry,
                 const psdlite::PsdDocument& skin);
    // Pass 3: the relative rectangles; asContainer for the root and the direct children of pages.
    void place(CPoint origin, bool asContainer, const ParameterRegistry& registry);

    // The first declared element of that exact name, depth first: its relative rectangle and the
    // nearest enclosing node that owns a container (the node itself when it does). False when none.
    bool findElement(const std::string& name, const ParameterRegistry& registry, const SkinNode*& owner,
                     CRect& rect, const SkinNode* enclosing = nullptr) const;

    // Pass 4: builds the kit views below this node into parent (the node's own container when it
    // is built as a container). background is the picture of the enclosing container (may be null).
    // skin (not null) is kept alive by the backgrounds that show its layers' pixels.
    void buildViews(GuiEditor& editor, const ParameterRegistry& registry, CFrame* frame, bool asContainer,
                    CViewContainer* parent, PixelImage* background,
                    const std::shared_ptr<const psdlite::PsdDocument>& skin);
    // Shows, in each page, the child its selector names, and hides the others (without releasing
    // them).
    void updatePages(const ParameterRegistry& registry, CViewContainer* parent);
    // Releases every view below this node: controls (clearing their table entries), containers and
    // their backgrounds. parent may be null.
    void destroyViews(CViewContainer* parent, std::vector<CControl*>& controls);
};

// Builds the tree of the registry's layout list below root (a fresh group node) and runs the three
// layout passes.
void buildSkinTree(SkinNode& root, const ParameterRegistry& registry, const psdlite::PsdDocument& skin);
