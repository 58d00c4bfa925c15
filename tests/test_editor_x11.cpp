// The plug-in's editor in a real X window (Xvfb in CI), driven through the VST 2 dispatcher as a
// host drives it: the panel appears in the host's window, a knob dragged with the X test extension
// changes its parameter and the host sees the automation, and a hundred open/close rounds leave no
// X resources behind. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if defined(BRUME_HAVE_XTEST)
#include <X11/extensions/XTest.h>
#endif

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/gui_editor.h"
#include "engine/synth_engine.h"
#include "gui/bitmap.h"
#include "gui/control.h"
#include "gui/frame.h"
#include "gui/view.h"
#include "plugin/tolvar_brume.h"
#include "test_x11_host_window.h"

namespace {

// Drives the plug-in's editor through the VST 2 dispatcher inside a host window on a live X
// display, and checks it by what the display, the dispatcher and the host callback report. SetUp
// builds one plug-in per test with the callback below and empties gAutomated, so each test sees
// only its own automation. windowMatchesBuffer compares the native window with the frame's pixel
// buffer, and pump lets the host window handle events until a condition holds or it gives up.
// TearDown closes the effect with effClose before it closes the window.
std::vector<std::pair<int32_t, float>> gAutomated;

// Answers 2400 to audioMasterVersion and 0 to every other opcode; automation calls are kept in
// call order, so back() is the latest index and value.
intptr_t host(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    if (opcode == audioMasterAutomate) gAutomated.emplace_back(index, opt);
    if (opcode == audioMasterVersion) return 2400;
    return 0;
}

// The count includes ".", ".." and the descriptor opendir holds, but it is only ever compared with
// another count taken the same way, so these cancel; it is 0 when the directory cannot be opened.
int openFileCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++n;
        closedir(dir);
    }
    return n;
}

struct EditorX11 : ::testing::Test {
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) GTEST_SKIP() << "no DISPLAY: run under xvfb-run";
        // The width 1021 is the one the test later expects from effEditGetRect.
        if (!window.open(1021, 715)) GTEST_SKIP() << "cannot open the display";
        display = window.display;
        parent = window.parent;
        gAutomated.clear();
        plugin = static_cast<tolvar_brume*>(createEffectInstance(host));
        ASSERT_NE(plugin, nullptr);
        effect = plugin->getAeffect();
    }
    void TearDown() override {
        // effect stays null when SetUp skipped before creating the plug-in, so nothing is closed
        // then.
        if (effect) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); // deletes the plug-in
        window.close();
    }
    intptr_t dispatch(int32_t opcode, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f);
    }
    bool pump(const std::function<bool()>& done) { return window.pump(effect, done); }
    CFrame* frame() { return plugin->getGuiEditor()->getFrame(); }
    // Compares the low 24 bits of each pixel, ignoring the top byte, with the buffer at row-major
    // index y*width+x; it stops at the first mismatch and answers false when no image can be read.
    bool windowMatchesBuffer() {
        CFrame* f = frame();
        const Window w = static_cast<Window>(f->getNativeWindow());
        const int width = f->getBufferWidth(), height = f->getBufferHeight();
        XImage* image = XGetImage(display, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return false;
        bool same = true;
        for (int y = 0; y < height && same; ++y)
            for (int x = 0; x < width && same; ++x)
                same = (XGetPixel(image, x, y) & 0xffffff) ==
                       (f->getBuffer()[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                       static_cast<size_t>(x)] &
                        0xffffff);
        XDestroyImage(image);
        return same;
    }

    X11HostWindow window;
    Display* display = nullptr;
    Window parent = 0;
    tolvar_brume* plugin = nullptr;
    AEffect* effect = nullptr;
};

} // namespace

TEST_F(EditorX11, PanelShowsKnobDragAutomatesAndRoundsLeaveNothing) {
    ASSERT_TRUE(effect->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(effEditGetRect, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 1021);
    ASSERT_EQ(dispatch(effEditOpen, reinterpret_cast<void*>(parent)), 1);
    ASSERT_NE(frame(), nullptr);
    ASSERT_TRUE(frame()->hasWindow());
    EXPECT_TRUE(pump([&] { return windowMatchesBuffer(); }));

#if defined(BRUME_HAVE_XTEST)
    // Finds the knob's index by parameter id; if the id appeared twice, the last match would win.
    const ParameterRegistry& registry = *plugin->getEngine()->registry;
    int master = -1;
    for (int i = 0; i < registry.size(); ++i)
        if (std::string(registry.at(i)->id()) == "MasterV") master = i;
    ASSERT_GE(master, 0);
    // Starts the value at 0.5 so the downward drag has room to take it below 0.3.
    effect->setParameter(effect, master, 0.5f);
    CControl* knob = plugin->getGuiEditor()->control(master);
    ASSERT_NE(knob, nullptr);
    const CRect r = knob->getFrameRect();
    int x = 0, y = 0;
    Window child;
    // The knob's centre is in the frame window's coordinates, while XTest moves the pointer in
    // root coordinates; screen -1 means the current screen.
    XTranslateCoordinates(display, static_cast<Window>(frame()->getNativeWindow()),
                          DefaultRootWindow(display), r.left + r.width() / 2, r.top + r.height() / 2, &x, &y,
                          &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    // The press makes the knob's parameter current; it changes no value, so nothing is automated.
    ASSERT_TRUE(pump([&] { return plugin->getGuiEditor()->currentParameter() == master; }));
    EXPECT_TRUE(gAutomated.empty());
    // Downwards: the knob sits near the top of the screen, where the pointer stops.
    XTestFakeMotionEvent(display, -1, x, y + 25, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(pump([&] { return effect->getParameter(effect, master) < 0.3f; }))
        << effect->getParameter(effect, master);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    // By the release the drag has changed the value, so at least one automation call exists and
    // the last one carries the value the plug-in now holds.
    ASSERT_FALSE(gAutomated.empty());
    EXPECT_EQ(gAutomated.back().first, master);
    EXPECT_FLOAT_EQ(gAutomated.back().second, effect->getParameter(effect, master));
    EXPECT_TRUE(pump([&] { return windowMatchesBuffer(); }));
#endif
    dispatch(effEditClose);
    // Closing the editor must destroy every view it created.
    EXPECT_EQ(CView::liveCount(), 0);

    // Many rounds: the process's files (the X connection's included) do not grow.
    dispatch(effEditOpen, reinterpret_cast<void*>(parent));
    dispatch(effEditIdle);
    dispatch(effEditClose);
    const int files = openFileCount();
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(dispatch(effEditOpen, reinterpret_cast<void*>(parent)), 1);
        dispatch(effEditIdle);
        dispatch(effEditClose);
    }
    EXPECT_EQ(openFileCount(), files);
    EXPECT_EQ(CView::liveCount(), 0);
    EXPECT_EQ(CBitmap::liveCount(), 0);
    Window rootReturn, parentReturn, *children = nullptr;
    unsigned count = 0;
    // With no window left behind, the host window has no children; the list XQueryTree returns is
    // freed with XFree.
    XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count);
    if (children) XFree(children);
    EXPECT_EQ(count, 0u); // no child window left behind
}
