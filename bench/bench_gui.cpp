// GUI kit benchmarks on a headless frame the size of the editor panel (1021 x 715): a background
// picture, a few pages, and 400 small controls drawn from a knob filmstrip with alpha, plus text
// views. Measures a full repaint, a repaint of one control, and an idle call with nothing dirty;
// with a display set (xvfb-run), also a full repaint put on a real window.
#include <benchmark/benchmark.h>

#include "gui/gui.h"

#if defined(__linux__)
#include <X11/Xlib.h>
#include <cstdlib>
#endif

namespace {

// A filmstrip knob: one 24 x 24 frame of the strip chosen by the value.
class StripKnob : public CControl {
public:
    StripKnob(const CRect& size, CBitmap* strip) : CControl(size, nullptr, 0, strip) {}
    void draw(CDrawContext* context) override {
        const int frameIndex = static_cast<int>(value_ * 62.0f);
        background_->draw(context, size_, CPoint(0, frameIndex * 24));
        setDirty(false);
    }
};

struct Panel {
    Panel() {
        frame = new CFrame(CRect(0, 0, 1021, 715), nullptr, nullptr);
        auto* bg = new CBitmap(frame, 1021, 715);
        for (int i = 0; i < 1021 * 715; ++i)
            bg->getPixels()[i] = 0xff000000u | uint32_t(i * 2654435761u >> 8);
        auto* root = new CViewContainer(CRect(0, 0, 1021, 715), frame, bg);
        bg->forget();
        auto* strip = new CBitmap(frame, 24, 24 * 63);
        for (int i = 0; i < 24 * 24 * 63; ++i)
            strip->getPixels()[i] = (i % 7 == 0 ? 0x00000000u : 0xc0808080u) + i;
        for (int i = 0; i < 400; ++i) {
            const CCoord x = 10 + (i % 25) * 40, y = 10 + (i / 25) * 40;
            auto* knob = new StripKnob(CRect(x, y, x + 24, y + 24), strip);
            knob->setValue(float(i % 63) / 62.0f);
            root->addView(knob);
            if (i == 200) knob200 = knob;
        }
        strip->forget();
        for (int i = 0; i < 20; ++i) {
            root->addView(new CLabel(
                CRect(10 + (i % 5) * 200, 660 + (i / 5) * 12, 200 + (i % 5) * 200, 672 + (i / 5) * 12),
                "Filter Cutoff"));
        }
        frame->addView(root);
        frame->redraw();
    }
    ~Panel() { frame->forget(); }
    CFrame* frame;
    CControl* knob200 = nullptr;
};

void BM_GuiFullRedraw(benchmark::State& state) {
    Panel panel;
    for (auto _ : state) {
        panel.frame->setDirty(true);
        panel.frame->redraw();
        benchmark::DoNotOptimize(panel.frame->getBuffer()[1000]);
    }
}
BENCHMARK(BM_GuiFullRedraw)->Unit(benchmark::kMillisecond);

void BM_GuiOneControlRedraw(benchmark::State& state) {
    Panel panel;
    float v = 0.0f;
    for (auto _ : state) {
        v = v > 0.9f ? 0.0f : v + 0.05f;
        panel.knob200->setValue(v);
        panel.frame->idle();
    }
}
BENCHMARK(BM_GuiOneControlRedraw)->Unit(benchmark::kMicrosecond);

void BM_GuiIdleNothingDirty(benchmark::State& state) {
    Panel panel;
    for (auto _ : state) panel.frame->idle();
}
BENCHMARK(BM_GuiIdleNothingDirty)->Unit(benchmark::kMicrosecond);

#if defined(__linux__)
void BM_GuiFullRedrawOnWindow(benchmark::State& state) {
    const char* name = std::getenv("DISPLAY");
    Display* display = name && *name ? XOpenDisplay(nullptr) : nullptr;
    if (!display) {
        state.SkipWithError("no DISPLAY");
        for (auto _ : state) {}
        return;
    }
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1021, 715, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    {
        Panel panel;
        // The same panel, moved into a frame with a window.
        auto* frame = new CFrame(CRect(0, 0, 1021, 715), reinterpret_cast<void*>(parent), nullptr);
        auto* root = panel.frame->getView(0);
        panel.frame->removeView(root, false);
        frame->addView(root);
        frame->idle();
        for (auto _ : state) {
            frame->setDirty(true);
            frame->idle();
        }
        frame->forget();
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
BENCHMARK(BM_GuiFullRedrawOnWindow)->Unit(benchmark::kMillisecond);
#endif

} // namespace
