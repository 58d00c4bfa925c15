#include "gui/control.h"

#include "gui/bitmap.h"
#include "gui/draw_context.h"
#include "gui/frame.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The text as drawn in width pixels: whole, or as many whole characters as fit followed by "...".
std::string fitted(CDrawContext* context, const char* text, CCoord width) {
    std::string shown(text ? text : "");
    if (context->getStringWidth(shown.c_str()) <= width) return shown;
    const CCoord dots = context->getStringWidth("...");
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
    setBackground(background);
    dirty_ = true;
}

CControl::~CControl() {
    setBackground(nullptr);
}

void CControl::bounceValue() {
    if (value_ > max_) value_ = max_;
    if (value_ < min_) value_ = min_;
}

void CControl::notifyListener() {
    if (listener_) listener_->valueChanged(this);
}

void CControl::setBackground(CBitmap* background) {
    if (background == background_) return;
    if (background) background->remember();
    if (background_) background_->forget();
    background_ = background;
    dirty_ = true;
}

void CControl::setDirty(bool dirty) {
    dirty_ = dirty;
    if (!dirty) drawnValue_ = value_;
}

// Compared bit for bit, so that a NaN value does not keep the control dirty forever.
bool CControl::isDirty() const {
    return dirty_ || std::memcmp(&value_, &drawnValue_, sizeof value_) != 0;
}

// ---------------------------------------------------------------------------------------------
// CParamDisplay

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, int32_t style)
    : CControl(size, nullptr, 0, background), style_(style) {}

CParamDisplay::~CParamDisplay() = default;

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
    listener_ = listener;
    tag_ = tag;
}

CTextEdit::~CTextEdit() = default;

void CTextEdit::setText(const char* text) {
    std::string t = text ? text : "";
    if (static_cast<int32_t>(t.size()) > maxLength_) t.resize(static_cast<size_t>(maxLength_));
    if (t == text_) return;
    text_ = t;
    if (caret_ > static_cast<int32_t>(text_.size())) caret_ = static_cast<int32_t>(text_.size());
    setDirty(true);
}

void CTextEdit::draw(CDrawContext* context) {
    if (!(style_ & kNoDrawStyle)) {
        drawBack(context);
        // While editing the whole text stays (the caret follows it); otherwise a long one is cut.
        drawText(context, text_.c_str(), !editing_);
        if (editing_) {
            // The caret: a line in the font colour after the caret's byte.
            CRect box = size_;
            box.inset(2, 0);
            const CCoord width = context->getStringWidth(text_.c_str());
            CCoord x = box.left;
            if (align_ == kCenterText)
                x = box.left + (box.width() - width) / 2;
            else if (align_ == kRightText)
                x = box.right - width;
            x += context->getStringWidth(text_.substr(0, static_cast<size_t>(caret_)).c_str());
            context->setFrameColor(fontColor_);
            context->setLineWidth(1);
            context->drawLine(CPoint(x, size_.top + 2), CPoint(x, size_.bottom - 3));
        }
    }
    setDirty(false);
}

CMouseEventResult CTextEdit::onMouseDown(CPoint& /*where*/, int32_t buttons) {
    if (!(buttons & (kLButton | kRButton))) return kMouseEventNotHandled;
    if (!editing_) {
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
    textBefore_ = text_;
    caret_ = static_cast<int32_t>(text_.size());
    setDirty(true);
}

void CTextEdit::looseFocus() {
    if (editing_) endEditing(true);
}

void CTextEdit::endEditing(bool commit) {
    editing_ = false;
    setDirty(true);
    if (!commit) {
        text_ = textBefore_;
        return;
    }
    if (text_ != textBefore_) notifyListener();
}

bool CTextEdit::onKeyDown(const CKeyEvent& key) {
    if (!editing_) return false;
    const int32_t size = static_cast<int32_t>(text_.size());
    switch (key.virt) {
    case kKeyReturn:
        // As losing the focus: only a changed text is reported (an unchanged one would re-read the
        // displayed text, which need not give back the value it shows).
        endEditing(true);
        if (frame_ && frame_->getFocusView() == this) frame_->setFocusView(nullptr);
        return true;
    case kKeyEscape:
        endEditing(false);
        if (frame_ && frame_->getFocusView() == this) frame_->setFocusView(nullptr);
        return true;
    case kKeyBack:
        if (caret_ > 0) {
            int32_t start = caret_ - 1;
            while (start > 0 && isContinuation(text_[static_cast<size_t>(start)])) --start;
            text_.erase(static_cast<size_t>(start), static_cast<size_t>(caret_ - start));
            caret_ = start;
        }
        break;
    case kKeyDelete:
        if (caret_ < size) {
            int32_t end = caret_ + 1;
            while (end < size && isContinuation(text_[static_cast<size_t>(end)])) ++end;
            text_.erase(static_cast<size_t>(caret_), static_cast<size_t>(end - caret_));
        }
        break;
    case kKeyLeft:
        while (caret_ > 0 && isContinuation(text_[static_cast<size_t>(--caret_)])) {}
        break;
    case kKeyRight:
        if (caret_ < size) {
            ++caret_;
            while (caret_ < size && isContinuation(text_[static_cast<size_t>(caret_)])) ++caret_;
        }
        break;
    case kKeyHome: caret_ = 0; break;
    case kKeyEnd: caret_ = size; break;
    default:
        if (key.character >= 32 && key.character != 127 && key.character <= 0x10ffff &&
            !(key.modifiers & kControl)) {
            std::string encoded;
            appendUtf8(encoded, key.character);
            if (size + static_cast<int32_t>(encoded.size()) > maxLength_) return true;
            text_.insert(static_cast<size_t>(caret_), encoded);
            caret_ += static_cast<int32_t>(encoded.size());
            break;
        }
        return false;
    }
    setDirty(true);
    return true;
}
