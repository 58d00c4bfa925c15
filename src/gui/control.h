// Controls: views with a value, a tag and a listener, and the kit's text views (parameter display,
// label, text field).
#pragma once

#include "gui/view.h"

#include <cstring>
#include <string>

class CControl;

// Receives every value a control takes from the user.
class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0,
             CBitmap* background = nullptr);
    ~CControl() override;

    // The value, in min..max (1 unless set); setValue stores it as given (see bounceValue).
    virtual void setValue(float value) { value_ = value; }
    virtual float getValue() const { return value_; }
    virtual void setMin(float min) { min_ = min; }
    virtual float getMin() const { return min_; }
    virtual void setMax(float max) { max_ = max; }
    virtual float getMax() const { return max_; }
    virtual void setDefaultValue(float value) { default_ = value; }
    virtual float getDefaultValue() const { return default_; }
    // Clamps the value to min..max.
    void bounceValue();

    void setTag(int32_t tag) { tag_ = tag; }
    int32_t getTag() const { return tag_; }
    void setListener(CControlListener* listener) { listener_ = listener; }
    CControlListener* getListener() const { return listener_; }
    // Tells the listener (when there is one) that the value changed.
    void notifyListener();

    // Background bitmap (remembered; an older one is forgotten); may be null.
    void setBackground(CBitmap* background);
    CBitmap* getBackground() const { return background_; }

    // Dirty while flagged or while the value differs from the value last drawn (compared bit for
    // bit, so that a NaN value does not keep the control dirty forever). Final, so that the walks
    // over the tree may read it without a call.
    void setDirty(bool dirty = true) override;
    bool isDirty() const final { return dirty_ || std::memcmp(&value_, &drawnValue_, sizeof value_) != 0; }

protected:
    CControlListener* listener_;
    int32_t tag_;
    float value_ = 0.0f;
    float drawnValue_ = 0.0f; // the value when the dirty flag was last cleared, read beside value_
    float min_ = 0.0f;
    float max_ = 1.0f;
    float default_ = 0.5f;
    CBitmap* background_ = nullptr;
};

// Style bits of the text views.
enum : int32_t {
    kNoFrame = 8,            // no outline in the frame colour
    kNoDrawStyle = 256,      // draws nothing at all
    kCheckStyle = 1024,      // option menus: the current entry carries a check mark in the pop-up
    kMultipleCheckStyle = 1, // option menus: check marks are only those set by checkEntry
};

// A control that shows its value as text: the back colour fills the rectangle (or the background
// bitmap is drawn), an outline in the frame colour unless kNoFrame, then the text (value printed
// with "%.2f" unless a subclass supplies other text) in the font colour.
class CParamDisplay : public CControl {
public:
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32_t style = 0);
    ~CParamDisplay() override;

    void draw(CDrawContext* context) override;

    void setStyle(int32_t style) { style_ = style; }
    int32_t getStyle() const { return style_; }
    void setFontColor(const CColor& color) { fontColor_ = color; }
    CColor getFontColor() const { return fontColor_; }
    void setBackColor(const CColor& color) { backColor_ = color; }
    CColor getBackColor() const { return backColor_; }
    void setFrameColor(const CColor& color) { frameColor_ = color; }
    CColor getFrameColor() const { return frameColor_; }
    void setHoriAlign(CHoriTxtAlign align) { align_ = align; }
    CHoriTxtAlign getHoriAlign() const { return align_; }

protected:
    // Fills the back (or draws the background bitmap) and the outline, per the style.
    void drawBack(CDrawContext* context);
    // Draws one text in the font colour with the alignment, inside the rectangle less 2 pixels of
    // margin on the left and right. With fit, a text too long for that box ends in "..." after the
    // whole characters that fit (left-aligned), so no letter is ever cut.
    void drawText(CDrawContext* context, const char* text, bool fit = true);

    int32_t style_;
    CColor fontColor_ = kWhiteCColor;
    CColor backColor_ = kBlackCColor;
    CColor frameColor_ = kBlackCColor;
    CHoriTxtAlign align_ = kCenterText;
};

// A line of fixed text: fills its rectangle with the back colour, then draws the text left-aligned
// in the font colour (grey by default).
class CLabel : public CParamDisplay {
public:
    CLabel(const CRect& size, const char* text);
    ~CLabel() override;

    void draw(CDrawContext* context) override;
    void setText(const char* text);
    const char* getText() const { return text_.c_str(); }

private:
    std::string text_;
};

// A text field. Clicking it takes the keyboard focus and starts editing (caret at the end); typed
// characters are inserted at the caret; Return or losing the focus ends editing and notifies the
// listener when the text changed; Escape restores the text and ends editing without notifying.
class CTextEdit : public CParamDisplay {
public:
    CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const char* text = nullptr,
              CBitmap* background = nullptr, int32_t style = 0);
    ~CTextEdit() override;

    void setText(const char* text);
    const char* getText() const { return text_.c_str(); }
    // Longest text kept, in bytes (511 by default).
    void setMaxLength(int32_t length) { maxLength_ = length; }
    bool isEditing() const { return editing_; }

    // While editing: selects the whole text (as Control+A does), so that typing replaces it.
    void selectAll();
    // The caret and the selection, in bytes of the text; the selection runs from its start to its
    // end (equal when nothing is selected).
    int32_t caret() const { return caret_; }
    int32_t selectionStart() const { return anchor_ < caret_ ? anchor_ : caret_; }
    int32_t selectionEnd() const { return anchor_ < caret_ ? caret_ : anchor_; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    // Keys while editing: characters insert at the caret (replacing the selection), BackSpace and
    // Delete remove a character or the selection, Left, Right, Home and End move the caret (with
    // Shift they extend the selection), Control+A selects all, Return commits and Escape restores.
    bool onKeyDown(const CKeyEvent& key) override;
    void takeFocus() override;
    void looseFocus() override;

private:
    void endEditing(bool commit);
    void eraseSelection();

    std::string text_;
    std::string textBefore_; // the text when editing began
    int32_t caret_ = 0;
    int32_t anchor_ = 0; // the selection's other end (the caret when nothing is selected)
    CCoord scroll_ = 0;  // while editing, pixels of a text wider than the field scrolled out at the left
    int32_t maxLength_ = 511;
    bool editing_ = false;
};
