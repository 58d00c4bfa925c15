// The kit's X11 window under a real X server (Xvfb in CI): the frame opens as a child of a test
// host's window, presents its buffer, takes clicks, drags, keys and menu picks made with the X test
// extension, and opens and closes many times without X resources growing. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include "test_gui_helpers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if defined(BRUME_HAVE_XTEST)
#include <X11/extensions/XTest.h>
#endif
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using guitest::RecordingControl;
using guitest::RecordingListener;

namespace {

int openFileCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++n;
        closedir(dir);
    }
    return n;
}

// Shared-memory segments this process created that still exist.
int ownShmSegments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line); // header
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key, shmid, perms, size, cpid;
        if (fields >> key >> shmid >> perms >> size >> cpid && cpid == getpid()) ++n;
    }
    return n;
}

struct GuiX11 : ::testing::Test {
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) GTEST_SKIP() << "no DISPLAY: run under xvfb-run";
        // A virtual server resets when its last client leaves (as after the previous test) and
        // refuses connections for a moment meanwhile.
        for (int attempt = 0; attempt < 200 && !display; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!display) GTEST_SKIP() << "cannot open the display";
        root = DefaultRootWindow(display);
        parent = XCreateSimpleWindow(display, root, 0, 0, 320, 240, 0, 0, 0x202020);
        XSelectInput(display, parent, StructureNotifyMask);
        XMapWindow(display, parent);
        XEvent e;
        do XNextEvent(display, &e);
        while (e.type != MapNotify);
    }
    void TearDown() override {
        if (!display) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    // Runs the frame's idle (as the host's editor idle would) until done() or 3 seconds.
    bool pump(CFrame* frame, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            frame->idle();
            XSync(display, False);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    bool viewable(Window w) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable;
    }

    // True when the window shows exactly the frame buffer.
    bool windowMatchesBuffer(CFrame* frame) {
        const Window w = static_cast<Window>(frame->getNativeWindow());
        const int width = frame->getBufferWidth(), height = frame->getBufferHeight();
        XImage* image = XGetImage(display, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return false;
        bool same = true;
        for (int y = 0; y < height && same; ++y)
            for (int x = 0; x < width && same; ++x)
                same = (XGetPixel(image, x, y) & 0xffffff) == (guitest::pixel(*frame, x, y) & 0xffffff);
        XDestroyImage(image);
        return same;
    }

    // Whether a rectangle in frame coordinates lies on the screen.
    bool onScreen(CFrame* frame, CRect r) {
        const CPoint origin = rootPoint(frame, CPoint(0, 0));
        r.offset(origin.x, origin.y);
        return r.left >= 0 && r.top >= 0 && r.right <= DisplayWidth(display, DefaultScreen(display)) &&
               r.bottom <= DisplayHeight(display, DefaultScreen(display));
    }

    CPoint rootPoint(CFrame* frame, CPoint p) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, static_cast<Window>(frame->getNativeWindow()), root, p.x, p.y, &x, &y,
                              &child);
        return CPoint(x, y);
    }

#if defined(BRUME_HAVE_XTEST)
    void move(CFrame* frame, CPoint p) {
        const CPoint r = rootPoint(frame, p);
        XTestFakeMotionEvent(display, -1, r.x, r.y, CurrentTime);
        XFlush(display);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(display, b, down, CurrentTime);
        XFlush(display);
    }
    void click(CFrame* frame, CPoint p) {
        move(frame, p);
        button(1, true);
        button(1, false);
    }
    void clickCentre(CFrame* frame, const CRect& r) {
        click(frame, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }
#endif

    Display* display = nullptr;
    Window root = 0;
    Window parent = 0;
};

CFrame* makeFrame(Window parent) {
    auto* frame = new CFrame(CRect(0, 0, 200, 150), reinterpret_cast<void*>(parent), nullptr);
    auto* page = new CViewContainer(CRect(0, 0, 200, 150), frame);
    page->setBackgroundColor(CColor(30, 60, 90));
    frame->addView(page);
    auto* label = new CLabel(CRect(10, 120, 190, 140), "Tolvar Brume");
    page->addView(label);
    return frame;
}

