/*
 * Implements the editor's own controls: each turns mouse gestures into a value, commits it through
 * commitValue (clamp, tell the listener, repaint when dirty) and draws itself from kit bitmaps or
 * from PixelImages it renders and turns into bitmaps with makeBitmap. Knobs and sliders remember
 * the press point and the value at the press, then set value = start value + vertical drag
 * distance scaled by the control's size; mouse up puts the -FLT_MAX sentinel back so stray moves
 * are ignored. Sliders and toggles must receive prepareFromBackground before they are drawn: the
 * square slider copies its face from the background there, and the toggle builds its lit picture
 * and tints the background. Held bitmaps are released with forget in the destructors.
 */
#include "editor/controls.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "core/parameter.h"
#include "core/permutation.h"
#include "editor/psd_reader.h"
#include "editor/skin_tree.h"
#include "gui/draw_context.h"

namespace {

constexpr float kFineStep = 0.14285715f; // one seventh
constexpr float kTiny = 1.1920929e-7f;

// Only control plus the left button counts; the double-click bit is masked off, but any other
// button or modifier bit (the right button, shift) makes it fail.
bool isReset(int32_t buttons) {
    return (buttons & ~kDoubleClick) == (kControl | kLButton);
}

// Upward drags give positive deltas. The size is clamped to 100..800 pixels, so a drag of that
// many pixels moves the value by factor. For example, size 150 and factor 1: 75 pixels up gives 75
// / 150 * 1 = 0.5.
float dragDelta(const CPoint& start, const CPoint& now, int size, float factor) {
    const int d = std::clamp(size, 100, 800);
    return static_cast<float>(start.y - now.y) / static_cast<float>(d) * factor;
}

} // namespace

// The caller must store the returned pointer in place of old, because old is released when the
// sizes differ. A new bitmap comes with the reference that new gives it, and the caller owns it.
CBitmap* makeBitmap(CFrame* frame, const PixelImage& image, CBitmap* old) {
    if (old && old->getWidth() == image.width() && old->getHeight() == image.height()) {
        old->setPixels(image.data(), image.width());
        return old;
    }
    if (old) old->forget();
    // Copied once, without clearing the new pixels first.
    const uint32_t* pixels = image.data();
    // The pixel count is computed in size_t, so width * height cannot overflow int before the
    // copy.
    return new CBitmap(frame, image.width(), image.height(),
                       std::vector<uint32_t>(pixels, pixels + static_cast<size_t>(image.width()) *
                                                                  static_cast<size_t>(image.height())));
}

// bounceValue runs first, so the listener is only ever told an in-range value.
void JControl::commitValue() {
    bounceValue();
    notifyListener();
    if (isDirty()) invalid();
}

// ---------------------------------------------------------------------------------------------
// JAnimKnob

JAnimKnob::JAnimKnob(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* strip)
    : JControl(size, listener, tag), strip_(strip) {
    // The knob takes its own reference to the shared strip; the destructor gives it back.
    if (strip_) strip_->remember();
}

JAnimKnob::~JAnimKnob() {
    if (strip_) strip_->forget();
}

int JAnimKnob::frameIndex() const {
    // Scales the value onto frames 0..62 and clamps out-of-range results: 0.5 gives 31 and 1.0
    // gives 62.
    return std::clamp(saturateToInt(value_ * (kFrames - 1)), 0, kFrames - 1);
}

// Each frame is a square whose side is the strip's width, stacked downwards. For example, a strip
// 40 wide and 1200 tall holds 30 frames, so a value of 1.0 (frame 62) is cut to frame 29, taken
// from y = 1160. The destination is shifted one pixel up and to the left of the control's
// rectangle.
void JAnimKnob::draw(CDrawContext* context) {
    if (strip_ && strip_->getWidth() > 0) {
        const CCoord d = strip_->getWidth();
        // A strip shorter than 63 frames shows its last frame for the values beyond it.
        const int available = static_cast<int>(strip_->getHeight() / d);
        if (available > 0) {
            const int frame = std::min(frameIndex(), available - 1);
            const CRect dest(size_.left - 1, size_.top - 1, size_.left - 1 + d, size_.top - 1 + d);
            strip_->draw(context, dest, CPoint(0, frame * d));
        }
    }
    setDirty(false);
}

