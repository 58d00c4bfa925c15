// Compact menus of stepped parameters: a small field showing the current entry in the skin's
// bitmap font, with step zones at its right end, that otherwise opens a pop-up in which option
// names holding a backslash are grouped into submenus ("Bass\Deep" is entry Deep of submenu Bass).
#pragma once

#include <vector>

#include "editor/pixel_image.h"
#include "gui/option_menu.h"

class Parameter;
class TinyMenu;

// One level of a TinyMenu's pop-up. Its index map holds, per entry, the entry index of the owner it
// selects (-1 for an entry that opens a submenu).
class TreeMenu : public COptionMenu {
public:
    TreeMenu(const CRect& size, TinyMenu* owner);
    ~TreeMenu() override;

    CMenuItem* addEntry(COptionMenu* submenu, const char* title) override;
    CMenuItem* addItem(const char* title, float entryIndex);
    // A pick of entry round(x): the owner takes the mapped entry and notifies its listener.
    void setValue(float x) override;

    // Unchecks every entry of this menu and its submenus.
    void clearMarks();
    // Checks, alone in its menu, the first entry mapped to k (top level first, then submenus).
    void markEntry(int k);
    // The submenu entry titled name among the submenu entries; null when there is none.
    TreeMenu* findSubmenu(const char* name) const;

    const std::vector<float>& indexMap() const { return map_; }
    void clearAll();

private:
    std::vector<float> map_;
    TinyMenu* owner_;
};

class TinyMenu : public CControl {
public:
    // Width of the step zones at the right end (with step arrows): 8 pixels add one, the 9 to their
    // left subtract one.
    static constexpr int kStepZone = 17;
    // The text the field shows for entry b: the option's text (its title in its submenu, after the
    // group's name and the backslash, for an option grouped into one; none for an entry the list
    // lacks), or the number of a range's entry.
    static std::string faceText(const Parameter& parameter, int b);
    // The width a field of that width has for its text (drawn from x = 1, ending before the step
    // zones); a longer text is shortened to fit.
    static int textRoom(const Parameter& parameter, int width);

    TinyMenu(const CRect& size, CControlListener* listener, int32_t tag, const GlyphSet* glyphs,
             Parameter* parameter);
    ~TinyMenu() override;

    // Refills the pop-up from the parameter's range and option texts.
    void rebuildPopup();
    void setValue(float x) override;
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;

    TreeMenu* popup() const { return popup_; }
    // The text of entry b (the option text, or the entry's title for number ranges).
    std::string entryText(int b) const;

private:
    TreeMenu* popup_;
    Parameter* parameter_;
    CBitmap* face_ = nullptr;
    int cachedIndex_ = -1;
    const GlyphSet* glyphs_;
    int lo_ = 0;
};
