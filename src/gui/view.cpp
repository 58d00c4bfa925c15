/*
 * Keeps the view tree that the frame draws and sends input to. Each CView holds a rectangle in its
 * parent's coordinates plus links to its parent and frame, and it reports invalid areas to the
 * frame in frame coordinates. CViewContainer keeps an ordered child list and attaches each child
 * before invalidating it, so that the child knows its frame. It draws children under a moved
 * offset and clip, and sends a mouse-down to the topmost child hit, which then gets the following
 * moves and the release. collectDirty walks the tree to gather the frame rectangles that need
 * redrawing.
 */
#include "gui/view.h"

#include "gui/bitmap.h"
#include "gui/control.h"
#include "gui/draw_context.h"
#include "gui/frame.h"

#include <algorithm>
#include <atomic>

namespace {
// The number of views constructed and not yet destroyed, counted atomically so any thread may read
// it through liveCount.
std::atomic<int32_t> liveViews{0};
}

// ---------------------------------------------------------------------------------------------
// CView

CView::CView(const CRect& size) : size_(size), mouseArea_(size) {
    ++liveViews;
}

CView::~CView() {
    // Only a view that is still in a frame reports to it, and it does so while the pointer still
    // names a live view.
    if (frame_) frame_->viewRemoved(this);
    --liveViews;
}

int32_t CView::liveCount() {
    return liveViews.load();
}

void CView::draw(CDrawContext* /*context*/) {
    // The base view paints nothing, but the frame still sees it as drawn.
    setDirty(false);
}

CMouseEventResult CView::onMouseDown(CPoint& /*where*/, int32_t /*buttons*/) {
    return kMouseEventNotHandled;
}
CMouseEventResult CView::onMouseUp(CPoint& /*where*/, int32_t /*buttons*/) {
    return kMouseEventNotHandled;
}
CMouseEventResult CView::onMouseMoved(CPoint& /*where*/, int32_t /*buttons*/) {
    return kMouseEventNotHandled;
}
bool CView::onKeyDown(const CKeyEvent& /*key*/) {
    return false;
}

bool CView::attached(CView* parent) {
    parent_ = parent;
    // The frame is inherited, so a parent that is not in a frame leaves the child without one as
    // well.
    frame_ = parent ? parent->getFrame() : nullptr;
    return true;
}

bool CView::removed(CView* /*parent*/) {
    if (frame_) frame_->viewRemoved(this);
    parent_ = nullptr;
    frame_ = nullptr;
    return true;
}

CPoint CView::localToFrame(const CPoint& p) const {
    CPoint r = p;
    // The point is in the parent's coordinates, so each ancestor's origin is added in turn. For
    // example, a view at left 10 in a container at left 100 in a frame at 0 lands at 110.
    for (const CView* v = parent_; v; v = v->parent_) r.offset(v->size_.left, v->size_.top);
    return r;
}

CRect CView::getFrameRect() const {
    const CPoint tl = localToFrame(size_.topLeft());
    return CRect::fromSize(tl.x, tl.y, size_.width(), size_.height());
}

void CView::invalid() {
    // The whole view goes to the frame as one area, so its own dirty flag is dropped.
    invalidRect(size_);
    setDirty(false);
}

void CView::invalidRect(const CRect& rect) {
    // The rect is in parent coordinates, like size_, and a view that is hidden or outside a frame
    // reports nothing.
    if (!frame_ || !visible_) return;
    const CPoint tl = localToFrame(rect.topLeft());
    frame_->invalidateFrameRect(CRect::fromSize(tl.x, tl.y, rect.width(), rect.height()));
}

void CView::setViewSize(const CRect& rect, bool invalidate) {
    // Both the old and the new area are invalidated, so moving a view leaves no stale pixels; the
    // mouse area follows the new size.
    if (invalidate) invalidRect(size_);
    size_ = rect;
    mouseArea_ = rect;
    if (invalidate) invalidRect(size_);
}

void CView::setVisible(bool visible) {
    if (visible == visible_) return;
    // When hiding, the area is invalidated before visible_ turns false, because invalidRect skips
    // hidden views; when showing, it is invalidated after.
    if (!visible) invalidRect(size_);
    visible_ = visible;
    if (visible) invalidRect(size_);
}

// ---------------------------------------------------------------------------------------------
// CViewContainer

// The frame is taken from the parent when the container is attached; a container that is not in a
// frame keeps no pointer to one, so it may outlive it.
CViewContainer::CViewContainer(const CRect& size, CFrame* /*frame*/, CBitmap* background) : CView(size) {
    kind_ = Kind::kContainer;
    setBackground(background);
}

CViewContainer::~CViewContainer() {
    removeAll(true);
    setBackground(nullptr);
}

bool CViewContainer::addView(CView* view) {
    // Null and a view that is already a child are refused.
    if (!view || isChild(view)) return false;
    children_.push_back(view);
    // The child is attached first so that its frame_ is set; otherwise invalid() would reach no
    // frame.
    view->attached(this);
    view->invalid();
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget) {
    auto it = std::find(children_.begin(), children_.end(), view);
    if (it == children_.end()) return false;
    // The child is invalidated while it still has its frame and parent.
    view->invalidRect(view->getViewSize());
    children_.erase(it);
    if (mouseDownView_ == view) mouseDownView_ = nullptr;
    view->removed(this);
    if (withForget) view->forget();
    return true;
}