CMouseEventResult JAnimKnob::onMouseDown(CPoint& where, int32_t buttons) {
    if (!leftOrRight(buttons)) return kMouseEventNotHandled;
    downPoint_ = where;
    dragStart_ = value_;
    if (isReset(buttons)) value_ = getDefaultValue();
    commitValue();
    return kMouseEventHandled;
}

// -FLT_MAX marks "no drag in progress"; onMouseMoved refuses to act while it is set.
CMouseEventResult JAnimKnob::onMouseUp(CPoint&, int32_t) {
    dragStart_ = -FLT_MAX;
    return kMouseEventHandled;
}

CMouseEventResult JAnimKnob::onMouseMoved(CPoint& where, int32_t buttons) {
    if (!leftOrRight(buttons) || dragStart_ == -FLT_MAX) return kMouseEventNotHandled;
    // The larger side of the strip sets the drag scale. A 40×2520 strip clamps to 800, so 100
    // pixels up with factor 8 gives 100 / 800 * 8 = 1.0, the whole range. Without a strip the size
    // clamps to 100, so 12.5 pixels cover the range.
    const int size = strip_ ? std::max(strip_->getWidth(), strip_->getHeight()) : 0;
    float delta = dragDelta(downPoint_, where, size, 8.0f);
    if (buttons & kRButton) delta *= kFineStep;
    value_ = dragStart_ + delta;
    commitValue();
    return kMouseEventHandled;
}

// ---------------------------------------------------------------------------------------------
// MegaSlider

MegaSlider::MegaSlider(const CRect& size, CControlListener* listener, int32_t tag, int a, int b, float zero)
    : JControl(size, listener, tag), dragSize_(std::max(a, b)), zero_(zero) {}

MegaSlider::~MegaSlider() {
    if (faceBitmap_) faceBitmap_->forget();
}

CMouseEventResult MegaSlider::onMouseDown(CPoint& where, int32_t buttons) {
    if (!leftOrRight(buttons)) return kMouseEventNotHandled;
    downPoint_ = where;
    dragStart_ = value_;
    // A double-click alone also resets to the zero position, unlike the knob, which needs control
    // + left.
    if (isReset(buttons) || (buttons & kDoubleClick)) value_ = zero_;
    commitValue();
    return kMouseEventHandled;
}

CMouseEventResult MegaSlider::onMouseUp(CPoint&, int32_t) {
    dragStart_ = -FLT_MAX;
    return kMouseEventHandled;
}

CMouseEventResult MegaSlider::onMouseMoved(CPoint& where, int32_t buttons) {
    if (!leftOrRight(buttons) || dragStart_ == -FLT_MAX) return kMouseEventNotHandled;
    // dragSize_ is the larger of the constructor's a and b. With factor 1, a slider whose
    // dragSize_ is 150 covers the full range in 150 pixels, or in 1050 pixels with the right
    // button.
    float delta = dragDelta(downPoint_, where, dragSize_, 1.0f);
    if (buttons & kRButton) delta *= kFineStep;
    value_ = dragStart_ + delta;
    commitValue();
    return kMouseEventHandled;
}

