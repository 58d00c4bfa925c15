// The panel's own controls: knobs, sliders, toggles, buttons, tab bars, the effect-order control and
// the program menu.
//
// Shared mouse scheme: the left or the right button acts, the right button drags in fine steps of
// one seventh, control + left click resets, and every handled click notifies the listener (which
// makes the control's parameter the editor's current one).
#pragma once

#include <cfloat>
#include <string>
#include <vector>

#include "editor/pixel_image.h"
#include "gui/bitmap.h"
#include "gui/control.h"
#include "gui/option_menu.h"

class CFrame;
class Parameter;
struct SkinNode;

namespace psdlite {
class PsdDocument;
}

// Turns an image into a kit bitmap; an old bitmap of the same size is reused, otherwise it is
// released and a new one made.
CBitmap* makeBitmap(CFrame* frame, const PixelImage& image, CBitmap* old);

// True for a click with the left or the right button.
inline bool leftOrRight(int32_t buttons) {
    return (buttons & (kLButton | kRButton)) != 0;
}

class JControl : public CControl {
public:
    using CControl::CControl;
    // Receives the picture of the enclosing container (same coordinates as the control's
    // rectangle; may be null) once, before that picture becomes a bitmap. May paint into it.
    virtual void prepareFromBackground(PixelImage* background) = 0;

protected:
    // Clamps, notifies and repaints when the value moved.
    void commitValue();
};

// A knob drawn from a vertical filmstrip of 63 square frames.
class JAnimKnob : public JControl {
public:
    static constexpr int kFrames = 63;

    JAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* strip);
    ~JAnimKnob() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, int32_t buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, int32_t buttons) override;
    void prepareFromBackground(PixelImage*) override {}

    // The frame drawn for the current value.
    int frameIndex() const;

private:
    CBitmap* strip_;
    CPoint downPoint_;
    float dragStart_ = -FLT_MAX;
};

// A bar (or, when square, a round face) that shows its value from a zero position.
class MegaSlider : public JControl {
public:
    MegaSlider(const CRect& size, CControlListener* listener, int32_t tag, int a, int b, float zero);
    ~MegaSlider() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, int32_t buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, int32_t buttons) override;
    void prepareFromBackground(PixelImage* background) override;

    float zeroPosition() const { return zero_; }
    uint32_t sampledColour() const { return sampled_; }

private:
    bool square() const { return size_.width() == size_.height(); }
    int dragSize_;
    float zero_;
    uint32_t sampled_ = 0;
    float lastRendered_ = -1.0f;
    PixelImage face_;
    CBitmap* faceBitmap_ = nullptr;
    CPoint downPoint_;
    float dragStart_ = -FLT_MAX;
};

// An on/off switch; its glow is prepared from the background.
class MegaToggle : public JControl {
public:
    MegaToggle(const CRect& size, CControlListener* listener, int32_t tag);
    ~MegaToggle() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    void prepareFromBackground(PixelImage* background) override;
    CBitmap* onBitmap() const { return on_; }

private:
    CBitmap* on_ = nullptr;
};

// A push button: a press sets the value 1, which the editor sets back. The toggle kind draws a lamp.
class MegaKick : public JControl {
public:
    MegaKick(const CRect& size, CControlListener* listener, int32_t tag, bool toggleKind);
    ~MegaKick() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    void prepareFromBackground(PixelImage*) override {}

private:
    bool toggleKind_;
};

// A tab bar whose tabs are the skin layers "<ID><value>" (upper half normal, lower half selected).
class MegaTab : public JControl {
public:
    struct Tab {
        CBitmap* bitmap;
        CRect rect;
    };

    MegaTab(CFrame* frame, const CRect& size, const SkinNode& node, CControlListener* listener, int32_t tag,
            const psdlite::PsdDocument& skin, const Parameter& parameter);
    ~MegaTab() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    void prepareFromBackground(PixelImage*) override {}
    const std::vector<Tab>& tabs() const { return tabs_; }

private:
    std::vector<Tab> tabs_;
};

// Shows a permutation of n items as n slots; dragging an item exchanges it with its neighbours.
class PermutationControl : public JControl {
public:
    static constexpr int kSlotWidth = 44;
    // Each slot's picture: kSlotFill columns, the upper third in the first colour, the rest in the
    // second (the dragged slot in the other two), the item's name at (kTextX, kTextY) in it. The
    // colours are light, as the panel's other fields, so that the names' thin strokes read at 4.5:1.
    static constexpr int kSlotFill = 33;
    static constexpr int kTextX = 8, kTextY = 2;
    static constexpr uint32_t kSlotColours[4] = {0xFFE3E9ECu, 0xFFD5DDE1u, 0xFFFFFFFFu, 0xFFBFE3EEu};

    PermutationControl(const CRect& size, CControlListener* listener, int32_t tag, const GlyphSet* glyphs);
    ~PermutationControl() override;

    void setItems(std::vector<std::string> names) { names_ = std::move(names); }
    const std::vector<std::string>& items() const { return names_; }
    // The items in the order the value stands for.
    std::vector<int> order() const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, int32_t buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, int32_t buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, int32_t buttons) override;
    void prepareFromBackground(PixelImage*) override {}
    int draggedSlot() const { return dragged_; }

private:
    int indexOfValue() const;
    int slotAt(CCoord x) const;

    CBitmap* cached_ = nullptr;
    int lastDrawnIndex_ = -1;
    const GlyphSet* glyphs_;
    std::vector<std::string> names_;
    int dragged_ = -1;
    int draggedLastDrawn_ = -1;
    CCoord lastX_ = 0;
};

// The program menu: shows its override text (a program that changed or came from the host) in dark
// green, or the current entry's title in black.
class SpecialOptionMenu : public COptionMenu {
public:
    static constexpr CColor kChangedColour{0, 64, 0};
    static constexpr CColor kEntryColour{0, 0, 0};

    SpecialOptionMenu(const CRect& size, CControlListener* listener, int32_t tag);
    ~SpecialOptionMenu() override;

    void draw(CDrawContext* context) override;
    void setOverrideText(const std::string& text) { override_ = text; }
    const std::string& overrideText() const { return override_; }

private:
    std::string override_;
};
