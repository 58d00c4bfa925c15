/*
 * Keeps an owned list of heap-allocated entries and a current index, and mirrors that index into
 * the control's value, with max_ set to the last index. Every add and remove keeps current_ at -1
 * only while the list is empty, and on a valid entry otherwise. Drawing shows the current title,
 * and a left or right click asks the frame to open the pop-up. Each entry calls remember on its
 * submenu when made and forget when destroyed.
 */
#include "gui/option_menu.h"

#include "gui/draw_context.h"
#include "gui/frame.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// CMenuItem

CMenuItem::CMenuItem(const char* title, int32_t flags, COptionMenu* submenu)
    : title_(title ? title : ""), flags_(flags), submenu_(submenu) {
    // Only a title of exactly "-" makes a separator; the flag is added to any flags the caller
    // passed.
    if (title_ == "-") flags_ |= kSeparator;
    if (submenu_) submenu_->remember();
}

CMenuItem::~CMenuItem() {
    // Pairs with the remember in the constructor, so each entry's hold on its submenu ends with
    // the entry.
    if (submenu_) submenu_->forget();
}

// ---------------------------------------------------------------------------------------------
// COptionMenu

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                         CBitmap* /*backgroundWhenClicked*/, int32_t style)
    : CParamDisplay(size, background, style) {
    listener_ = listener;
    tag_ = tag;
    // Menus sit on the skin: no fill and no outline unless asked for.
    backColor_ = kTransparentCColor;
    frameColor_ = kTransparentCColor;
    fontColor_ = kBlackCColor;
    max_ = 0.0f;
}

COptionMenu::~COptionMenu() {
    for (CMenuItem* item : entries_) delete item;
}

void COptionMenu::updateMax() {
    // The value runs from 0 to the last index: three entries give a max of 2, and an empty menu
    // gives 0.
    max_ = entries_.empty() ? 0.0f : static_cast<float>(entries_.size() - 1);
    setDirty(true);
}

CMenuItem* COptionMenu::addEntry(const char* title, int32_t index, int32_t flags) {
    auto* item = new CMenuItem(title, flags);
    if (index < 0 || index >= getNbEntries()) {
        entries_.push_back(item);
    } else {
        entries_.insert(entries_.begin() + index, item);
        // Keeps the same entry current after the shift: with current 2, inserting at 1 makes it 3.
        if (current_ >= index) ++current_;
    }
    if (current_ < 0) current_ = 0;
    updateMax();
    return item;
}

CMenuItem* COptionMenu::addEntry(COptionMenu* submenu, const char* title) {
    auto* item = new CMenuItem(title, CMenuItem::kNoFlags, submenu);
    entries_.push_back(item);
    if (current_ < 0) current_ = 0;
    updateMax();
    return item;
}

bool COptionMenu::removeEntry(int32_t index) {
    if (index < 0 || index >= getNbEntries()) return false;
    delete entries_[static_cast<size_t>(index)];
    entries_.erase(entries_.begin() + index);
    // With current 2 and index 1 removed, current becomes 1; with current 3 of four and index 3
    // removed, only three remain, so it becomes 2.
    if (current_ > index || current_ >= getNbEntries()) --current_;
    // Reached when current_ was -1 on a list that was empty before the call.
    if (current_ < 0 && !entries_.empty()) current_ = 0;
    updateMax();
    return true;
}

bool COptionMenu::removeAllEntry() {
    for (CMenuItem* item : entries_) delete item;
    entries_.clear();
    current_ = -1;
    value_ = 0.0f;
    updateMax();
    return true;
}

CMenuItem* COptionMenu::getEntry(int32_t index) const {
    return index >= 0 && index < getNbEntries() ? entries_[static_cast<size_t>(index)] : nullptr;
}

COptionMenu* COptionMenu::getSubMenu(int32_t index) const {
    const CMenuItem* item = getEntry(index);
    return item ? item->getSubmenu() : nullptr;
}

bool COptionMenu::setCurrent(int32_t index) {
    if (index < 0 || index >= getNbEntries()) return false;
    current_ = index;
    value_ = static_cast<float>(index);
    setDirty(true);
    return true;
}

const char* COptionMenu::getCurrentTitle() const {
    const CMenuItem* item = getEntry(current_);
    return item ? item->getTitle() : nullptr;
}

bool COptionMenu::checkEntry(int32_t index, bool checked) {
    CMenuItem* item = getEntry(index);
    if (!item) return false;
    item->setChecked(checked);
    return true;
}

bool COptionMenu::checkEntryAlone(int32_t index) {
    if (!getEntry(index)) return false;
    // Sets the mark on index and clears it on every other entry.
    for (int32_t i = 0; i < getNbEntries(); ++i) entries_[static_cast<size_t>(i)]->setChecked(i == index);
    return true;
}

bool COptionMenu::isCheckEntry(int32_t index) const {
    const CMenuItem* item = getEntry(index);
    return item && item->isChecked();
}

void COptionMenu::setValue(float value) {
    value_ = value;
    // value_ is stored even when it names no entry; the bound keeps lround's result within int32
    // range.
    if (!std::isfinite(value) || std::fabs(value) > 1e9f) return;
    const auto index = static_cast<int32_t>(std::lround(value));
    // Rounding picks the entry: 1.5 selects entry 2, while 7.0 with three entries leaves current_
    // unchanged.
    if (index >= 0 && index < getNbEntries()) current_ = index;
}

void COptionMenu::draw(CDrawContext* context) {
    if (!(style_ & kNoDrawStyle)) {
        drawBack(context);
        if (const char* title = getCurrentTitle()) drawText(context, title);
    }
    // Cleared even under kNoDrawStyle, so a hidden menu is not redrawn again and again.
    setDirty(false);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint& /*where*/, int32_t buttons) {
    if (!(buttons & (kLButton | kRButton))) return kMouseEventNotHandled;
    return popup() ? kMouseEventHandled : kMouseEventNotHandled;
}

bool COptionMenu::popup() {
    // Without a frame, or with no entries, there is nothing to open, and the click goes unhandled.
    if (!frame_ || entries_.empty()) return false;
    return frame_->openPopup(this, getFrameRect());
}

COptionMenu* COptionMenu::getLastItemMenu(int32_t& index) const {
    index = lastIndex_;
    return lastMenu_;
}
