/*
 * Builds and runs the compact menu field of a stepped parameter. TinyMenu owns a TreeMenu pop-up
 * that rebuildPopup fills from the parameter's range, and each option text holding a backslash
 * becomes an item of a submenu named by the text before it. Every TreeMenu keeps a map from its
 * own entry positions to the TinyMenu's entry indices. A pick in the pop-up reaches
 * TreeMenu::setValue, which sets the owner's value (so TinyMenu::setValue moves the check mark)
 * and notifies its listener. The field's face is rendered into a PixelImage once per shown entry
 * and cached as a bitmap.
 */
#include "editor/menus.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/numeric.h"
#include "core/parameter.h"
#include "editor/controls.h"

namespace {
constexpr int32_t kTreeStyle = kCheckStyle | kMultipleCheckStyle;
// Entries a compact menu offers at most (a guard against absurd ranges).
constexpr int kMaxEntries = 4096;
} // namespace

// ---------------------------------------------------------------------------------------------
// TreeMenu

TreeMenu::TreeMenu(const CRect& size, TinyMenu* owner)
    : COptionMenu(size, nullptr, 0, nullptr, nullptr, kTreeStyle), owner_(owner) {}

TreeMenu::~TreeMenu() = default;

CMenuItem* TreeMenu::addEntry(COptionMenu* submenu, const char* title) {
    // A submenu entry maps to -1, which setValue and markEntry skip; map_ stays parallel to the
    // entry list, one value per entry.
    map_.push_back(-1.0f);
    return COptionMenu::addEntry(submenu, title);
}

CMenuItem* TreeMenu::addItem(const char* title, float entryIndex) {
    // The float is the owner's entry index: markEntry compares it after rounding, and setValue
    // hands it to the owner on a pick.
    map_.push_back(entryIndex);
    return COptionMenu::addEntry(title);
}

void TreeMenu::clearAll() {
    removeAllEntry();
    map_.clear();
}

// x is the picked entry's position in this menu. A position outside the map or on a submenu entry
// is ignored; otherwise the owner takes the mapped index, e.g. position 3 of a submenu mapped to
// 17 sets the TinyMenu to 17.
void TreeMenu::setValue(float x) {
    const int i = roundHalfAway(x);
    if (i < 0 || static_cast<size_t>(i) >= map_.size()) return;
    const float entry = map_[static_cast<size_t>(i)];
    if (entry < 0.0f || !owner_) return; // a submenu entry selects nothing
    owner_->setValue(entry);
    owner_->notifyListener();
}

TreeMenu* TreeMenu::findSubmenu(const char* name) const {
    // A linear scan over the entries that carry a submenu, matching the exact title; the cast
    // holds because rebuildPopup only adds TreeMenu submenus.
    for (int i = 0; i < getNbEntries(); ++i)
        if (COptionMenu* sub = getSubMenu(i))
            if (std::strcmp(getEntry(i)->getTitle(), name) == 0) return static_cast<TreeMenu*>(sub);
    return nullptr;
}

void TreeMenu::clearMarks() {
    // Checking entry 0 alone removes every other mark in that menu, and unchecking it then leaves
    // none; an empty menu is left as it is.
    auto clear = [](COptionMenu* menu) {
        if (menu->getNbEntries() == 0) return;
        menu->checkEntryAlone(0);
        menu->checkEntry(0, false);
    };
    for (int i = 0; i < getNbEntries(); ++i)
        if (COptionMenu* sub = getSubMenu(i)) clear(sub);
    clear(this);
    setDirty();
}

