// Small views and listeners shared by the GUI kit's tests.
#pragma once

#include "gui/gui.h"

#include <vector>

namespace guitest {

// Fills its rectangle with one colour and counts its draws.
class SolidView : public CView {
public:
    SolidView(const CRect& size, CColor color) : CView(size), color(color) {}
    void draw(CDrawContext* context) override {
        ++draws;
        context->setFillColor(color);
        context->fillRect(size_);
        setDirty(false);
    }
    CColor color;
    int draws = 0;
};

// A control that records the mouse events it receives (positions in its parent's coordinates).
class RecordingControl : public CControl {
public:
    explicit RecordingControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0)
        : CControl(size, listener, tag) {}
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override {
        downs.push_back(where);
        downButtons.push_back(buttons);
        value_ = value_ > 0.5f ? 0.0f : 1.0f;
        notifyListener();
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint& where, int32_t /*buttons*/) override {
        moves.push_back(where);
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, int32_t /*buttons*/) override {
        ups.push_back(where);
        return kMouseEventHandled;
    }
    void draw(CDrawContext* context) override {
        context->setFillColor(value_ > 0.5f ? CColor(0, 200, 0) : CColor(200, 0, 0));
        context->fillRect(size_);
        setDirty(false);
    }
    std::vector<CPoint> downs, moves, ups;
    std::vector<int32_t> downButtons;
};

class RecordingListener : public CControlListener {
public:
    void valueChanged(CControl* control) override {
        controls.push_back(control);
        values.push_back(control->getValue());
    }
    std::vector<CControl*> controls;
    std::vector<float> values;
};

inline uint32_t pixel(const CFrame& frame, CCoord x, CCoord y) {
    return frame.getBuffer()[static_cast<size_t>(y) * frame.getBufferWidth() + x];
}

} // namespace guitest
