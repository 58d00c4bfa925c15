// The boundary between the kit and a windowing system: one window inside a host's parent window,
// pop-up windows for menus, and the input events of both. The kit draws every pixel itself; a
// platform only creates windows, puts pixel rectangles on them and reports input. The Linux
// implementation speaks Xlib; a Windows one implements the same interface.
//
// Every call happens on the thread that created the window.
#pragma once

#include "gui/gui_types.h"

#include <memory>
#include <vector>

namespace gui {

struct WindowEvent {
    enum Type : int32_t { kMouseDown, kMouseUp, kMouseMoved, kKey, kText, kFocusLost };
    Type type = kMouseMoved;
    CPoint where;        // frame coordinates (pop-up events too)
    int32_t buttons = 0; // kLButton, kRButton, ... and the modifier bits
    uint64_t timeMs = 0; // the event's time in milliseconds (for double clicks)
    CKeyEvent key;       // kKey
    char text[8] = {};   // kText: one UTF-8 character
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Puts rect (frame coordinates) of the ARGB buffer (rows strideWords apart, frame-sized) on the
    // window.
    virtual void present(const uint32_t* pixels, CCoord strideWords, const CRect& rect) = 0;
    // Opens a borderless pop-up at rect (frame coordinates; may reach outside the frame) above
    // everything else, grabbing the pointer while any pop-up is open. Answers an id above 0, or 0.
    virtual int32_t openPopup(const CRect& rect) = 0;
    // Puts a pop-up's whole picture (its own size, rows strideWords apart) on it.
    virtual void presentPopup(int32_t id, const uint32_t* pixels, CCoord strideWords) = 0;
    virtual void closePopup(int32_t id) = 0;
    // Appends the events that arrived since the last call.
    virtual void pollEvents(std::vector<WindowEvent>& out) = 0;
    // Takes the keyboard focus (a text field was clicked).
    virtual void takeKeyboardFocus() = 0;
    // Gives the keyboard focus back to the host's window when ours still holds it (editing ended).
    virtual void releaseKeyboardFocus() {}
    // The native window (an X Window id on Linux, an HWND on Windows).
    virtual uintptr_t nativeHandle() const = 0;
    // The screen's area in frame coordinates, so that pop-ups can be kept on it; false when unknown.
    virtual bool workArea(CRect& /*area*/) { return false; }
};

// Creates the kit's window of the frame's size as a child of the host's parent window; null when
// the platform has none or the window cannot be made (the frame then works headless).
std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, const CRect& size);

} // namespace gui