// Samples two background points: one halfway from the centre to the top-right corner and one
// halfway to the bottom-left corner. They are blended by the upper point's alpha, so alpha 255
// gives the upper colour and alpha 0 the lower. Example with a = 128, u = 200, l = 100: (100 * 128
// + 25500) / 255 = 150. draw uses the result to choose a grey or black bar.
void MegaSlider::prepareFromBackground(PixelImage* background) {
    const CRect r(size_.left - 1, size_.top - 1, size_.right, size_.bottom);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const uint32_t upper = background ? background->at((cx + r.right) / 2, (cy + r.top) / 2) : 0u;
    const uint32_t lower = background ? background->at((cx + r.left) / 2, (cy + r.bottom) / 2) : 0u;
    const int a = alphaOf(upper);
    auto mix = [a](int u, int l) { return ((u - l) * a + l * 255) / 255; };
    sampled_ = makeArgb(255, mix(redOf(upper), redOf(lower)), mix(greenOf(upper), greenOf(lower)),
                        mix(blueOf(upper), blueOf(lower)));
    // For a round slider, paints a shadow capsule and two nested discs into the background, then
    // keeps a copy of that square in face_. draw repaints only the inner disc and the pointer on
    // that copy.
    if (square() && background) {
        const double w = size_.width(), h = size_.height();
        const double x = size_.left + w / 2.0, y = size_.top + h / 2.0;
        const double r0 = h / 2.0 - 2.0;
        shadeCapsule(*background, x, y + 0.1 * w, r0, r0 + 1.0, x, y + 0.2 * w, r0 - 3.0, r0 + 2.0);
        fillDisc(*background, x, y, h / 2.0 - 3.0, 0xFF000000u);
        fillDisc(*background, x, y, h / 2.0 - 4.0, 0xFF2C2C2Cu);
        face_ = PixelImage(size_.width(), size_.height());
        face_.copyFrom(*background, size_.left, size_.top, size_.width(), size_.height(), 0, 0);
    }
}