TEST_F(GuiX11, ChildWindowShowsTheFrameBuffer) {
    CFrame* frame = makeFrame(parent);
    ASSERT_TRUE(frame->hasWindow());
    const Window w = static_cast<Window>(frame->getNativeWindow());
    Window rootReturn, parentReturn, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, w, &rootReturn, &parentReturn, &children, &count);
    if (children) XFree(children);
    EXPECT_EQ(parentReturn, parent);
    ASSERT_TRUE(pump(frame, [&] { return viewable(w); }));
    EXPECT_TRUE(pump(frame, [&] { return windowMatchesBuffer(frame); }));
    // A change repaints a region and reaches the window.
    auto* spot = new guitest::SolidView(CRect(50, 50, 70, 60), kRedCColor);
    static_cast<CViewContainer*>(frame->getView(0))->addView(spot);
    EXPECT_TRUE(pump(
        frame, [&] { return windowMatchesBuffer(frame) && guitest::pixel(*frame, 55, 55) == 0xffff0000u; }));
    frame->forget();
}

#if defined(BRUME_HAVE_XTEST)
TEST_F(GuiX11, ClicksDragsKeysAndMenuPicksArrive) {
    RecordingListener listener;
    CFrame* frame = makeFrame(parent);
    auto* page = static_cast<CViewContainer*>(frame->getView(0));
    auto* control = new RecordingControl(CRect(10, 10, 40, 40), &listener, 5);
    page->addView(control);
    auto* edit = new CTextEdit(CRect(60, 10, 140, 30), &listener, -2, "1");
    page->addView(edit);
    auto* menu = new COptionMenu(CRect(10, 60, 90, 80), &listener, -3, nullptr, nullptr, kCheckStyle);
    menu->addEntry("One");
    auto* sub = new COptionMenu(CRect(), &listener, -4);
    sub->addEntry("Deep");
    sub->addEntry("Round");
    menu->addEntry(sub, "Bass");
    sub->forget();
    menu->addEntry("Three");
    page->addView(menu);
    ASSERT_TRUE(pump(frame, [&] { return viewable(static_cast<Window>(frame->getNativeWindow())); }));

    // Press, drag and release on the control.
    move(frame, CPoint(20, 20));
    button(1, true);
    ASSERT_TRUE(pump(frame, [&] { return control->downs.size() == 1; }));
    EXPECT_EQ(control->downs[0], CPoint(20, 20));
    move(frame, CPoint(20, 5));
    button(1, false);
    ASSERT_TRUE(pump(frame, [&] { return control->ups.size() == 1; }));
    ASSERT_FALSE(control->moves.empty());
    EXPECT_EQ(control->moves.back(), CPoint(20, 5));
    EXPECT_EQ(listener.controls.size(), 1u);
    // The window shows the control's new look.
    EXPECT_TRUE(pump(
        frame, [&] { return windowMatchesBuffer(frame) && guitest::pixel(*frame, 20, 20) == 0xff00c800u; }));

    // A click on the text field takes the keyboard focus; typed keys edit, Return commits.
    click(frame, CPoint(100, 20));
    ASSERT_TRUE(pump(frame, [&] { return edit->isEditing(); }));
    Window focus0 = 0;
    int revert0 = 0;
    XGetInputFocus(display, &focus0, &revert0);
    EXPECT_EQ(focus0, static_cast<Window>(frame->getNativeWindow()));
    key(XK_7);
    key(XK_BackSpace);
    key(XK_BackSpace);
    key(XK_4);
    key(XK_2);
    key(XK_Return);
    ASSERT_TRUE(pump(frame, [&] { return !edit->isEditing(); }));
    EXPECT_STREQ(edit->getText(), "42");
    EXPECT_EQ(listener.controls.back(), edit);
    // Editing over, the keyboard goes back to the host's window.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, parent);
    // The host taking the keyboard away while editing commits the edit.
    click(frame, CPoint(100, 20));
    ASSERT_TRUE(pump(frame, [&] { return edit->isEditing(); }));
    key(XK_5);
    ASSERT_TRUE(pump(frame, [&] { return std::string(edit->getText()) == "425"; }));
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    ASSERT_TRUE(pump(frame, [&] { return !edit->isEditing(); }));
    EXPECT_EQ(listener.controls.back(), edit);

    // The menu pops up in its own window; the submenu opens on hover; a pick notifies.
    click(frame, CPoint(50, 70));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 1; }));
    const CRect bass = frame->getPopupEntryRect(0, 1);
    move(frame, CPoint(bass.left + 10, (bass.top + bass.bottom) / 2));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 2; }));
    const CRect round = frame->getPopupEntryRect(1, 1);
    click(frame, CPoint(round.left + 10, (round.top + round.bottom) / 2));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 0; }));
    EXPECT_EQ(listener.controls.back(), sub);
    EXPECT_EQ(sub->getCurrentIndex(), 1);
    // A click outside every pop-up (the pointer is grabbed) closes it without a pick.
    const size_t picks = listener.controls.size();
    click(frame, CPoint(50, 70));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 1; }));
    click(frame, CPoint(190, 10));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 0; }));
    EXPECT_EQ(listener.controls.size(), picks);
    frame->forget();
}
#endif

