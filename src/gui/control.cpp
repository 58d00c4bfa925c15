/*
 * Implements a control base that keeps a value within its range, holds a reference on its
 * background bitmap and reports changes to a listener, plus three views built on it: a numeric
 * display, a label and a one-line text editor. Each draw ends with setDirty(false), which also
 * records the value just drawn. The editor keeps text_ as UTF-8 bytes, with caret_ and anchor_ as
 * byte offsets bounding the selection. Editing begins in takeFocus, which saves textBefore_, and
 * ends in endEditing, which either restores that text or notifies the listener when the text
 * changed.
 */
#include "gui/control.h"

#include "gui/bitmap.h"
#include "gui/draw_context.h"
#include "gui/frame.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// UTF-8 continuation bytes have the pattern 10xxxxxx and never start a character, so the caret
// steps over them.
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The text as drawn in width pixels: whole, or as many whole characters as fit followed by "...".
std::string fitted(CDrawContext* context, const char* text, CCoord width) {
    std::string shown(text ? text : "");
    // Text that fits comes back whole, without dots.
    if (context->getStringWidth(shown.c_str()) <= width) return shown;
    const CCoord dots = context->getStringWidth("...");
    // Each pass drops the last character: end steps back over continuation bytes to its lead byte,
    // so a two-byte letter at the end loses both bytes at once. It stops once the rest plus "..."
    // fits; if nothing fits, only "..." is returned.
    while (!shown.empty()) {
        size_t end = shown.size() - 1;
        while (end > 0 && isContinuation(shown[end])) --end;
        shown.erase(end);
        if (context->getStringWidth(shown.c_str()) + dots <= width) break;
    }
    return shown + "...";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CControl

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : CView(size), listener_(listener), tag_(tag) {
    kind_ = Kind::kControl;
    // setBackground takes a reference on the bitmap; the destructor's call with null gives it
    // back.
    setBackground(background);
    dirty_ = true;
}

CControl::~CControl() {
    setBackground(nullptr);
}

void CControl::bounceValue() {
    // The lower bound is checked last, so when min_ exceeds max_ the value ends at min_.
    if (value_ > max_) value_ = max_;
    if (value_ < min_) value_ = min_;
}

void CControl::notifyListener() {
    if (listener_) listener_->valueChanged(this);
}

void CControl::setBackground(CBitmap* background) {
    // Returning on the same bitmap keeps the forget below from releasing the very bitmap being
    // kept.
    if (background == background_) return;
    if (background) background->remember();
    if (background_) background_->forget();
    background_ = background;
    dirty_ = true;
}

void CControl::setDirty(bool dirty) {
    dirty_ = dirty;
    // Clearing the flag means the view has just been drawn, so the value shown is recorded in
    // drawnValue_.
    if (!dirty) drawnValue_ = value_;
}

// ---------------------------------------------------------------------------------------------
// CParamDisplay

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, int32_t style)
    : CControl(size, nullptr, 0, background), style_(style) {}

CParamDisplay::~CParamDisplay() = default;

// The background bitmap covers size_, or else backColor_ fills it; a one-pixel frame follows
// unless kNoFrame is set or the frame colour is fully transparent.
void CParamDisplay::drawBack(CDrawContext* context) {
    if (background_) {
        background_->draw(context, size_);
    } else {
        context->setFillColor(backColor_);
        context->fillRect(size_);
    }
    if (!(style_ & kNoFrame) && frameColor_.alpha != 0) {
        context->setFrameColor(frameColor_);
        context->setLineWidth(1);
        context->drawRect(size_, kDrawStroked);
    }
}

void CParamDisplay::drawText(CDrawContext* context, const char* text, bool fit) {
    CRect box = size_;
    box.inset(2, 0);
    context->setFontColor(fontColor_);
    // Null text, fit off, or text that fits within the 2-pixel insets is drawn with align_; only
    // cut text is forced to the left, with its dots.
    if (!fit || !text || context->getStringWidth(text) <= box.width()) {
        context->drawString(text, box, align_, false);
        return;
    }
    context->drawString(fitted(context, text, box.width()).c_str(), box, kLeftText, false);
}

void CParamDisplay::draw(CDrawContext* context) {
    if (!(style_ & kNoDrawStyle)) {
        drawBack(context);
        char text[64];
        // The value is shown with two decimals; with kNoDrawStyle nothing is drawn but the view
        // still becomes clean.
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value_));
        drawText(context, text);
    }
    setDirty(false);
}

// ---------------------------------------------------------------------------------------------
// CLabel

CLabel::CLabel(const CRect& size, const char* text)
    : CParamDisplay(size, nullptr, 0), text_(text ? text : "") {
    fontColor_ = kGreyCColor;
    align_ = kLeftText;
    setDirty(true);
}

CLabel::~CLabel() = default;

void CLabel::setText(const char* text) {
    text_ = text ? text : "";
    setDirty(true);
}