void MegaSlider::draw(CDrawContext* context) {
    const CCoord L = size_.left, T = size_.top, R = size_.right, B = size_.bottom;
    if (square() && !face_.empty()) {
        // Rebuilds the face only when the value differs from the last one rendered, or when there
        // is no bitmap yet.
        if (value_ != lastRendered_ || !faceBitmap_) {
            lastRendered_ = value_;
            const double w = face_.width(), h = face_.height();
            const double cx = w / 2.0, cy = h / 2.0;
            fillDisc(face_, cx, cy, h / 2.0 - 5.0, 0xFF2C2C2Cu);
            // The angle runs from -0.125 turn at value 0 to -0.875 turn at value 1, a 270-degree
            // sweep. With x = sin and y = cos in screen coordinates (y grows downwards), value 0
            // points to the lower left, 0.5 points straight up and 1 points to the lower right.
            const double angle = 2.0 * M_PI * (-0.125 - 0.75 * value_);
            const double sx = std::sin(angle), sy = std::cos(angle);
            const double rx = w / 2.0 - 4.0, ry = h / 2.0 - 4.0;
            strokeCapsule(face_, cx - 0.2 * rx * sx, cy - 0.2 * ry * sy, 0.08 * w, cx + 0.8 * rx * sx,
                          cy + 0.8 * ry * sy, 0.08 * w, 0xFFC8C8C8u);
            // The pointer's inner stroke is lighter when its tip is higher. For h = 40 (ry = 16),
            // a tip at the top gives 254 - 4 * 88 / 40 ≈ 245; a tip at the very bottom would give
            // about 175.
            const int grey = std::clamp(saturateToInt(254.0 - (h / 2.0 + ry * sy) * 88.0 / h), 0, 255);
            strokeCapsule(face_, cx - 0.2 * rx * sx, cy - 0.2 * ry * sy, 0.04 * w, cx + 0.8 * rx * sx,
                          cy + 0.8 * ry * sy, 0.1, makeArgb(255, grey, grey, grey));
            faceBitmap_ = makeBitmap(getFrame(), face_, faceBitmap_);
        }
        faceBitmap_->draw(context, size_);
        setDirty(false);
        return;
    }
    // The bar is grey on a dark sampled background, where the sum of the three channels is below
    // 256, and black otherwise.
    const bool darkBackground = redOf(sampled_) + greenOf(sampled_) + blueOf(sampled_) < 256;
    context->setFillColor(darkBackground ? kGreyCColor : kBlackCColor);
    const float v = value_;
    // The bar is horizontal when the control is wider than it is tall; otherwise it is vertical.
    if ((B - 1) - T < (R - 1) - L) {
        const CCoord span = (R - 1) - (L + 1);
        auto xOf = [&](float p) { return std::clamp<CCoord>(L + 1 + saturateToInt(span * p), L + 1, R - 2); };
        // Without a zero position the bar is a two-pixel marker at the value. With one, the bar
        // spans from the zero position to the value. Example with L = 0 and R = 101 (span 100): v
        // = 0.8 maps to x = 81 and zero 0.5 to x = 51, so the fill covers 50..82.
        if (zero_ <= kTiny) {
            const CCoord x = xOf(v);
            context->fillRect(CRect(x - 1, T, x + 1, B - 1));
        } else {
            const CCoord a = xOf(v), b = xOf(zero_);
            context->fillRect(
                CRect(std::min(a, b) - 1, T, std::min<CCoord>(std::max(a, b), R - 2) + 1, B - 1));
        }
    } else {
        const CCoord span = (B - 1) - (T + 1);
        // Tall vertical sliders (inner span over 128 pixels) draw a 12-pixel white handle with a
        // 2-pixel black centre line instead of a bar. The handle's y runs from B - 7 at value 0 to
        // T + 6 at value 1; for T = 0 and B = 200 that is 193 down to 6.
        if (span > 128) {
            const CCoord y = saturateToInt((T + 6 - (B - 7)) * v + (B - 7));
            context->setFillColor(kWhiteCColor);
            context->fillRect(CRect(L, y - 6, R - 1, y + 6));
            context->setFillColor(kBlackCColor);
            context->fillRect(CRect(L, y - 1, R - 1, y + 1));
        } else {
            // Inverted so that value 0 sits at the bottom row and 1 at the top, clamped to stay
            // inside the border.
            auto yOf = [&](float p) {
                return std::clamp<CCoord>((B - 1) - saturateToInt(span * p), T + 1, B - 2);
            };
            if (zero_ <= kTiny) {
                const CCoord y = yOf(v);
                context->fillRect(CRect(L, y - 1, R - 1, y + 1));
            } else {
                const CCoord a = yOf(v), b = yOf(zero_);
                context->fillRect(CRect(L, std::min(a, b) - 1, R - 1, std::max(a, b) + 1));
            }
        }
    }
    setDirty(false);
}

// ---------------------------------------------------------------------------------------------
// MegaToggle

MegaToggle::MegaToggle(const CRect& size, CControlListener* listener, int32_t tag)
    : JControl(size, listener, tag) {}

MegaToggle::~MegaToggle() {
    if (on_) on_->forget();
}

void MegaToggle::draw(CDrawContext* context) {
    // The off state draws nothing, leaving the tinted background that prepareFromBackground
    // painted to show through.
    if (value_ > 0.5f && on_) on_->draw(context, size_);
    setDirty(false);
}

CMouseEventResult MegaToggle::onMouseDown(CPoint&, int32_t) {
    if (!getMouseEnabled()) return kMouseEventNotHandled;
    // Any button flips the value across the 0.5 threshold.
    value_ = value_ <= 0.5f ? 1.0f : 0.0f;
    commitValue();
    return kMouseEventHandled;
}