void TreeMenu::markEntry(int k) {
    // The first match wins, top level before submenus. checkEntryAlone clears marks only within
    // its own menu, so a mark in another menu must already be gone: setValue clears all marks
    // first, and a freshly rebuilt pop-up has none.
    for (size_t i = 0; i < map_.size(); ++i)
        if (map_[i] >= 0.0f && roundHalfAway(map_[i]) == k) {
            checkEntryAlone(static_cast<int32_t>(i));
            return;
        }
    for (int i = 0; i < getNbEntries(); ++i) {
        TreeMenu* sub = static_cast<TreeMenu*>(getSubMenu(i));
        if (!sub) continue;
        const auto& map = sub->indexMap();
        for (size_t j = 0; j < map.size(); ++j)
            if (map[j] >= 0.0f && roundHalfAway(map[j]) == k) {
                sub->checkEntryAlone(static_cast<int32_t>(j));
                return;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// TinyMenu

TinyMenu::TinyMenu(const CRect& size, CControlListener* listener, int32_t tag, const GlyphSet* glyphs,
                   Parameter* parameter)
    : CControl(size, listener, tag), popup_(new TreeMenu(size, this)), parameter_(parameter),
      glyphs_(glyphs) {
    rebuildPopup();
}

TinyMenu::~TinyMenu() {
    // The pop-up's entries are removed before it is released, and those entries hold its submenus.
    if (face_) face_->forget();
    popup_->clearAll();
    popup_->forget();
}

// With no option text, the entry shows its number lo_ + b, e.g. entry 2 of a range starting at -3
// reads -1.
std::string TinyMenu::entryText(int b) const {
    if (parameter_)
        if (const char* text = parameter_->optionText(b)) return text;
    return std::to_string(lo_ + b);
}

void TinyMenu::rebuildPopup() {
    popup_->clearAll();
    if (!parameter_) {
        setMax(0.0f);
        return;
    }
    // Entries run from lo_ up to hi, exclusive, capped at kMaxEntries; e.g. centre 5 and halfRange
    // 5 give lo_ 0 and hi 11, which is eleven entries with maximum 10.
    lo_ = roundHalfAway(parameter_->centre - parameter_->halfRange);
    const int hi =
        std::min(roundHalfAway(parameter_->centre + parameter_->halfRange + 1.0f), lo_ + kMaxEntries);
    setMax(static_cast<float>(hi - lo_ - 1));
    for (int v = lo_; v < hi; ++v) {
        const int k = v - lo_;
        const std::string text = entryText(k);
        // Only the first backslash splits: "Bass\Deep\1" becomes item "Deep\1" of submenu "Bass".
        // Options of one group share one submenu wherever they lie in the range.
        const size_t slash = text.find('\\');
        if (slash == std::string::npos) {
            popup_->addItem(text.c_str(), static_cast<float>(k));
            continue;
        }
        const std::string group = text.substr(0, slash);
        TreeMenu* sub = popup_->findSubmenu(group.c_str());
        if (!sub) {
            sub = new TreeMenu(getViewSize(), this);
            popup_->addEntry(sub, group.c_str());
            sub->forget(); // the entry holds it now
        }
        sub->addItem(text.substr(slash + 1).c_str(), static_cast<float>(k));
    }
    // The new entries carry no marks yet: the current one is marked again.
    popup_->markEntry(roundHalfUp(value_));
}

std::string TinyMenu::faceText(const Parameter& parameter, int b) {
    // Static, so lo_ is not available: the range's start is worked out the same way rebuildPopup
    // does it.
    if (!parameter.hasOptions())
        return std::to_string(roundHalfAway(parameter.centre - parameter.halfRange) + b);
    const char* option = parameter.optionText(b);
    if (!option) return "";
    // A grouped option shows its own title, as its submenu does: the group is said by the pop-up.
    const char* slash = std::strchr(option, '\\');
    return slash ? std::string(slash + 1) : std::string(option);
}

int TinyMenu::textRoom(const Parameter& parameter, int width) {
    // E.g. a 60-pixel field with step arrows leaves 60 - 2 - 17 = 41 pixels for text.
    return width - 2 - (parameter.stepArrows ? kStepZone : 0);
}

void TinyMenu::setValue(float x) {
    CControl::setValue(x);
    bounceValue();
    popup_->clearMarks();
    popup_->markEntry(roundHalfUp(value_));
    setDirty();
}

void TinyMenu::draw(CDrawContext* context) {
    // Changed option texts invalidate both the pop-up and the cached face, so the face is rendered
    // again even when the index is unchanged.
    if (parameter_ && parameter_->takeOptionsChanged()) {
        cachedIndex_ = -1;
        rebuildPopup();
    }
    const int b = roundHalfAway(value_);
    if (!face_ || b != cachedIndex_) {
        const int w = size_.width(), h = size_.height();
        PixelImage image(w, h);
        // The interior's alpha byte is zero, so drawText takes its non-opaque branch and the text
        // keeps its coverage as alpha over whatever lies under the control.
        image.fill(1, 1, w - 1, h - 1, 0x000B0B0Bu);
        const std::string text = parameter_ ? faceText(*parameter_, b) : entryText(b);
        // A text too long for the field ends in ".." before the step zones rather than under them.
        const int room = parameter_ ? textRoom(*parameter_, w) : w - 2;
        if (glyphs_ && !text.empty())
            image.drawText(1, 1, fitText(text, *glyphs_, room).c_str(), *glyphs_,
                           parameter_ && parameter_->darkText);
        face_ = makeBitmap(getFrame(), image, face_);
        cachedIndex_ = b;
    }
    face_->draw(context, size_);
    setDirty(false);
}

CMouseEventResult TinyMenu::onMouseDown(CPoint& where, int32_t buttons) {
    // The step zone is the last 17 pixels: with right at 100, x from 92 to 99 adds one and x from
    // 83 to 91 subtracts one.
    if (parameter_ && parameter_->stepArrows && where.x >= size_.right - kStepZone) {
        value_ += where.x > size_.right - 9 ? 1.0f : -1.0f;
        bounceValue();
        // setValue moves the check mark to the stepped value before the listener hears of it.
        setValue(value_);
        notifyListener();
        if (isDirty()) invalid();
        return kMouseEventHandled;
    }
    // The pop-up is given the control's rectangle, so that it opens at the field.
    popup_->setViewSize(size_, false);
    return popup_->onMouseDown(where, buttons);
}

bool TinyMenu::attached(CView* parent) {
    const bool result = CControl::attached(parent);
    popup_->attached(parent);
    return result;
}

bool TinyMenu::removed(CView* parent) {
    popup_->removed(parent);
    return CControl::removed(parent);
}