// A label always draws over backColor_, with no bitmap or frame, and left-aligned and cut to its
// width.
void CLabel::draw(CDrawContext* context) {
    context->setFillColor(backColor_);
    context->fillRect(size_);
    context->setFontColor(fontColor_);
    context->drawString(fitted(context, text_.c_str(), size_.width()).c_str(), size_, kLeftText, false);
    setDirty(false);
}

// ---------------------------------------------------------------------------------------------
// CTextEdit

namespace {

// Appends a code point as UTF-8.
void appendUtf8(std::string& s, int32_t c) {
    // The code point takes 1 to 4 bytes by range; for example 0xE9 is below 0x800 and gives 0xC3
    // 0xA9.
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xc0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xe0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    }
}

} // namespace

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const char* text,
                     CBitmap* background, int32_t style)
    : CParamDisplay(size, background, style), text_(text ? text : "") {
    // The base class is built with no listener and tag 0, so both are set here.
    listener_ = listener;
    tag_ = tag;
}

CTextEdit::~CTextEdit() = default;

void CTextEdit::setText(const char* text) {
    std::string t = text ? text : "";
    // The text is cut to maxLength_ bytes; an unchanged result returns without marking the view
    // dirty.
    if (static_cast<int32_t>(t.size()) > maxLength_) t.resize(static_cast<size_t>(maxLength_));
    if (t == text_) return;
    text_ = t;
    // The caret and anchor are pulled back so both stay within the new text.
    if (caret_ > static_cast<int32_t>(text_.size())) caret_ = static_cast<int32_t>(text_.size());
    if (anchor_ > static_cast<int32_t>(text_.size())) anchor_ = static_cast<int32_t>(text_.size());
    setDirty(true);
}

void CTextEdit::draw(CDrawContext* context) {
    if (!(style_ & kNoDrawStyle)) {
        drawBack(context);
        if (!editing_) {
            // A text too long for the field is cut after its last whole letter.
            drawText(context, text_.c_str(), true);
        } else {
            CRect box = size_;
            box.inset(2, 0);
            const CCoord width = context->getStringWidth(text_.c_str());
            auto offsetOf = [&](int32_t at) {
                return context->getStringWidth(text_.substr(0, static_cast<size_t>(at)).c_str());
            };
            const CCoord caretX = offsetOf(caret_);
            // The text's left end: aligned when it fits; otherwise scrolled as little as keeps the
            // caret in view.
            CCoord left = box.left;
            if (width < box.width()) {
                scroll_ = 0;
                if (align_ == kCenterText)
                    left = box.left + (box.width() - width) / 2;
                else if (align_ == kRightText)
                    left = box.right - width;
            } else {
                // The caret is kept inside the box, and the scroll is then held within 0 and width
                // - box.width() + 1. Example: box 100, text 250, caret at 180, scroll 0 gives
                // scroll 81, so the caret sits at box.left + 99.
                if (caretX - scroll_ > box.width() - 1) scroll_ = caretX - box.width() + 1;
                if (caretX < scroll_) scroll_ = caretX;
                if (scroll_ > width - box.width() + 1) scroll_ = width - box.width() + 1;
                if (scroll_ < 0) scroll_ = 0;
                left = box.left - scroll_;
            }
            // Drawing is clipped to the box within the existing clip, which is put back at the
            // end.
            const CRect oldClip = context->getClipRect();
            CRect clip = box;
            clip.bound(oldClip);
            context->setClipRect(clip);
            if (selectionStart() < selectionEnd()) {
                // The selection's background: dark under a light font, light under a dark one.
                const int light = fontColor_.red * 3 + fontColor_.green * 6 + fontColor_.blue;
                context->setFillColor(light > 1280 ? CColor(40, 84, 140) : CColor(170, 204, 240));
                context->fillRect(CRect(left + offsetOf(selectionStart()), size_.top + 2,
                                        left + offsetOf(selectionEnd()), size_.bottom - 2));
            }
            context->setFontColor(fontColor_);
            // The string's rectangle is one pixel wider than the text, so its last pixel column is
            // kept.
            context->drawString(text_.c_str(), CRect(left, box.top, left + width + 1, box.bottom), kLeftText);
            // The caret: a line in the font colour before the caret's character.
            const CCoord x = left + caretX;
            context->setFrameColor(fontColor_);
            context->setLineWidth(1);
            context->drawLine(CPoint(x, size_.top + 2), CPoint(x, size_.bottom - 3));
            context->setClipRect(oldClip);
        }
    }
    setDirty(false);
}

CMouseEventResult CTextEdit::onMouseDown(CPoint& /*where*/, int32_t buttons) {
    if (!(buttons & (kLButton | kRButton))) return kMouseEventNotHandled;
    if (!editing_) {
        // With a frame, focus goes through the frame; without one the field takes it directly.
        if (frame_)
            frame_->setFocusView(this);
        else
            takeFocus();
    }
    return kMouseEventHandled;
}