TEST_F(GuiX11, PopupsStayOnTheScreen) {
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    // The host window sits in the bottom-right corner of the screen.
    XMoveWindow(display, parent, screenWidth - 210, screenHeight - 160);
    XSync(display, False);
    CFrame* frame = makeFrame(parent);
    auto* menu = new COptionMenu(CRect(100, 120, 190, 140), nullptr, 1);
    auto* sub = new COptionMenu(CRect(), nullptr, 0);
    for (int i = 0; i < 5; ++i) sub->addEntry("A rather long entry title");
    menu->addEntry(sub, "Sub");
    sub->forget();
    for (int i = 0; i < 5; ++i) menu->addEntry("Entry");
    frame->getView(0)->getFrame()->addView(menu);
    ASSERT_TRUE(pump(frame, [&] { return viewable(static_cast<Window>(frame->getNativeWindow())); }));
    ASSERT_TRUE(menu->popup());
    const CPoint origin = rootPoint(frame, CPoint(0, 0));
    CRect top = frame->getPopupRect(0);
    top.offset(origin.x, origin.y);
    // No room below: it opens above the menu, inside the screen.
    EXPECT_EQ(top.bottom, origin.y + 120);
    EXPECT_LE(top.right, screenWidth);
    frame->mouseMoved(CPoint(frame->getPopupEntryRect(0, 0).left + 5, frame->getPopupEntryRect(0, 0).top + 5),
                      0);
    ASSERT_EQ(frame->getPopupLevelCount(), 2);
    CRect side = frame->getPopupRect(1);
    side.offset(origin.x, origin.y);
    EXPECT_LE(side.right, screenWidth);
    EXPECT_LE(side.bottom, screenHeight);
    EXPECT_LT(side.left, top.left); // to the left of its parent level
    frame->forget();
}

#if defined(BRUME_HAVE_XTEST)
// A menu taller than the screen (the matrix's destinations on a small one) runs on in columns on the
// screen, and its last entry can be picked with the pointer; Escape closes a pop-up although the
// host's window holds the keyboard.
TEST_F(GuiX11, ALongMenuRunsInColumnsOnTheScreenAndEscapeClosesIt) {
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    XMoveWindow(display, parent, 40, screenHeight / 2);
    XSync(display, False);
    RecordingListener listener;
    CFrame* frame = makeFrame(parent);
    auto* menu = new COptionMenu(CRect(10, 60, 90, 80), &listener, 1);
    const int count = screenHeight / 18 * 3 / 2; // half as tall again as the screen
    for (int i = 0; i < count; ++i) menu->addEntry(("Entry " + std::to_string(i)).c_str());
    static_cast<CViewContainer*>(frame->getView(0))->addView(menu);
    ASSERT_TRUE(pump(frame, [&] { return viewable(static_cast<Window>(frame->getNativeWindow())); }));
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    XSync(display, False);

    click(frame, CPoint(50, 70));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 1; }));
    EXPECT_TRUE(onScreen(frame, frame->getPopupRect(0)));
    EXPECT_GT(frame->getPopupRect(0).width(), 2 * frame->getPopupEntryRect(0, 0).width()); // two columns
    for (int i = 0; i < count; ++i) {
        ASSERT_FALSE(frame->getPopupEntryRect(0, i).isEmpty()) << i;
        ASSERT_TRUE(onScreen(frame, frame->getPopupEntryRect(0, i))) << i;
    }
    clickCentre(frame, frame->getPopupEntryRect(0, count - 1));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 0; }));
    EXPECT_EQ(menu->getCurrentIndex(), count - 1);
    ASSERT_FALSE(listener.controls.empty());
    EXPECT_EQ(listener.controls.back(), menu);

    // Escape, with the keyboard at the host's window and the pointer on the pop-up (outside the
    // host's window, so the key would go to the host's window alone).
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    click(frame, CPoint(50, 70));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 1; }));
    const CRect entry = frame->getPopupEntryRect(0, count - 1);
    move(frame, CPoint((entry.left + entry.right) / 2, (entry.top + entry.bottom) / 2));
    XSync(display, False);
    key(XK_Escape);
    EXPECT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 0; }));
    EXPECT_EQ(menu->getCurrentIndex(), count - 1);
    frame->forget();
}
#endif

