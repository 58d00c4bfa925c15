// Option menus: a control showing the current entry that opens a pop-up list of entries, with check
// marks and submenus, drawn by the kit.
//
// A pick of entry i in a menu (the top one or a submenu) calls that menu's setValue(i) and then,
// when that menu has a listener, the listener's valueChanged. The pop-up opens on a left or right
// click (or popup()); the menu may be attached to a parent without being its child view, which is
// enough for it to open there.
#pragma once

#include "gui/control.h"

#include <string>
#include <vector>

class COptionMenu;

class CMenuItem {
public:
    enum Flags : int32_t { kNoFlags = 0, kDisabled = 1, kChecked = 2, kSeparator = 4 };

    explicit CMenuItem(const char* title, int32_t flags = kNoFlags, COptionMenu* submenu = nullptr);
    ~CMenuItem();
    CMenuItem(const CMenuItem&) = delete;
    CMenuItem& operator=(const CMenuItem&) = delete;

    const char* getTitle() const { return title_.c_str(); }
    void setTitle(const char* title) { title_ = title ? title : ""; }
    bool isChecked() const { return (flags_ & kChecked) != 0; }
    void setChecked(bool checked) { flags_ = checked ? (flags_ | kChecked) : (flags_ & ~kChecked); }
    bool isEnabled() const { return (flags_ & kDisabled) == 0; }
    void setEnabled(bool enabled) { flags_ = enabled ? (flags_ & ~kDisabled) : (flags_ | kDisabled); }
    bool isSeparator() const { return (flags_ & kSeparator) != 0; }
    // The submenu this entry opens (remembered by the entry), or null.
    COptionMenu* getSubmenu() const { return submenu_; }

private:
    std::string title_;
    int32_t flags_;
    COptionMenu* submenu_;
};

class COptionMenu : public CParamDisplay {
public:
    // Style kCheckStyle marks the current entry in the pop-up; kMultipleCheckStyle leaves the marks
    // to checkEntry alone.
    COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background = nullptr,
                CBitmap* backgroundWhenClicked = nullptr, int32_t style = 0);
    ~COptionMenu() override;

    // Appends an entry (a title of "-" makes a separator); index -1 appends, others insert there.
    // Answers the entry.
    CMenuItem* addEntry(const char* title, int32_t index = -1, int32_t flags = CMenuItem::kNoFlags);
    // Appends an entry that opens a submenu (remembered by the entry).
    virtual CMenuItem* addEntry(COptionMenu* submenu, const char* title);
    bool removeEntry(int32_t index);
    bool removeAllEntry();
    int32_t getNbEntries() const { return static_cast<int32_t>(entries_.size()); }
    CMenuItem* getEntry(int32_t index) const;
    // The submenu of entry index, or null.
    COptionMenu* getSubMenu(int32_t index) const;

    // The current entry (-1 when there is none) and its title (null when none).
    int32_t getCurrentIndex() const { return current_; }
    int32_t getCurrent() const { return current_; }
    bool setCurrent(int32_t index);
    const char* getCurrentTitle() const;

    // Check marks.
    bool checkEntry(int32_t index, bool checked);
    bool checkEntryAlone(int32_t index);
    bool isCheckEntry(int32_t index) const;

    // Stores the value and makes entry round(value) (halves away from zero) current when it exists.
    void setValue(float value) override;

    // Draws the back and the current entry's title.
    void draw(CDrawContext* context) override;
    // Left or right button: opens the pop-up; otherwise not handled.
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    // Opens the pop-up below the menu's rectangle (false when not attached to a frame).
    bool popup();

    // After a pick: the menu the picked entry belongs to and the entry's index.
    COptionMenu* getLastItemMenu(int32_t& index) const;

private:
    void updateMax();

    std::vector<CMenuItem*> entries_;
    int32_t current_ = -1;
    COptionMenu* lastMenu_ = nullptr;
    int32_t lastIndex_ = -1;

    friend class CFrame;
};
