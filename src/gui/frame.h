// The frame: the top container of a window. It owns the ARGB frame buffer everything is drawn
// into and, when opened in a parent window, the platform window that shows it. Without a parent
// window it works headless: it draws into the buffer only, and tests feed it input directly.
//
// Idle (called from the editor's idle) takes the window's events, repaints the dirty regions from
// the frame down and puts them on the window. Pop-up menus are drawn by the frame as well.
#pragma once

#include "gui/view.h"

#include <memory>
#include <vector>

class AEffGUIEditor;
class COptionMenu;

namespace gui {
class PlatformWindow;
}

class CFrame : public CViewContainer {
public:
    // A frame of the rectangle's size (its position is ignored: the frame's origin is 0, 0). With a
    // parent window (non-null) a child window is created in it; otherwise, or when that fails, the
    // frame is headless.
    CFrame(const CRect& size, void* parentWindow, AEffGUIEditor* editor);
    ~CFrame() override;

    AEffGUIEditor* getEditor() const { return editor_; }
    void* getSystemWindow() const { return parentWindow_; }
    bool hasWindow() const { return window_ != nullptr; }
    // The native window of the frame (0 when headless).
    uintptr_t getNativeWindow() const;

    // Events in, dirty regions repainted and presented. Does nothing on any thread but the one
    // that made the frame.
    void idle();
    // The window is about to close (its editor was asked to from inside a handler of this frame's
    // input): the events not yet handled are dropped, and nothing more is painted.
    void stopInput() { inputStopped_ = true; }
    // Repaints what is dirty into the buffer (and presents it when there is a window).
    void redraw();
    // Dirty frame: everything is repainted at the next idle.
    void setDirty(bool dirty = true) override;
    bool isDirty() const override;
    // Schedules a rectangle in frame coordinates.
    void invalidateFrameRect(const CRect& rect);

    // The frame buffer: width x height ARGB words, opaque.
    const uint32_t* getBuffer() const { return buffer_.data(); }
    CCoord getBufferWidth() const { return size_.width(); }
    CCoord getBufferHeight() const { return size_.height(); }

    // Input, in frame coordinates. The platform layer calls these; headless tests call them
    // directly. Mouse-down adds kDoubleClick when it follows the previous press of the same
    // button within 400 ms and 4 pixels; timeMs 0 takes the current time.
    void mouseDown(CPoint where, int32_t buttons, uint64_t timeMs = 0);
    void mouseUp(CPoint where, int32_t buttons);
    void mouseMoved(CPoint where, int32_t buttons);
    // A key for the focused view.
    void keyDown(const CKeyEvent& key);
    // Types UTF-8 text into the focused view, one character at a time.
    void typeText(const char* text);

    // Keyboard focus.
    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView_; }

    // Pop-up menus. A menu opens below anchor (frame coordinates); its submenus open beside the
    // entry that holds them when the pointer rests on it or it is clicked. A click on an entry picks
    // it; a click outside every open level closes them all; Escape closes them too. On a screen no
    // level reaches past its edges: a menu opens above its anchor, or beside it, where there is no
    // room below; one taller than the screen runs on in further columns, and one whose columns are
    // wider than the screen shows as many as fit between two arrow strips that scroll it.
    bool openPopup(COptionMenu* menu, const CRect& anchor);
    void closePopup();
    int32_t getPopupLevelCount() const;
    COptionMenu* getPopupMenu(int32_t level) const;
    // A level's rectangle and an entry's rectangle within it, in frame coordinates.
    CRect getPopupRect(int32_t level) const;
    CRect getPopupEntryRect(int32_t level, int32_t index) const;
    // A level's picture (its rectangle's size, rows packed).
    const uint32_t* getPopupPixels(int32_t level) const;
    // Does what a user's pick does: closes any open pop-up, then calls setValue(index) on the menu
    // the entry belongs to and notifies that menu's listener. False for a submenu entry, a
    // separator, a disabled entry or an index out of range.
    bool pickMenuEntry(COptionMenu* menu, int32_t index);

    // Views tell the frame when they leave it, so no pointer to them stays behind.
    void viewRemoved(CView* view);

private:
    struct PopupLevel;
    void paintRect(const CRect& rect);
    void presentRect(const CRect& rect);
    void handleEvents();
    bool popupMouseDown(const CPoint& where);
    void popupMouseMoved(const CPoint& where);
    void openSubmenu(int32_t level, int32_t index);
    void layOutLevel(PopupLevel& level, CCoord minWidth, const CRect* screen);
    static void placeRows(PopupLevel& level);
    static void keepOnScreen(CRect& rect, const CRect& screen);
    void showLevel(std::unique_ptr<PopupLevel> level);
    void closeLevelsFrom(int32_t level);
    void renderPopup(PopupLevel& level);

    AEffGUIEditor* editor_;
    void* parentWindow_;
    std::unique_ptr<gui::PlatformWindow> window_;
    std::vector<uint32_t> buffer_;
    std::vector<CRect> invalid_;
    bool allDirty_ = true;
    CView* focusView_ = nullptr;
    int32_t lastDownButtons_ = 0;
    CPoint lastDownPoint_;
    uint64_t lastDownTime_ = 0;
    bool haveLastDown_ = false;
    std::vector<std::unique_ptr<PopupLevel>> popup_;
    bool inputStopped_ = false;
    uintptr_t threadToken_;
};