// Builds the lit picture from the background square. Pixels in the 5-pixel border are shaded by
// their normalized squared distance d from the centre: corners (d = 1) give k < 0 and keep their
// colour. Midway along a side of a 41×41 control, d = 0.5, so k ≈ 38 and the pixel turns towards
// green. Interior pixels are lit, and the background itself is tinted under them for the off
// state.
void MegaToggle::prepareFromBackground(PixelImage* background) {
    const int w = size_.width(), h = size_.height();
    PixelImage on(w, h);
    if (background) on.copyFrom(*background, size_.left, size_.top, w, h, 0, 0);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double norm = cy * cy + cx * cx;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t& p = on.row(y)[x];
            // Signed arithmetic throughout: channel products never wrap.
            int r = redOf(p), g = greenOf(p), b = blueOf(p);
            const bool ring = x < 5 || y < 5 || x >= w - 5 || y >= h - 5;
            if (ring) {
                const double d = norm > 0.0 ? ((y - cy) * (y - cy) + (x - cx) * (x - cx)) / norm : 0.0;
                const int k = saturateToInt(128.0 * (0.8 - d));
                if (k > 0)
                    p = makeArgb(255, r * (255 - k) / 255, (g * 255 + (222 - g) * k) / 255,
                                 b * (255 - k) / 255);
                else
                    p = makeArgb(255, r, g, b);
                continue;
            }
            // Inside the ring: the glow, and the background's blue "off" tint (only where it exists).
            r = r * 191 / 255;
            g = (g * 191 + 14208) / 255;
            b = b * 191 / 255;
            p = makeArgb(255, r * 55 / 255, (g * 55 + 51000) / 255, b * 55 / 255);
            const int bx = size_.left + x, by = size_.top + y;
            // Writes back into the caller's background, so this must run before that picture
            // becomes the container's bitmap. A black background pixel becomes blue 127: (32 * 127
            // + 28416) / 255.
            if (background && background->contains(bx, by)) {
                const uint32_t q = background->at(bx, by);
                int qr = redOf(q) * 191 / 255, qg = greenOf(q) * 191 / 255,
                    qb = (blueOf(q) * 191 + 8192) / 255;
                background->set(bx, by,
                                makeArgb(255, qr * 127 / 255, qg * 127 / 255, (qb * 127 + 28416) / 255));
            }
        }
    on_ = makeBitmap(getFrame(), on, on_);
}

// ---------------------------------------------------------------------------------------------
// MegaKick

MegaKick::MegaKick(const CRect& size, CControlListener* listener, int32_t tag, bool toggleKind)
    : JControl(size, listener, tag), toggleKind_(toggleKind) {}

MegaKick::~MegaKick() = default;

void MegaKick::draw(CDrawContext* context) {
    // The plain kind draws nothing and relies on the background; the toggle kind fills its
    // rectangle, grown one pixel up and left, green when on and blue when off.
    if (toggleKind_) {
        context->setFillColor(value_ > 0.5f ? kGreenCColor : kBlueCColor);
        context->fillRect(CRect(size_.left - 1, size_.top - 1, size_.right, size_.bottom));
    }
    setDirty(false);
}

CMouseEventResult MegaKick::onMouseDown(CPoint&, int32_t) {
    if (!getMouseEnabled()) return kMouseEventNotHandled;
    // Any button press sets 1; the value is never cleared here.
    value_ = 1.0f;
    commitValue();
    return kMouseEventHandled;
}

// ---------------------------------------------------------------------------------------------
// MegaTab

MegaTab::MegaTab(CFrame* frame, const CRect& size, const SkinNode& node, CControlListener* listener,
                 int32_t tag, const psdlite::PsdDocument& skin, const Parameter& parameter)
    : JControl(size, listener, tag) {
    // Looks up the layers "<id>lo" to "<id>hi", taking the parameter's range rounded half up.
    // Centre 2 and half range 2 give the layers for 0..4. Missing layers are skipped, and the loop
    // stops after 1024 numbers. Tab i is the i-th layer found, and the value selects by that
    // position.
    const int lo = roundHalfUp(parameter.centre - parameter.halfRange);
    const int hi = roundHalfUp(parameter.centre + parameter.halfRange);
    CRect all;
    for (int i = lo; i <= hi && i - lo < 1024; ++i) {
        const psdlite::PsdLayer* layer = skin.findLayer(std::string(parameter.id()) + std::to_string(i));
        if (!layer) continue;
        const CCoord left = size.left + (layer->left - node.bounds.left);
        const CCoord top = size.top + (layer->top - node.bounds.top);
        // A tab's rectangle is the upper half of its layer image, placed relative to the skin
        // node's origin; the lower half is the selected look.
        const CRect rect(left, top, left + layer->image.width(), top + layer->image.height() / 2);
        tabs_.push_back({makeBitmap(frame, layer->image, nullptr), rect});
        all.unite(rect);
    }
    if (!tabs_.empty()) {
        // The control's view and mouse area become the union of its tabs, replacing the rectangle
        // it was built with.
        setViewSize(all, false);
        setMouseableArea(all);
    }
    setMax(static_cast<float>(tabs_.size()) - 1.0f);
}

