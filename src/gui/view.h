// Views and view containers.
//
// A view has a rectangle in its parent container's coordinates, draws itself into a draw context
// whose offset already maps those coordinates to the frame buffer, and receives mouse positions in
// the same coordinates. Marking a view dirty schedules its rectangle for repainting at the frame's
// next idle; invalid() does the same at once (the frame paints dirty regions from itself down).
#pragma once

#include "gui/gui_types.h"

#include <vector>

class CBitmap;
class CDrawContext;
class CFrame;
class CViewContainer;

class CView : public CReferenceCounter {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    virtual void draw(CDrawContext* context);
    virtual CMouseEventResult onMouseDown(CPoint& where, int32_t buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, int32_t buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, int32_t buttons);
    // A key while this view holds the keyboard focus; true when used.
    virtual bool onKeyDown(const CKeyEvent& key);
    // The focus arrives or leaves (text fields start and end editing here).
    virtual void takeFocus() {}
    virtual void looseFocus() {}
    // A copy of the view; the kit's views and the program's own answer null.
    virtual CView* newCopy() const { return nullptr; }

    // Called when the view enters or leaves a parent (or is attached to one without being its
    // child, as a menu that only opens there). attached sets the parent and frame, removed clears
    // them.
    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);
    bool isAttached() const { return parent_ != nullptr; }

    virtual void setDirty(bool dirty = true) { dirty_ = dirty; }
    virtual bool isDirty() const { return dirty_; }
    // The view as a container, or null. The walks over the tree ask every view, so this reads the
    // kind that a container's constructor sets: no RTTI and no call.
    CViewContainer* asContainer();
    // Schedules the view's rectangle for repainting now (nothing when not attached to a frame).
    void invalid();
    // Schedules a rectangle given in the parent's coordinates.
    void invalidRect(const CRect& rect);

    const CRect& getViewSize() const { return size_; }
    virtual void setViewSize(const CRect& rect, bool invalidate = true);
    CCoord getWidth() const { return size_.width(); }
    CCoord getHeight() const { return size_.height(); }
    // The area that takes mouse clicks; follows setViewSize unless set on its own.
    const CRect& getMouseableArea() const { return mouseArea_; }
    void setMouseableArea(const CRect& rect) { mouseArea_ = rect; }
    void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    bool getMouseEnabled() const { return mouseEnabled_; }
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }

    CView* getParentView() const { return parent_; }
    CFrame* getFrame() const { return frame_; }
    // The view's rectangle in frame coordinates (through its parents' origins).
    CRect getFrameRect() const;
    // Converts a point or rectangle from the view's parent coordinates to frame coordinates.
    CPoint localToFrame(const CPoint& p) const;

    // Number of views alive in the process (tests check that closing a window frees them all).
    static int32_t liveCount();

protected:
    CRect size_;
    CRect mouseArea_;
    CView* parent_ = nullptr;
    CFrame* frame_ = nullptr;
    bool dirty_ = false;
    bool mouseEnabled_ = true;
    bool visible_ = true;
    // What the walks over the tree tell apart without a call: containers, and controls (whose
    // dirty state they read directly).
    enum class Kind : uint8_t { kView, kContainer, kControl };
    Kind kind_ = Kind::kView;

    friend class CViewContainer;
};

class CViewContainer : public CView {
public:
    // A container of the given rectangle in its parent; its children use its top-left corner as
    // their origin. The frame may be null (it is taken from the parent once attached). A background
    // bitmap, when given, is remembered.
    CViewContainer(const CRect& size, CFrame* frame, CBitmap* background = nullptr);
    // Forgets every child still held and the background.
    ~CViewContainer() override;

    // Adds a view on top of the others; the container takes over the caller's reference.
    bool addView(CView* view);
    // Removes a view; with forget the container gives its reference back (which usually deletes
    // the view), without it the caller owns the view again.
    bool removeView(CView* view, bool withForget = true);
    bool removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    int32_t getNbViews() const { return static_cast<int32_t>(children_.size()); }
    CView* getView(int32_t index) const;

    // The background picture drawn at the container's top-left corner (remembered; replaces and
    // forgets an older one), or a background colour (transparent by default: nothing is filled).
    void setBackground(CBitmap* background);
    CBitmap* getBackground() const { return background_; }
    void setBackgroundColor(const CColor& color) { backgroundColor_ = color; }
    CColor getBackgroundColor() const { return backgroundColor_; }

    // Draws the background, then every visible child clipped to the container.
    void draw(CDrawContext* context) override;
    // Paints the part of the container inside the rectangle (parent coordinates) and every child
    // that overlaps it; used by the frame to repaint dirty regions.
    void drawRect(CDrawContext* context, const CRect& updateRect);
    // The topmost visible, mouse-enabled child whose mouseable area holds the point gets the click
    // (points are passed on in the container's own coordinates).
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, int32_t buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, int32_t buttons) override;

    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    // True when the container or any child is dirty.
    bool isDirty() const override;
    // Collects the frame rectangles of dirty views below (clearing their flags).
    void collectDirty(std::vector<CRect>& rects, const CPoint& origin);

    // The view that took the last mouse-down inside this container (direct child), or null.
    CView* getMouseDownView() const { return mouseDownView_; }

protected:
    std::vector<CView*> children_;
    CBitmap* background_ = nullptr;
    CColor backgroundColor_ = kTransparentCColor;
    CView* mouseDownView_ = nullptr;

private:
    // A child's isDirty, without a call for a control.
    static bool isDirtyChild(const CView* child);
};

inline CViewContainer* CView::asContainer() {
    return kind_ == Kind::kContainer ? static_cast<CViewContainer*>(this) : nullptr;
}
