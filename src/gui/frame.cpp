/*
 * Hosts the view tree in one software-rendered pixel buffer and runs input and drawing from idle,
 * on the thread that built the frame. idle polls the platform window's events and routes them to
 * the views or to open pop-up menus. redraw then collects the invalidated and dirty regions,
 * merges them, paints them through CViewContainer::drawRect and presents them. Pop-up menus are
 * drawn by the frame itself as a stack of levels: openPopup opens the first and openSubmenu each
 * deeper one, and each level has its own pixel buffer and platform pop-up window. While any level
 * is open, presses, moves and keys go to the levels instead of the views, and each level holds a
 * reference on its menu from remember until closeLevelsFrom calls forget.
 */
#include "gui/frame.h"

#include "gui/draw_context.h"
#include "gui/kit_font.h"
#include "gui/option_menu.h"
#include "gui/platform_window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace {

uintptr_t currentThreadToken() {
    // A hash of the thread id, compared with the one taken in the constructor so that idle and
    // redraw do nothing on other threads.
    return static_cast<uintptr_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

uint64_t nowMs() {
    // Steady-clock milliseconds, used when a press arrives without its own time.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Pop-up geometry and colours.
constexpr CCoord kSeparatorHeight = 7;
constexpr CCoord kCheckColumn = 18;
constexpr CCoord kArrowColumn = 16;
constexpr CCoord kMinPopupWidth = 60;
constexpr CCoord kScrollStrip = 14; // the arrow strips of a level wider than the screen
constexpr CColor kPopupBack(244, 244, 244);
constexpr CColor kPopupBorder(110, 110, 110);
constexpr CColor kPopupHover(58, 108, 196);
constexpr CColor kPopupText(0, 0, 0);
constexpr CColor kPopupDisabled(150, 150, 150);
constexpr CColor kPopupSeparator(190, 190, 190);

CCoord rowHeight() {
    // A row fits one line of the kit font with 6 pixels to spare, and is never under 18 pixels.
    return std::max<CCoord>(kitfont::kLineHeight + 6, 18);
}

// Double clicks: the second press of the same button within this time and distance.
constexpr uint64_t kDoubleClickMs = 400;
constexpr CCoord kDoubleClickDistance = 4;

} // namespace

struct CFrame::PopupLevel {
    COptionMenu* menu = nullptr; // remembered while shown
    CRect rect;                  // frame coordinates
    std::vector<CRect> rows;     // entry rectangles in the level's own coordinates (empty: scrolled away)
    // The entry under the pointer, or -1 when there is none.
    int32_t hover = -1;
    // The platform pop-up's id; it stays 0 when there is no window to show the level in.
    int32_t window = 0;
    // The level's own ARGB image, rect's width times height, drawn by renderPopup.
    std::vector<uint32_t> pixels;
    // The column layout: each entry's column and its top and bottom within the column.
    struct Slot {
        int32_t column;
        CCoord top, bottom;
    };
    std::vector<Slot> slots;
    CCoord columnWidth = 0;
    int32_t columns = 1;
    // A level wider than the screen shows `shown` columns from `first` on between two arrow strips.
    int32_t first = 0;
    int32_t shown = 1;
    bool scrolls() const { return shown < columns; }
    // Both strips are in the level's own coordinates, full height, at its left and right edges.
    CRect backStrip() const { return CRect(0, 0, kScrollStrip, rect.height()); }
    CRect onStrip() const { return CRect(rect.width() - kScrollStrip, 0, rect.width(), rect.height()); }
};

namespace {

// One frame buffer kept from the last frame closed, for the next frame of the process: a window
// opened again then draws into pages it has used already instead of fresh ones (each a page fault
// under some systems' allocators). The largest buffer closed is kept, at most kSpareBufferWords.
constexpr size_t kSpareBufferWords = size_t{4096} * 4096;
std::mutex spareMutex;
std::vector<uint32_t> spareBuffer;

std::vector<uint32_t> takeSpareBuffer() {
    const std::lock_guard<std::mutex> lock(spareMutex);
    // Moves the spare out and leaves it empty, so two frames never share it. The mutex covers
    // frames built on different threads.
    return std::move(spareBuffer);
}

void keepSpareBuffer(std::vector<uint32_t>&& buffer) {
    // A buffer above the cap is dropped without taking the lock. Any other buffer replaces the
    // spare only if its capacity is larger.
    if (buffer.capacity() > kSpareBufferWords) return;
    const std::lock_guard<std::mutex> lock(spareMutex);
    if (buffer.capacity() > spareBuffer.capacity()) spareBuffer = std::move(buffer);
}

} // namespace

CFrame::CFrame(const CRect& size, void* parentWindow, AEffGUIEditor* editor)
    : CViewContainer(CRect(0, 0, std::max<CCoord>(0, size.width()), std::max<CCoord>(0, size.height())),
                     nullptr),
      editor_(editor), parentWindow_(parentWindow), buffer_(takeSpareBuffer()),
      threadToken_(currentThreadToken()) {
    // assign reuses the spare's storage when its capacity is enough, and fills every pixel with
    // opaque black.
    buffer_.assign(static_cast<size_t>(std::max<CCoord>(0, size.width())) *
                       static_cast<size_t>(std::max<CCoord>(0, size.height())),
                   0xff000000u);
    frame_ = this;
    backgroundColor_ = kBlackCColor;
    // Without a parent there is no platform window. Painting still fills the buffer, but
    // presenting, events and pop-up windows then do nothing.
    if (parentWindow_) window_ = gui::createPlatformWindow(parentWindow_, size_);
}

CFrame::~CFrame() {
    // Pop-ups close first, so their menus are forgotten while the tree still exists. The focus
    // pointer is cleared before the children are removed, so it never refers to a removed view.
    // The buffer goes back to the spare last.
    closePopup();
    focusView_ = nullptr;
    removeAll(true);
    setBackground(nullptr);
    window_.reset();
    frame_ = nullptr;
    keepSpareBuffer(std::move(buffer_));
}

uintptr_t CFrame::getNativeWindow() const {
    // 0 when the frame has no platform window.
    return window_ ? window_->nativeHandle() : 0;
}

void CFrame::setDirty(bool dirty) {
    // Marking dirty also sets allDirty_, so the next redraw repaints the whole frame. Clearing the
    // flag leaves allDirty_ set until redraw clears it.
    dirty_ = dirty;
    if (dirty) allDirty_ = true;
}

bool CFrame::isDirty() const {
    return allDirty_ || !invalid_.empty() || CViewContainer::isDirty();
}

void CFrame::invalidateFrameRect(const CRect& rect) {
    CRect r = rect;
    // Regions are clipped to the frame, and empty ones are dropped before they are queued.
    r.bound(size_);
    if (!r.isEmpty()) invalid_.push_back(r);
}

void CFrame::idle() {
    // Does nothing off the frame's thread. Events come first so that their changes show in the
    // same redraw, which is skipped while input is stopped.
    if (currentThreadToken() != threadToken_) return;
    handleEvents();
    if (!inputStopped_) redraw();
}

void CFrame::redraw() {
    if (currentThreadToken() != threadToken_) return;
    std::vector<CRect> rects;
    // A full repaint ignores the queued regions, since size_ covers them all.
    if (allDirty_ || dirty_) {
        rects.push_back(size_);
        // Clears every dirty flag below as it paints.
    } else {
        rects.swap(invalid_);
        collectDirty(rects, CPoint(0, 0));
    }
    // invalid_ is emptied before painting, so a region invalidated during painting waits for the
    // next redraw.
    invalid_.clear();
    allDirty_ = false;
    dirty_ = false;
    if (rects.empty()) return;

    // Merge overlapping regions so that no pixel is painted twice; many scattered regions are
    // painted as their bounding box.
    std::vector<CRect> merged;
    for (CRect r : rects) {
        r.bound(size_);
        if (r.isEmpty()) continue;
        bool grown = true;
        // A rect that overlaps a merged one absorbs it and the scan restarts, because the grown
        // rect may now reach others. Merged (0,0,10,10) and (20,0,30,10) plus a new (5,0,25,10)
        // become one (0,0,30,10).
        while (grown) {
            grown = false;
            for (size_t i = 0; i < merged.size(); ++i) {
                if (merged[i].rectOverlap(r)) {
                    r.unite(merged[i]);
                    merged.erase(merged.begin() + static_cast<ptrdiff_t>(i));
                    grown = true;
                    break;
                }
            }
        }
        merged.push_back(r);
    }
    // More than 32 separate regions are painted as their bounding box instead.
    if (merged.size() > 32) {
        CRect all;
        for (const CRect& r : merged) all.unite(r);
        merged.assign(1, all);
    }
    // Every region is painted before any is presented, so each region presented is fully drawn.
    for (const CRect& r : merged) paintRect(r);
    for (const CRect& r : merged) presentRect(r);
}

void CFrame::paintRect(const CRect& rect) {
    // The context spans the whole buffer (its stride is the width); only the clip limits drawing
    // to rect.
    CDrawContext context(buffer_.data(), size_.width(), size_.height(), size_.width());
    context.setClipRect(rect);
    CViewContainer::drawRect(&context, rect);
}

void CFrame::presentRect(const CRect& rect) {
    if (window_) window_->present(buffer_.data(), size_.width(), rect);
}

// ---------------------------------------------------------------------------------------------
// Input

void CFrame::handleEvents() {
    if (!window_) return;
    std::vector<gui::WindowEvent> events;
    window_->pollEvents(events);
    for (const gui::WindowEvent& e : events) {
        // Once input stops, the rest of the batch is dropped.
        if (inputStopped_) break;
        switch (e.type) {
        case gui::WindowEvent::kMouseDown: mouseDown(e.where, e.buttons, e.timeMs); break;
        case gui::WindowEvent::kMouseUp: mouseUp(e.where, e.buttons); break;
        case gui::WindowEvent::kMouseMoved: mouseMoved(e.where, e.buttons); break;
        case gui::WindowEvent::kKey: keyDown(e.key); break;
        case gui::WindowEvent::kText: typeText(e.text); break;
        case gui::WindowEvent::kFocusLost:
            // The keyboard went elsewhere: a text field being edited commits.
            setFocusView(nullptr);
            break;
        }
    }
}

void CFrame::mouseDown(CPoint where, int32_t buttons, uint64_t timeMs) {
    // While a pop-up is open, presses go only to it.
    if (!popup_.empty()) {
        popupMouseDown(where);
        return;
    }
    if (timeMs == 0) timeMs = nowMs();
    constexpr int32_t kButtons = kLButton | kMButton | kRButton;
    // Only the L, M and R bits must match, so modifier bits do not matter. A press at (10,10) at
    // 1000 ms and another at (13,12) at 1300 ms make a double click.
    if (haveLastDown_ && (buttons & kButtons) == (lastDownButtons_ & kButtons) &&
        timeMs - lastDownTime_ <= kDoubleClickMs &&
        std::abs(where.x - lastDownPoint_.x) <= kDoubleClickDistance &&
        std::abs(where.y - lastDownPoint_.y) <= kDoubleClickDistance) {
        buttons |= kDoubleClick;
        // The pair is used up, so a third quick press starts a new pair rather than making another
        // double click.
        haveLastDown_ = false;
    } else {
        haveLastDown_ = true;
        lastDownButtons_ = buttons;
        lastDownPoint_ = where;
        lastDownTime_ = timeMs;
    }
    // A press outside the focused view removes the focus before the press is delivered, so a text
    // field being edited commits first.
    if (focusView_ && !focusView_->getFrameRect().pointInside(where)) setFocusView(nullptr);
    CPoint p = where;
    CViewContainer::onMouseDown(p, buttons);
}

void CFrame::mouseUp(CPoint where, int32_t buttons) {
    // Releases reach the views even while a pop-up is open.
    CPoint p = where;
    CViewContainer::onMouseUp(p, buttons);
}

void CFrame::mouseMoved(CPoint where, int32_t buttons) {
    if (!popup_.empty()) {
        popupMouseMoved(where);
        return;
    }
    CPoint p = where;
    CViewContainer::onMouseMoved(p, buttons);
}

void CFrame::keyDown(const CKeyEvent& key) {
    if (!popup_.empty()) {
        // With a pop-up open only Escape does anything; all other keys are swallowed.
        if (key.virt == kKeyEscape) closePopup();
        return;
    }
    if (focusView_) focusView_->onKeyDown(key);
}

void CFrame::typeText(const char* text) {
    if (!text) return;
    while (*text) {
        CKeyEvent key;
        // Each code point becomes one key event. Control characters become their virtual keys, so
        // typed text and key presses share keyDown and its pop-up handling.
        const int32_t c = kitfont::nextCodePoint(text);
        if (c == '\n' || c == '\r')
            key.virt = kKeyReturn;
        else if (c == '\b')
            key.virt = kKeyBack;
        else if (c == 0x1b)
            key.virt = kKeyEscape;
        else if (c == '\t')
            key.virt = kKeyTab;
        else
            key.character = c;
        keyDown(key);
    }
}

void CFrame::setFocusView(CView* view) {
    // Setting the current focus again does nothing, so takeFocus is not repeated.
    if (view == focusView_) return;
    CView* old = focusView_;
    focusView_ = view;
    if (old) old->looseFocus();
    // looseFocus may itself change the focus, so the new view is told only if it still holds the
    // focus afterwards.
    if (view && focusView_ == view) {
        view->takeFocus();
        if (window_) window_->takeKeyboardFocus();
    } else if (!focusView_ && window_) {
        // The platform keyboard focus is released only when no view holds the focus.
        window_->releaseKeyboardFocus();
    }
}

void CFrame::viewRemoved(CView* view) {
    // The focus pointer is cleared without calling looseFocus. If the removed view is the menu of
    // any level, every level closes, and the scan stops because closePopup has emptied popup_.
    if (focusView_ == view) focusView_ = nullptr;
    for (const auto& level : popup_) {
        if (level->menu == view) {
            closePopup();
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Pop-up menus

bool CFrame::openPopup(COptionMenu* menu, const CRect& anchor) {
    closePopup();
    // Any open pop-up closes first. A null or empty menu opens nothing and returns false.
    if (!menu || menu->getNbEntries() == 0) return false;
    auto level = std::make_unique<PopupLevel>();
    level->menu = menu;
    // Released by forget in closeLevelsFrom.
    menu->remember();
    CRect screen;
    const bool onScreen = window_ && window_->workArea(screen);
    // The anchor's width is the minimum width, so the list is at least as wide as the control.
    layOutLevel(*level, anchor.width(), onScreen ? &screen : nullptr);
    CRect& r = level->rect;
    r.offset(anchor.left, anchor.bottom);
    // On a screen: below the menu, else above it, else beside it, never past the screen's edges.
    if (onScreen && r.bottom > screen.bottom) {
        // Example: with the screen bottom at 800, anchor (100,700,200,720) and a list 200 high,
        // placing it below would end at 920, so it goes above with its top at 500. When it fits
        // neither way, it is pushed up to the screen's bottom and moved beside the anchor, trying
        // the right side first.
        if (anchor.top - r.height() >= screen.top) {
            r.offset(0, anchor.top - r.height() - r.top);
        } else {
            r.offset(0, screen.bottom - r.bottom);
            if (anchor.right + r.width() <= screen.right)
                r.offset(anchor.right - r.left, 0);
            else if (anchor.left - r.width() >= screen.left)
                r.offset(anchor.left - r.width() - r.left, 0);
        }
    }
    if (onScreen) keepOnScreen(r, screen);
    showLevel(std::move(level));
    return true;
}

void CFrame::layOutLevel(PopupLevel& level, CCoord minWidth, const CRect* screen) {
    const COptionMenu* menu = level.menu;
    // The widest of 60, the minimum width, and each title plus the check and arrow columns and 8
    // pixels.
    CCoord width = std::max(kMinPopupWidth, minWidth);
    for (int32_t i = 0; i < menu->getNbEntries(); ++i)
        width = std::max(width,
                         kCheckColumn + kitfont::textWidth(menu->getEntry(i)->getTitle()) + kArrowColumn + 8);
    // Leaves one pixel of border at each side.
    level.columnWidth = width - 2;
    // Entries run down a column as far as the screen's height allows, then on in the next one.
    const CCoord limit = screen ? screen->height() - 1 : std::numeric_limits<CCoord>::max();
    CCoord y = 1, bottom = 1;
    int32_t column = 0;
    level.slots.clear();
    for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
        const CCoord h = menu->getEntry(i)->isSeparator() ? kSeparatorHeight : rowHeight();
        // A new column starts when the entry would pass the limit, unless the column is still
        // empty, so an entry taller than the screen still gets a place.
        if (y + h > limit && y > 1) {
            ++column;
            y = 1;
        }
        level.slots.push_back({column, y, y + h});
        y += h;
        bottom = std::max(bottom, y);
    }
    level.columns = column + 1;
    level.shown = level.columns;
    level.first = 0;
    CCoord total = level.columns * level.columnWidth + 2;
    // When the columns are too wide for the screen, as many whole columns are shown as fit between
    // the strips, at least one. With a screen 1000 wide and six columns of 200, total is 1202, so
    // shown = (1000-2-28)/200 = 4 and the width becomes 830.
    if (screen && total > screen->width()) {
        level.shown = std::max<int32_t>(1, (screen->width() - 2 - 2 * kScrollStrip) / level.columnWidth);
        total = level.shown * level.columnWidth + 2 + 2 * kScrollStrip;
    }
    // bottom is where the lowest column ends; the +1 is the bottom border.
    level.rect = CRect(0, 0, total, bottom + 1);
    placeRows(level);
}

void CFrame::placeRows(PopupLevel& level) {
    const CCoord left = level.scrolls() ? kScrollStrip + 1 : 1;
    level.rows.clear();
    for (const PopupLevel::Slot& slot : level.slots) {
        const int32_t c = slot.column - level.first;
        // Entries in hidden columns get empty rows, which keeps rows indexed like the entries; hit
        // tests and renderPopup skip them.
        if (c < 0 || c >= level.shown) {
            level.rows.emplace_back();
            continue;
        }
        const CCoord x = left + c * level.columnWidth;
        level.rows.emplace_back(x, slot.top, x + level.columnWidth, slot.bottom);
    }
}

void CFrame::keepOnScreen(CRect& r, const CRect& screen) {
    // Bottom is fixed before top and right before left, so a level larger than the screen keeps
    // its top-left corner on the screen.
    if (r.bottom > screen.bottom) r.offset(0, screen.bottom - r.bottom);
    if (r.top < screen.top) r.offset(0, screen.top - r.top);
    if (r.right > screen.right) r.offset(screen.right - r.right, 0);
    if (r.left < screen.left) r.offset(screen.left - r.left, 0);
}

void CFrame::showLevel(std::unique_ptr<PopupLevel> level) {
    // The image is sized to the level's final rect, and is drawn right after the level joins the
    // stack.
    level->pixels.assign(static_cast<size_t>(level->rect.width()) * static_cast<size_t>(level->rect.height()),
                         0xff000000u);
    if (window_) level->window = window_->openPopup(level->rect);
    popup_.push_back(std::move(level));
    renderPopup(*popup_.back());
}

void CFrame::closeLevelsFrom(int32_t index) {
    // Pops from the deepest level down to index; a negative index closes all of them. Each menu is
    // forgotten only after its level has left popup_.
    while (static_cast<int32_t>(popup_.size()) > index && !popup_.empty()) {
        std::unique_ptr<PopupLevel> level = std::move(popup_.back());
        popup_.pop_back();
        if (window_ && level->window) window_->closePopup(level->window);
        level->menu->forget();
    }
}

void CFrame::closePopup() {
    closeLevelsFrom(0);
}

int32_t CFrame::getPopupLevelCount() const {
    return static_cast<int32_t>(popup_.size());
}

COptionMenu* CFrame::getPopupMenu(int32_t level) const {
    return level >= 0 && level < getPopupLevelCount() ? popup_[static_cast<size_t>(level)]->menu : nullptr;
}

CRect CFrame::getPopupRect(int32_t level) const {
    return level >= 0 && level < getPopupLevelCount() ? popup_[static_cast<size_t>(level)]->rect : CRect();
}

CRect CFrame::getPopupEntryRect(int32_t level, int32_t index) const {
    // Indices out of range give an empty rect. A hidden entry's rect is still empty after the move
    // to frame coordinates.
    if (level < 0 || level >= getPopupLevelCount()) return CRect();
    const PopupLevel& l = *popup_[static_cast<size_t>(level)];
    if (index < 0 || index >= static_cast<int32_t>(l.rows.size())) return CRect();
    CRect r = l.rows[static_cast<size_t>(index)];
    r.offset(l.rect.left, l.rect.top);
    return r;
}

const uint32_t* CFrame::getPopupPixels(int32_t level) const {
    return level >= 0 && level < getPopupLevelCount() ? popup_[static_cast<size_t>(level)]->pixels.data()
                                                      : nullptr;
}

void CFrame::openSubmenu(int32_t levelIndex, int32_t entry) {
    // The levels below the parent close even when the entry turns out to have no submenu to open.
    closeLevelsFrom(levelIndex + 1);
    PopupLevel& parent = *popup_[static_cast<size_t>(levelIndex)];
    COptionMenu* submenu = parent.menu->getSubMenu(entry);
    if (!submenu || submenu->getNbEntries() == 0) return;
    const CRect row = parent.rows[static_cast<size_t>(entry)];
    // openPopup closes everything; build the level by hand so the parents stay.
    auto level = std::make_unique<PopupLevel>();
    level->menu = submenu;
    submenu->remember();
    CRect screen;
    const bool onScreen = window_ && window_->workArea(screen);
    layOutLevel(*level, 0, onScreen ? &screen : nullptr);
    CRect& r = level->rect;
    // The new level overlaps the parent's row edge by 2 pixels, and its first row lines up with
    // the row, less the border.
    r.offset(parent.rect.left + row.right - 2, parent.rect.top + row.top - 1);
    // On a screen: to the left of the parent level when there is no room on the right.
    if (onScreen && r.right > screen.right) r.offset(parent.rect.left + row.left + 2 - r.width() - r.left, 0);
    if (onScreen) keepOnScreen(r, screen);
    showLevel(std::move(level));
}

bool CFrame::popupMouseDown(const CPoint& where) {
    // The deepest level is tested first, as it lies over its parents.
    for (int32_t li = getPopupLevelCount() - 1; li >= 0; --li) {
        PopupLevel& level = *popup_[static_cast<size_t>(li)];
        if (!level.rect.pointInside(where)) continue;
        const CPoint local(where.x - level.rect.left, where.y - level.rect.top);
        if (level.scrolls() && (level.backStrip().pointInside(local) || level.onStrip().pointInside(local))) {
            // A page of columns back or on.
            const int32_t step = level.backStrip().pointInside(local) ? -level.shown : level.shown;
            // A page is shown columns, clamped to the valid range. With six columns, four shown
            // and first 0, paging on gives 2, and paging back from there gives 0. Deeper levels
            // close because their parent rows have moved.
            const int32_t first = std::clamp(level.first + step, 0, level.columns - level.shown);
            if (first != level.first) {
                closeLevelsFrom(li + 1);
                level.first = first;
                level.hover = -1;
                placeRows(level);
                renderPopup(level);
            }
            return true;
        }
        for (int32_t i = 0; i < static_cast<int32_t>(level.rows.size()); ++i) {
            if (!level.rows[static_cast<size_t>(i)].pointInside(local)) continue;
            const CMenuItem* item = level.menu->getEntry(i);
            // Separators and disabled entries swallow the press.
            if (!item || item->isSeparator() || !item->isEnabled()) return true;
            if (item->getSubmenu()) {
                // Pressing an entry whose submenu is already open leaves that submenu as it is.
                if (getPopupLevelCount() <= li + 1 ||
                    popup_[static_cast<size_t>(li) + 1]->menu != item->getSubmenu())
                    openSubmenu(li, i);
                return true;
            }
            pickMenuEntry(level.menu, i);
            return true;
        }
        return true; // on the border
    }
    // A press outside every level closes them all and is not passed on to the views.
    closePopup();
    return true;
}

void CFrame::popupMouseMoved(const CPoint& where) {
    for (int32_t li = getPopupLevelCount() - 1; li >= 0; --li) {
        PopupLevel& level = *popup_[static_cast<size_t>(li)];
        if (!level.rect.pointInside(where)) continue;
        const CPoint local(where.x - level.rect.left, where.y - level.rect.top);
        int32_t hover = -1;
        for (int32_t i = 0; i < static_cast<int32_t>(level.rows.size()); ++i)
            if (level.rows[static_cast<size_t>(i)].pointInside(local)) hover = i;
        const CMenuItem* item = level.menu->getEntry(hover);
        // Separators and disabled entries never take the hover.
        if (item && (item->isSeparator() || !item->isEnabled())) hover = -1;
        if (hover != level.hover) {
            level.hover = hover;
            COptionMenu* submenu = item && hover >= 0 ? item->getSubmenu() : nullptr;
            // Moving onto a submenu entry opens that submenu, and moving onto a plain entry closes
            // deeper levels. Moving onto no entry keeps them open, so the pointer can cross the
            // border towards a submenu.
            if (submenu) {
                if (getPopupLevelCount() <= li + 1 || popup_[static_cast<size_t>(li) + 1]->menu != submenu)
                    openSubmenu(li, hover);
            } else if (hover >= 0) {
                closeLevelsFrom(li + 1);
            }
            renderPopup(*popup_[static_cast<size_t>(li)]);
        }
        return;
    }
}

bool CFrame::pickMenuEntry(COptionMenu* menu, int32_t index) {
    if (!menu) return false;
    const CMenuItem* item = menu->getEntry(index);
    if (!item || item->isSeparator() || !item->isEnabled() || item->getSubmenu()) return false;
    // top is the first level's menu, or menu itself when no pop-up is open. closePopup forgets
    // every level's menu, so the two extra references keep both menus alive until the listener has
    // returned.
    COptionMenu* top = popup_.empty() ? menu : popup_.front()->menu;
    // Keep both menus alive through the listener calls, which may rebuild them.
    menu->remember();
    top->remember();
    closePopup();
    top->lastMenu_ = menu;
    top->lastIndex_ = index;
    menu->lastMenu_ = menu;
    menu->lastIndex_ = index;
    // The picked menu's value becomes the index. Both menus record the pick in lastMenu_ and
    // lastIndex_, but only the picked menu's listener is told.
    menu->setValue(static_cast<float>(index));
    menu->setDirty(true);
    if (top != menu) top->setDirty(true);
    if (CControlListener* listener = menu->getListener()) listener->valueChanged(menu);
    // These may release the last references to the menus.
    top->forget();
    menu->forget();
    return true;
}

void CFrame::renderPopup(PopupLevel& level) {
    const CCoord w = level.rect.width(), h = level.rect.height();
    CDrawContext context(level.pixels.data(), w, h, w);
    context.setFillColor(kPopupBack);
    context.fillRect(CRect(0, 0, w, h));
    context.setFrameColor(kPopupBorder);
    context.drawRect(CRect(0, 0, w, h), kDrawStroked);
    COptionMenu* menu = level.menu;
    // kCheckStyle alone ticks the current entry; with kMultipleCheckStyle added, only items with
    // their own check show a tick.
    const bool markCurrent = (menu->getStyle() & kCheckStyle) && !(menu->getStyle() & kMultipleCheckStyle);
    if (level.scrolls()) {
        // Arrow strips: a triangle pointing back and one pointing on, grey where there is no more.
        for (const bool back : {true, false}) {
            const CRect strip = back ? level.backStrip() : level.onStrip();
            const bool more = back ? level.first > 0 : level.first + level.shown < level.columns;
            context.setFrameColor(more ? kPopupText : kPopupDisabled);
            const CCoord cx = (strip.left + strip.right) / 2, cy = strip.height() / 2;
            for (CCoord k = 0; k < 5; ++k) {
                // Five vertical lines growing from 1 to 9 pixels long. Growing rightwards, the
                // apex points left (back); growing leftwards, it points right (on).
                const CCoord x = back ? cx - 2 + k : cx + 2 - k;
                context.drawLine(CPoint(x, cy - k), CPoint(x, cy + k));
            }
        }
    }
    for (int32_t i = 0; i < static_cast<int32_t>(level.rows.size()); ++i) {
        const CMenuItem* item = menu->getEntry(i);
        const CRect row = level.rows[static_cast<size_t>(i)];
        if (row.isEmpty()) continue;
        if (item->isSeparator()) {
            context.setFrameColor(kPopupSeparator);
            const CCoord y = (row.top + row.bottom) / 2;
            context.drawLine(CPoint(row.left + 4, y), CPoint(row.right - 5, y));
            continue;
        }
        const bool hover = i == level.hover;
        if (hover) {
            context.setFillColor(kPopupHover);
            context.fillRect(row);
        }
        const CColor ink = !item->isEnabled() ? kPopupDisabled : hover ? kWhiteCColor : kPopupText;
        context.setFontColor(ink);
        // The title runs between the check and arrow columns, left-aligned and clipped there.
        context.drawString(item->getTitle(),
                           CRect(row.left + kCheckColumn, row.top, row.right - kArrowColumn, row.bottom),
                           kLeftText);
        context.setFrameColor(ink);
        const CCoord cy = (row.top + row.bottom) / 2;
        if (item->isChecked() || (markCurrent && i == menu->getCurrentIndex())) {
            // A tick in the check column.
            const CCoord x = row.left + 4;
            // The tick is drawn 2 pixels thick, and the width is reset to 1 for the lines that
            // follow.
            context.setLineWidth(2);
            context.drawLine(CPoint(x, cy), CPoint(x + 3, cy + 3));
            context.drawLine(CPoint(x + 3, cy + 3), CPoint(x + 9, cy - 4));
            context.setLineWidth(1);
        }
        if (item->getSubmenu()) {
            // A small triangle pointing right.
            const CCoord x = row.right - kArrowColumn + 5;
            for (CCoord k = 0; k < 4; ++k)
                context.drawLine(CPoint(x + k, cy - 3 + k), CPoint(x + k, cy + 3 - k));
        }
    }
    // Only a level with a platform window is shown; its pixels are kept either way.
    if (window_ && level.window) window_->presentPopup(level.window, level.pixels.data(), w);
}