MegaTab::~MegaTab() {
    for (Tab& tab : tabs_) tab.bitmap->forget();
}

void MegaTab::draw(CDrawContext* context) {
    const int selected = truncHalfUp(value_);
    for (size_t i = 0; i < tabs_.size(); ++i) {
        const Tab& tab = tabs_[i];
        // The selected tab draws from the lower half of its bitmap by offsetting the source by one
        // tab height.
        const CCoord offset = static_cast<int>(i) == selected ? tab.rect.height() : 0;
        tab.bitmap->draw(context, tab.rect, CPoint(0, offset));
    }
    setDirty(false);
}

CMouseEventResult MegaTab::onMouseDown(CPoint& where, int32_t buttons) {
    if (!leftOrRight(buttons) || !getMouseEnabled()) return kMouseEventNotHandled;
    for (size_t i = 0; i < tabs_.size(); ++i) {
        const CRect& r = tabs_[i].rect;
        // Edges included on every side.
        if (where.x >= r.left && where.x <= r.right && where.y >= r.top && where.y <= r.bottom) {
            value_ = static_cast<float>(i);
            commitValue();
            return kMouseEventHandled;
        }
    }
    return kMouseEventNotHandled;
}

// ---------------------------------------------------------------------------------------------
// PermutationControl

PermutationControl::PermutationControl(const CRect& size, CControlListener* listener, int32_t tag,
                                       const GlyphSet* glyphs)
    : JControl(size, listener, tag), glyphs_(glyphs) {}

PermutationControl::~PermutationControl() {
    if (cached_) cached_->forget();
}

// Valid indices are 0..n! - 1, so 4 items give 0..23. With no items, or more than 12, the index is
// always 0; 12! still fits in an int.
int PermutationControl::indexOfValue() const {
    const int n = static_cast<int>(names_.size());
    const int limit = n > 0 && n <= 12 ? factorial(static_cast<unsigned>(n)) - 1 : 0;
    return std::clamp(truncHalfUp(value_), 0, limit);
}

std::vector<int> PermutationControl::order() const {
    // Returns an empty order for no items or more than 12, and draw then writes no names.
    const int n = static_cast<int>(names_.size());
    if (n <= 0 || n > 12) return {};
    std::vector<uint8_t> perm(static_cast<size_t>(n));
    permutationFromIndex(perm.data(), static_cast<unsigned>(n), indexOfValue());
    return std::vector<int>(perm.begin(), perm.end());
}

// Slots are 44 pixels wide from the left edge. Any x left of the control falls in slot 0; x beyond
// the last slot gives -1.
int PermutationControl::slotAt(CCoord x) const {
    const int n = static_cast<int>(names_.size());
    for (int s = 0; s < n; ++s)
        if (x < size_.left + kSlotWidth * (s + 1)) return s;
    return -1;
}

