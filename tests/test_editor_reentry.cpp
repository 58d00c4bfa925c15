// A host that rebuilds its plug-in window from inside a call the editor makes to it while it handles
// a click: a click on a tab bar automates its parameter (audioMasterAutomate), a click on the
// next-program button loads a program and asks the host to update its display
// (audioMasterUpdateDisplay), and the host answers the first such call after the window opened by
// closing the editor (effEditClose), or by closing it and opening it again in its window. The
// clicks travel to the editor's window as the system's input events and are handled in the
// editor's idle, as a user's are. The process lives, the window is closed (or open again and
// working) once the click's handling is through, and nothing of the old window is left.
//
// Linux: an X window on Xvfb in CI (skipped without DISPLAY); Windows: a host window under wine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "editor/controls.h"
#include "gui/frame.h"
#include "test_preset_tree.h"

#if defined(_WIN32)
#include <windows.h>

#include "test_win32_host.h"
#else
#include <X11/Xlib.h>

#include "test_x11_host_window.h"
#endif

namespace {

#if defined(_WIN32)
// The host's top-level window, with the system's own click and child-window calls.
struct HostWindow {
    bool open() {
        window = wintest::createHostWindow(L"BrumeReentryTestHost", DefWindowProcW, L"Reentry test host");
        return window != nullptr;
    }
    void close() {
        if (window) DestroyWindow(window);
        window = nullptr;
        wintest::drain();
    }
    void* parent() const { return window; }
    // A left click at a point of one of the plug-in's windows, posted as the system posts one.
    static void click(uintptr_t target, CPoint p) {
        const auto w = reinterpret_cast<HWND>(target);
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    unsigned children() const {
        unsigned n = 0;
        for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
        return n;
    }
    // The host's loop: its messages and the editor's idle, until done() holds (or 10 s).
    static bool pump(AEffect* effect, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            wintest::drain();
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    HWND window = nullptr;
};
#define REENTRY_SUITE EditorWin32Reentry
#else
struct HostWindow {
    bool open() {
        const char* name = std::getenv("DISPLAY");
        return name && *name && x.open(1021, 715);
    }
    void close() { x.close(); }
    void* parent() const { return reinterpret_cast<void*>(x.parent); }
    // A left click at a point of one of the plug-in's windows, sent to it as X events.
    void click(uintptr_t target, CPoint p) const {
        const auto w = static_cast<Window>(target);
        XEvent e{};
        e.xbutton.type = ButtonPress;
        e.xbutton.display = x.display;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(x.display);
        e.xbutton.x = p.x;
        e.xbutton.y = p.y;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        XSendEvent(x.display, w, False, ButtonPressMask, &e);
        e.xbutton.type = ButtonRelease;
        e.xbutton.state = Button1Mask;
        XSendEvent(x.display, w, False, ButtonReleaseMask, &e);
        XFlush(x.display);
    }
    unsigned children() const {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        XQueryTree(x.display, x.parent, &root, &parent, &list, &count);
        if (list) XFree(list);
        return count;
    }
    bool pump(AEffect* effect, const std::function<bool()>& done) const { return x.pump(effect, done); }
    X11HostWindow x;
};
#define REENTRY_SUITE EditorX11Reentry
#endif

// What the host does at the first call of one opcode once armed.
struct Reaction {
    int32_t opcode = -1;
    bool reopen = false;
    bool armed = false;
    int fired = 0;
    void* parent = nullptr;
    int calls = 0; // calls of the opcode, the reacting one included
};
Reaction reaction;

intptr_t BRUME_VSTCALL host(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode != reaction.opcode || !effect) return 0;
    ++reaction.calls;
    if (reaction.armed) {
        reaction.armed = false;
        ++reaction.fired;
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
        if (reaction.reopen) effect->dispatcher(effect, effEditOpen, 0, 0, reaction.parent, 0.0f);
    }
    return 0;
}

struct REENTRY_SUITE : ::testing::Test {
    void SetUp() override {
        if (!window.open()) GTEST_SKIP() << "no window system (Linux: run under xvfb-run)";
        reaction = Reaction{};
        reaction.parent = window.parent();
        tree = std::make_unique<PresetTree>(host);
        for (int i = 0; i < 2; ++i) tree->writePreset("Kelvane R/c1/p" + std::to_string(i) + ".brz", i);
        effect = tree->plugin->getAeffect();
    }
    void TearDown() override {
        if (effect) effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
        tree.reset();
        window.close();
    }
    bool open() { return effect->dispatcher(effect, effEditOpen, 0, 0, window.parent(), 0.0f) == 1; }
    CFrame* frame() const { return tree->editor->getFrame(); }
    void click(CPoint p) { window.click(frame()->getNativeWindow(), p); }
    // Idles a few rounds more, as a host goes on doing, once done() holds.
    bool pumpThen(const std::function<bool()>& done) {
        const bool ok = window.pump(effect, done);
        int rounds = 0;
        window.pump(effect, [&] { return ++rounds == 10; });
        return ok;
    }
    // The point to click for each call the host reacts to: an unselected tab of the envelope tab
    // bar (automation), or the next-program button (a load, then the display update).
    CPoint target(int32_t opcode) const {
        GuiEditor* editor = tree->editor;
        if (opcode == audioMasterUpdateDisplay) {
            const CRect r = editor->nextButton()->getFrameRect();
            return CPoint(r.left + r.width() / 2, r.top + r.height() / 2);
        }
        auto* tabs = dynamic_cast<MegaTab*>(editor->control(tree->indexOf("EGTAB")));
        if (!tabs || tabs->tabs().size() < 2) return CPoint(-1, -1);
        const CRect r = tabs->tabs()[tabs->getValue() < 0.5f ? 1 : 0].rect;
        return tabs->localToFrame(CPoint(r.left + r.width() / 2, r.top + r.height() / 2));
    }