void CTextEdit::takeFocus() {
    if (editing_) return;
    editing_ = true;
    // The text is saved for Escape, and the caret starts at the end with nothing selected.
    textBefore_ = text_;
    caret_ = anchor_ = static_cast<int32_t>(text_.size());
    scroll_ = 0;
    setDirty(true);
}

void CTextEdit::looseFocus() {
    // Losing the focus commits the edit, as Return does.
    if (editing_) endEditing(true);
}

void CTextEdit::selectAll() {
    if (!editing_) return;
    anchor_ = 0;
    caret_ = static_cast<int32_t>(text_.size());
    setDirty(true);
}

void CTextEdit::eraseSelection() {
    const int32_t start = selectionStart();
    // With an empty selection nothing is erased; both offsets just settle on the start.
    text_.erase(static_cast<size_t>(start), static_cast<size_t>(selectionEnd() - start));
    caret_ = anchor_ = start;
}

void CTextEdit::endEditing(bool commit) {
    editing_ = false;
    anchor_ = caret_;
    setDirty(true);
    if (!commit) {
        // Cancelling restores the saved text and never notifies the listener.
        text_ = textBefore_;
        caret_ = anchor_ = static_cast<int32_t>(text_.size());
        return;
    }
    if (text_ != textBefore_) notifyListener();
}

bool CTextEdit::onKeyDown(const CKeyEvent& key) {
    // It returns false when not editing and for keys it leaves to others: control keys other than
    // A and characters that don't print.
    if (!editing_) return false;
    const int32_t size = static_cast<int32_t>(text_.size());
    const bool selected = anchor_ != caret_;
    const bool extend = (key.modifiers & kShift) != 0;
    switch (key.virt) {
    case kKeyReturn:
        // As losing the focus: only a changed text is reported (an unchanged one would re-read the
        // displayed text, which need not give back the value it shows).
        endEditing(true);
        // The frame's focus is cleared only if it is still on this field.
        if (frame_ && frame_->getFocusView() == this) frame_->setFocusView(nullptr);
        return true;
    case kKeyEscape:
        endEditing(false);
        if (frame_ && frame_->getFocusView() == this) frame_->setFocusView(nullptr);
        return true;
    case kKeyBack:
        if (selected) {
            eraseSelection();
        } else if (caret_ > 0) {
            // Backspace removes the whole character before the caret by stepping back to its lead
            // byte.
            int32_t start = caret_ - 1;
            while (start > 0 && isContinuation(text_[static_cast<size_t>(start)])) --start;
            text_.erase(static_cast<size_t>(start), static_cast<size_t>(caret_ - start));
            caret_ = anchor_ = start;
        }
        break;
    case kKeyDelete:
        if (selected) {
            eraseSelection();
        } else if (caret_ < size) {
            int32_t end = caret_ + 1;
            while (end < size && isContinuation(text_[static_cast<size_t>(end)])) ++end;
            text_.erase(static_cast<size_t>(caret_), static_cast<size_t>(end - caret_));
        }
        break;
    case kKeyLeft:
        if (selected && !extend)
            caret_ = selectionStart();
        else
            while (caret_ > 0 && isContinuation(text_[static_cast<size_t>(--caret_)])) {}
        if (!extend) anchor_ = caret_;
        break;
    case kKeyRight:
        if (selected && !extend) {
            caret_ = selectionEnd();
        } else if (caret_ < size) {
            ++caret_;
            while (caret_ < size && isContinuation(text_[static_cast<size_t>(caret_)])) ++caret_;
        }
        if (!extend) anchor_ = caret_;
        break;
    case kKeyHome:
        caret_ = 0;
        if (!extend) anchor_ = caret_;
        break;
    case kKeyEnd:
        caret_ = size;
        if (!extend) anchor_ = caret_;
        break;
    default:
        if (key.modifiers & kControl) {
            if (key.character != 'a' && key.character != 'A') return false;
            selectAll();
            break;
        }
        // Printable code points, not DEL, replace the selection; an insert that would exceed
        // maxLength_ bytes is swallowed unchanged. Example: maxLength_ 10, 9 bytes, no selection,
        // a two-byte letter: 9 + 2 > 10, so it is refused.
        if (key.character >= 32 && key.character != 127 && key.character <= 0x10ffff) {
            std::string encoded;
            appendUtf8(encoded, key.character);
            if (size - (selectionEnd() - selectionStart()) + static_cast<int32_t>(encoded.size()) >
                maxLength_)
                return true;
            // Erasing first puts caret_ at the selection's start, where the new character goes.
            eraseSelection();
            text_.insert(static_cast<size_t>(caret_), encoded);
            caret_ += static_cast<int32_t>(encoded.size());
            anchor_ = caret_;
            break;
        }
        return false;
    }
    // Every key that changed the text or the selection marks the view for redrawing.
    setDirty(true);
    return true;
}