void PermutationControl::draw(CDrawContext* context) {
    const int idx = indexOfValue();
    // The cached picture is rebuilt only when the selected permutation or the dragged slot
    // changes. Its width is 44 * n, regardless of the control's own width.
    if (!cached_ || idx != lastDrawnIndex_ || dragged_ != draggedLastDrawn_) {
        const int n = static_cast<int>(names_.size());
        PixelImage image(kSlotWidth * n, size_.height());
        const std::vector<int> items = order();
        const int third = size_.height() / 3;
        for (int s = 0; s < n; ++s) {
            const bool dragged = s == dragged_;
            image.fill(kSlotWidth * s, 0, kSlotWidth * s + kSlotFill, third, kSlotColours[dragged ? 2 : 0]);
            image.fill(kSlotWidth * s, third, kSlotWidth * s + kSlotFill, size_.height(),
                       kSlotColours[dragged ? 3 : 1]);
            if (glyphs_ && static_cast<size_t>(s) < items.size())
                image.drawText(kSlotWidth * s + kTextX, kTextY,
                               names_[static_cast<size_t>(items[static_cast<size_t>(s)])].c_str(), *glyphs_,
                               false);
        }
        cached_ = makeBitmap(getFrame(), image, cached_);
        lastDrawnIndex_ = idx;
        draggedLastDrawn_ = dragged_;
    }
    cached_->draw(context, size_);
    setDirty(false);
}

CMouseEventResult PermutationControl::onMouseDown(CPoint& where, int32_t buttons) {
    if (!leftOrRight(buttons)) return kMouseEventNotHandled;
    // A press only picks the slot (-1 outside); the value stays the same until the mouse moves.
    dragged_ = slotAt(where.x);
    lastX_ = where.x;
    notifyListener();
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult PermutationControl::onMouseMoved(CPoint& where, int32_t buttons) {
    if (!leftOrRight(buttons) || dragged_ < 0) return kMouseEventNotHandled;
    const int s = slotAt(where.x);
    const int old = dragged_;
    // Moves the drag only when the pointer has entered another slot while moving towards it.
    // Jitter back inside the new slot therefore cannot bounce the item back.
    if (s >= 0 && ((s < dragged_ && where.x < lastX_) || (s > dragged_ && where.x > lastX_))) dragged_ = s;
    lastX_ = where.x;
    if (dragged_ != old) {
        // Exchanges the items in the old and new slots and stores the new order's index. From
        // order [0, 1, 2], dragging slot 0 into slot 1 gives [1, 0, 2]. A fast move that skips
        // slots exchanges the two end slots directly.
        std::vector<int> items = order();
        if (static_cast<size_t>(std::max(old, dragged_)) < items.size()) {
            std::swap(items[static_cast<size_t>(old)], items[static_cast<size_t>(dragged_)]);
            std::vector<uint8_t> perm(items.begin(), items.end());
            value_ =
                static_cast<float>(indexFromPermutation(perm.data(), static_cast<unsigned>(perm.size())));
        }
        bounceValue();
        notifyListener();
        if (isDirty()) invalid();
        // Repaints even when the value is clean, because the highlighted slot has moved.
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult PermutationControl::onMouseUp(CPoint&, int32_t) {
    // Clears the drag so that the next draw drops the highlight and moves are ignored.
    dragged_ = -1;
    notifyListener();
    invalid();
    return kMouseEventHandled;
}

// ---------------------------------------------------------------------------------------------
// SpecialOptionMenu

SpecialOptionMenu::SpecialOptionMenu(const CRect& size, CControlListener* listener, int32_t tag)
    : COptionMenu(size, listener, tag, nullptr, nullptr, kCheckStyle) {}

SpecialOptionMenu::~SpecialOptionMenu() = default;

void SpecialOptionMenu::draw(CDrawContext* context) {
    // The override text takes priority over the selected entry; with neither, the text is not
    // drawn.
    if (!override_.empty()) {
        setFontColor(kChangedColour);
        drawText(context, override_.c_str());
    } else if (const char* title = getCurrentTitle()) {
        setFontColor(kEntryColour);
        drawText(context, title);
    }
    setDirty(false);
}