    HostWindow window;
    std::unique_ptr<PresetTree> tree;
    AEffect* effect = nullptr;
};

} // namespace

TEST_F(REENTRY_SUITE, HostClosesOrReopensTheEditorFromInsideItsCallbacks) {
    const struct {
        int32_t opcode;
        bool reopen;
    } cases[] = {{audioMasterAutomate, false},
                 {audioMasterAutomate, true},
                 {audioMasterUpdateDisplay, false},
                 {audioMasterUpdateDisplay, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.opcode == audioMasterAutomate ? "automate" : "update display") +
                     (c.reopen ? ", close and open" : ", close"));
        ASSERT_TRUE(open());
        ASSERT_TRUE(frame() && frame()->hasWindow());
        const CPoint p = target(c.opcode);
        ASSERT_GE(p.x, 0);
        reaction.opcode = c.opcode;
        reaction.reopen = c.reopen;
        reaction.fired = 0;
        reaction.calls = 0;
        reaction.armed = true;
        click(p);
        ASSERT_TRUE(pumpThen([&] { return reaction.fired == 1; }));

        if (!c.reopen) {
            EXPECT_EQ(frame(), nullptr);
            EXPECT_FALSE(tree->editor->isOpen());
            EXPECT_EQ(window.children(), 0u);
            EXPECT_EQ(CView::liveCount(), 0);
            continue;
        }
        // Open again in the host's window, in place of the old one, and working: the same click is
        // handled by the new window.
        ASSERT_NE(frame(), nullptr);
        EXPECT_TRUE(frame()->hasWindow());
        EXPECT_TRUE(tree->editor->isOpen());
        EXPECT_EQ(window.children(), 1u);
        const int before = reaction.calls;
        click(target(c.opcode));
        EXPECT_TRUE(pumpThen([&] { return reaction.calls > before; }));
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(window.children(), 0u);
        EXPECT_EQ(CView::liveCount(), 0);
    }
}