#if defined(BRUME_HAVE_XTEST)
// A menu whose columns are wider than the screen shows as many as fit and scrolls by a page of
// columns at a click on its arrow strips, so that its last entry can be picked too.
TEST_F(GuiX11, AMenuWiderThanTheScreenScrollsByColumns) {
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    RecordingListener listener;
    CFrame* frame = makeFrame(parent);
    auto* menu = new COptionMenu(CRect(10, 60, 90, 80), &listener, 1);
    // Short titles (the narrowest columns): two and a half screens wide.
    const int count = (screenHeight / 18) * (screenWidth / 58) * 5 / 2;
    for (int i = 0; i < count; ++i) menu->addEntry(std::to_string(i).c_str());
    static_cast<CViewContainer*>(frame->getView(0))->addView(menu);
    ASSERT_TRUE(pump(frame, [&] { return viewable(static_cast<Window>(frame->getNativeWindow())); }));
    click(frame, CPoint(50, 70));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 1; }));
    EXPECT_TRUE(onScreen(frame, frame->getPopupRect(0)));
    EXPECT_FALSE(frame->getPopupEntryRect(0, 0).isEmpty());
    EXPECT_TRUE(frame->getPopupEntryRect(0, count - 1).isEmpty()); // not shown yet
    const CRect shown = frame->getPopupRect(0);
    auto firstShown = [&] {
        int i = 0;
        while (i < count && frame->getPopupEntryRect(0, i).isEmpty()) ++i;
        return i;
    };
    for (int page = 0; page < 4 && frame->getPopupEntryRect(0, count - 1).isEmpty(); ++page) {
        const int before = firstShown();
        click(frame, CPoint(shown.right - 5, (shown.top + shown.bottom) / 2)); // the right strip
        ASSERT_TRUE(pump(frame, [&] { return firstShown() > before; }));
        EXPECT_EQ(frame->getPopupLevelCount(), 1);
    }
    ASSERT_FALSE(frame->getPopupEntryRect(0, count - 1).isEmpty());
    EXPECT_TRUE(frame->getPopupEntryRect(0, 0).isEmpty());
    clickCentre(frame, frame->getPopupEntryRect(0, count - 1));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 0; }));
    EXPECT_EQ(menu->getCurrentIndex(), count - 1);
    frame->forget();
}
#endif

TEST_F(GuiX11, AGoneParentIsNotFatal) {
    // A parent that does not exist: the frame works headless.
    CFrame* orphan = new CFrame(CRect(0, 0, 50, 50), reinterpret_cast<void*>(uintptr_t(0x3fffff0)), nullptr);
    EXPECT_FALSE(orphan->hasWindow());
    orphan->forget();
    // The host destroys its window before the editor closes: presenting and closing survive.
    const Window host = XCreateSimpleWindow(display, root, 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
    CFrame* frame = makeFrame(host);
    ASSERT_TRUE(frame->hasWindow());
    frame->idle();
    XDestroyWindow(display, host);
    XSync(display, False);
    frame->setDirty(true);
    frame->idle();
    auto* menu = new COptionMenu(CRect(0, 0, 50, 20), nullptr, 1);
    menu->addEntry("x");
    frame->addView(menu);
    menu->popup();
    frame->idle();
    frame->forget();
    SUCCEED();
}

TEST_F(GuiX11, OpenAndClose100TimesWithoutGrowth) {
    // One round first, so that lazily made per-process state is in place before counting.
    CFrame* warm = makeFrame(parent);
    warm->idle();
    warm->forget();
    const int files = openFileCount();
    const int segments = ownShmSegments();
    const int views = CView::liveCount();
    for (int i = 0; i < 100; ++i) {
        CFrame* frame = makeFrame(parent);
        ASSERT_TRUE(frame->hasWindow());
        frame->idle();
        frame->forget();
    }
    XSync(display, False);
    Window rootReturn, parentReturn, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count);
    if (children) XFree(children);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(openFileCount(), files);
    EXPECT_EQ(ownShmSegments(), segments);
    EXPECT_EQ(CView::liveCount(), views);
}

} // namespace
