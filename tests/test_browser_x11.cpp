// The preset browser in a real X window (Xvfb in CI), clicked with the X test extension: a program
// picked in the program menu's pop-up loads (its parameters change as the host reads them through
// the dispatcher), and the next button steps to the following program. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#if defined(BRUME_HAVE_XTEST)
#include <X11/extensions/XTest.h>
#endif

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "editor/controls.h"
#include "gui/frame.h"
#include "test_preset_tree.h"
#include "test_x11_host_window.h"

namespace {

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct BrowserX11 : ::testing::Test {
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) GTEST_SKIP() << "no DISPLAY: run under xvfb-run";
        if (!window.open(1021, 715)) GTEST_SKIP() << "cannot open the display";
        display = window.display;
        parent = window.parent;
        tree = std::make_unique<PresetTree>(host);
        for (int i = 0; i < 3; ++i) tree->writePreset("Kelvane X/c1/p" + std::to_string(i) + ".brz", i);
        tree->writePreset("Kelvane X/c2/p3.brz", 3);
        effect = tree->plugin->getAeffect();
    }
    void TearDown() override {
        if (effect) dispatch(effEditClose);
        tree.reset();
        window.close();
    }
    intptr_t dispatch(int32_t opcode, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f);
    }
    bool pump(const std::function<bool()>& done) { return window.pump(effect, done); }
    CFrame* frame() { return tree->editor->getFrame(); }
#if defined(BRUME_HAVE_XTEST)
    // A left click at a point of the frame.
    void click(CPoint p) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, static_cast<Window>(frame()->getNativeWindow()),
                              DefaultRootWindow(display), p.x, p.y, &x, &y, &child);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }
    static CPoint centre(const CRect& r) {
        return CPoint(r.left + r.width() / 2, r.top + r.height() / 2);
    }
#endif
    bool probeIs(int number) {
        return std::abs(effect->getParameter(effect, tree->probe) - PresetTree::probeValue(number)) < 1e-5f;
    }

    X11HostWindow window;
    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<PresetTree> tree;
    AEffect* effect = nullptr;
};

} // namespace

TEST_F(BrowserX11, ProgramMenuPickLoadsAndNextSteps) {
#if !defined(BRUME_HAVE_XTEST)
    GTEST_SKIP() << "built without the X test extension";
#else
    ASSERT_EQ(dispatch(effEditOpen, reinterpret_cast<void*>(parent)), 1);
    ASSERT_TRUE(frame()->hasWindow());
    GuiEditor* editor = tree->editor;
    ASSERT_NE(editor->programMenu(), nullptr);
    ASSERT_NE(editor->nextButton(), nullptr);
    int rounds = 0;
    pump([&] { return ++rounds == 50; }); // settle: nothing is loaded by opening
    EXPECT_FALSE(probeIs(2));

    click(centre(editor->programMenu()->getFrameRect()));
    ASSERT_TRUE(pump([&] { return frame()->getPopupLevelCount() > 0; }));
    ASSERT_EQ(frame()->getPopupMenu(0), editor->programMenu());
    click(centre(frame()->getPopupEntryRect(0, 2)));
    ASSERT_TRUE(pump([&] { return probeIs(2); })) << effect->getParameter(effect, tree->probe);
    EXPECT_EQ(frame()->getPopupLevelCount(), 0);
    EXPECT_STREQ(editor->programMenu()->getCurrentTitle(), "p2");

    click(centre(editor->nextButton()->getFrameRect()));
    ASSERT_TRUE(pump([&] { return probeIs(3); })) << effect->getParameter(effect, tree->probe);
    EXPECT_STREQ(editor->categoryMenu()->getCurrentTitle(), "c2");
    char name[kVstMaxProgNameLen + 1] = {};
    dispatch(effGetProgramName, name);
    EXPECT_STREQ(name, "p3");
#endif
}