bool CViewContainer::removeAll(bool withForget) {
    while (!children_.empty()) removeView(children_.back(), withForget);
    return true;
}

bool CViewContainer::isChild(const CView* view) const {
    return std::find(children_.begin(), children_.end(), view) != children_.end();
}

CView* CViewContainer::getView(int32_t index) const {
    return index >= 0 && index < getNbViews() ? children_[static_cast<size_t>(index)] : nullptr;
}

void CViewContainer::setBackground(CBitmap* background) {
    if (background == background_) return;
    // The new bitmap is remembered before the old one is forgotten.
    if (background) background->remember();
    if (background_) background_->forget();
    background_ = background;
    setDirty(true);
}

void CViewContainer::draw(CDrawContext* context) {
    drawRect(context, size_);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    CRect area = updateRect;
    // The update area is cut to the container, then to the context's current clip.
    area.bound(size_);
    if (area.isEmpty() || !context) return;
    const CRect oldClip = context->getClipRect();
    CRect clip = area;
    clip.bound(oldClip);
    if (clip.isEmpty()) return;
    context->setClipRect(clip);

    if (backgroundColor_.alpha != 0) {
        const CColor oldFill = context->getFillColor();
        context->setFillColor(backgroundColor_);
        context->fillRect(size_);
        context->setFillColor(oldFill);
    }
    if (background_) background_->draw(context, size_);

    const CPoint oldOffset = context->getOffset();
    // Children are drawn in this container's coordinates. For example, a container at (100,50)
    // turns a clip at (120,60) into local (20,10).
    context->setOffset(CPoint(oldOffset.x + size_.left, oldOffset.y + size_.top));
    CRect local = clip;
    local.offset(-size_.left, -size_.top);
    for (CView* child : children_) {
        if (!child->isVisible()) continue;
        if (CViewContainer* container = child->asContainer()) {
            // A nested container clips and offsets for itself from the same local rect.
            container->drawRect(context, local);
        } else if (child->getViewSize().rectOverlap(local)) {
            // Each child starts from the container's clip, whatever the earlier children left
            // behind.
            context->setClipRect(local);
            child->draw(context);
            child->setDirty(false);
        }
    }
    context->setOffset(oldOffset);
    context->setClipRect(oldClip);
    dirty_ = false;
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, int32_t buttons) {
    CPoint local(where.x - size_.left, where.y - size_.top);
    mouseDownView_ = nullptr;
    // Later children lie on top, so the search runs from the back, and only the first child hit
    // gets the press, even if it does not handle it.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        CView* child = *it;
        if (!child->isVisible() || !child->getMouseEnabled() || !child->getMouseableArea().pointInside(local))
            continue;
        const CMouseEventResult result = child->onMouseDown(local, buttons);
        // The view may have been removed by its own handler.
        if (result == kMouseEventHandled && isChild(child)) mouseDownView_ = child;
        return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, int32_t buttons) {
    CView* view = mouseDownView_;
    // The capture is released before forwarding, so a handler that removes views finds none held.
    mouseDownView_ = nullptr;
    if (!view) return kMouseEventNotHandled;
    CPoint local(where.x - size_.left, where.y - size_.top);
    return view->onMouseUp(local, buttons);
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, int32_t buttons) {
    if (!mouseDownView_) return kMouseEventNotHandled;
    CPoint local(where.x - size_.left, where.y - size_.top);
    return mouseDownView_->onMouseMoved(local, buttons);
}

bool CViewContainer::attached(CView* parent) {
    CView::attached(parent);
    for (CView* child : children_) child->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parent) {
    for (CView* child : children_) {
        child->removed(this);
        // child->removed clears the parent link, so it is set back here to keep the child in this
        // container.
        child->parent_ = this; // still our child, just no longer in a frame
    }
    mouseDownView_ = nullptr;
    return CView::removed(parent);
}

inline bool CViewContainer::isDirtyChild(const CView* child) {
    return child->kind_ == Kind::kControl ? static_cast<const CControl*>(child)->isDirty() : child->isDirty();
}

bool CViewContainer::isDirty() const {
    if (dirty_) return true;
    for (const CView* child : children_)
        if (child->isVisible() && isDirtyChild(child)) return true;
    return false;
}

// The origin is this container's top-left in frame coordinates. A dirty container adds its whole
// rectangle and is still searched for dirty children.
void CViewContainer::collectDirty(std::vector<CRect>& rects, const CPoint& origin) {
    // A child's frame rectangle is made only where it is needed: most children are clean controls.
    auto frameRect = [&origin](const CView* child) {
        CRect r = child->getViewSize();
        r.offset(origin.x, origin.y);
        return r;
    };
    for (CView* child : children_) {
        if (!child->isVisible()) continue;
        if (CViewContainer* container = child->asContainer()) {
            const CRect r = frameRect(child);
            if (container->dirty_) rects.push_back(r);
            container->collectDirty(rects, CPoint(r.left, r.top));
        } else if (isDirtyChild(child)) {
            rects.push_back(frameRect(child));
        }
    }
}
