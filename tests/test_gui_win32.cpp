// Windows: the kit's Win32 window (under wine with Xvfb in CI). A test host creates a parent
// window; the frame opens as its child, shows its buffer, and takes clicks, drags, keys and menu
// picks sent as real input (SendInput), which change the controls.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "gui/dialogs.h"
#include "test_gui_helpers.h"
#include "test_os_temp_dir.h"
#include "test_win32_host.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using guitest::RecordingControl;
using guitest::RecordingListener;

namespace {

// Host window procedure that hands every message to the default handling, so the host only serves
// as a parent and as the owner the keyboard focus returns to.
LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Each test gets a fresh visible top-level host window at (40, 40), 400 by 300; RegisterClassW's
// result is not checked, so a class left registered by an earlier test is reused as it stands.
struct GuiWin32 : ::testing::Test {
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = hostWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"BrumeTestHost";
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, L"BrumeTestHost", L"Test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
        // A fatal failure here skips the test body, and TearDown then sees a null parent and
        // destroys nothing.
        ASSERT_NE(parent, nullptr);
        ShowWindow(parent, SW_SHOW);
        // Bringing the host to the foreground lets the keyboard input that the tests synthesize
        // with SendInput reach this process's windows.
        SetForegroundWindow(parent);
        drain();
    }
    void TearDown() override {
        // Destroying the parent also destroys any child window still attached to it; draining
        // afterwards handles the destroy messages before the next test creates its host.
        if (parent) DestroyWindow(parent);
        drain();
    }

    static void drain() { wintest::drain(); }

    // Runs the message loop and the frame's idle (as a host's editor idle would) until done() or
    // 5 seconds.
    static bool pump(CFrame* frame, const std::function<bool()>& done) {
        // Each round drains messages, runs idle, then checks the condition; the 2 ms sleep keeps
        // the loop from spinning, and a false return after the deadline lets the caller's
        // assertion report the timeout.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            drain();
            frame->idle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // True when the window shows exactly the frame buffer.
    static bool windowMatchesBuffer(CFrame* frame) {
        HWND w = reinterpret_cast<HWND>(frame->getNativeWindow());
        HDC dc = GetDC(w);
        bool same = true;
        // Samples every third pixel in both directions (a 200 by 150 buffer gives 67 by 50, or
        // 3350 reads) and stops at the first mismatch, because same is tested in both loop
        // conditions.
        for (int y = 0; y < frame->getBufferHeight() && same; y += 3)
            for (int x = 0; x < frame->getBufferWidth() && same; x += 3) {
                const uint32_t argb = guitest::pixel(*frame, x, y);
                // Buffer pixels are ARGB, while a COLORREF packs 0x00BBGGRR, so alpha is dropped
                // and the bytes are repacked: 0xffff0000 becomes RGB(255, 0, 0), which is
                // 0x000000ff.
                const COLORREF expected = RGB((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff);
                same = GetPixel(dc, x, y) == expected;
            }
        ReleaseDC(w, dc);
        return same;
    }

    // Moves the cursor directly and also sends an absolute move, so the window under it gets a
    // mouse-move message; the point is given in the frame's client coordinates.
    static void moveTo(CFrame* frame, CPoint p) {
        POINT screen{p.x, p.y};
        ClientToScreen(reinterpret_cast<HWND>(frame->getNativeWindow()), &screen);
        SetCursorPos(screen.x, screen.y);
        INPUT input{};
        input.type = INPUT_MOUSE;
        // Absolute input is normalised to 0..65535 across the primary screen: on a 1024-pixel-wide
        // screen, x = 512 gives 512 * 65535 / 1023 = 32799 after integer division.
        input.mi.dx = (screen.x * 65535) / (GetSystemMetrics(SM_CXSCREEN) - 1);
        input.mi.dy = (screen.y * 65535) / (GetSystemMetrics(SM_CYSCREEN) - 1);
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &input, sizeof input);
    }
    // Press or release with no coordinates, so it lands wherever the cursor is; callers place the
    // cursor with moveTo first.
    static void button(bool down) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        SendInput(1, &input, sizeof input);
    }
    static void click(CFrame* frame, CPoint p) {
        moveTo(frame, p);
        button(true);
        button(false);
    }
    // One press and one release of a virtual key; character keys such as '7' or 'A' pass their
    // ASCII code as the virtual-key code.
    static void key(WORD virtualKey) {
        INPUT inputs[2] = {};
        inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
        inputs[0].ki.wVk = inputs[1].ki.wVk = virtualKey;
        inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, inputs, sizeof inputs[0]);
    }
    // Sends, in this order: Control down, key down, key up, Control up, so the key is seen while
    // Control is held.
    static void keyWithControl(WORD virtualKey) {
        INPUT inputs[4] = {};
        for (INPUT& input : inputs) input.type = INPUT_KEYBOARD;
        inputs[0].ki.wVk = inputs[3].ki.wVk = VK_CONTROL;
        inputs[1].ki.wVk = inputs[2].ki.wVk = virtualKey;
        inputs[2].ki.dwFlags = inputs[3].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(4, inputs, sizeof inputs[0]);
    }

    HWND parent = nullptr;
};

// Builds a 200 by 150 frame as a child of the host, with one container filling it (view 0, which
// the tests cast back to add views) and a label near the bottom.
CFrame* makeFrame(HWND parent) {
    auto* frame = new CFrame(CRect(0, 0, 200, 150), parent, nullptr);
    auto* page = new CViewContainer(CRect(0, 0, 200, 150), frame);
    page->setBackgroundColor(CColor(30, 60, 90));
    frame->addView(page);
    page->addView(new CLabel(CRect(10, 120, 190, 140), "Tolvar Brume"));
    return frame;
}

} // namespace

TEST_F(GuiWin32, ChildWindowShowsTheFrameBuffer) {
    CFrame* frame = makeFrame(parent);
    ASSERT_TRUE(frame->hasWindow());
    HWND w = reinterpret_cast<HWND>(frame->getNativeWindow());
    EXPECT_EQ(GetParent(w), parent);
    // The first paint must reach the window before the test adds a view, so that the later
    // comparison shows the change.
    EXPECT_TRUE(pump(frame, [&] { return IsWindowVisible(w) && windowMatchesBuffer(frame); }));
    // A red view covering (50, 50) to (70, 60) must appear at (55, 55), first in the buffer and
    // then in the window.
    auto* spot = new guitest::SolidView(CRect(50, 50, 70, 60), kRedCColor);
    static_cast<CViewContainer*>(frame->getView(0))->addView(spot);
    EXPECT_TRUE(pump(
        frame, [&] { return guitest::pixel(*frame, 55, 55) == 0xffff0000u && windowMatchesBuffer(frame); }));
    frame->forget();
    // After the last forget the native window must be gone; w is only passed to IsWindow, which
    // accepts a handle that no longer exists.
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(GuiWin32, ClicksDragsKeysAndMenuPicksArrive) {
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
    // Waits for the first full paint so that the window exists and is showing before any input is
    // sent.
    ASSERT_TRUE(pump(frame, [&] { return windowMatchesBuffer(frame); }));

    // Press, drag and release on the control: it changes and tells its listener.
    moveTo(frame, CPoint(20, 20));
    button(true);
    ASSERT_TRUE(pump(frame, [&] { return control->downs.size() == 1; }));
    // The container sits at the frame's origin, so the control sees the same point that moveTo was
    // given in client coordinates.
    EXPECT_EQ(control->downs[0], CPoint(20, 20));
    EXPECT_EQ(control->downButtons[0] & kLButton, kLButton);
    // The release point (20, 5) lies above the control's top edge at 10, yet the test expects the
    // move there to reach the control, since the button is still held.
    moveTo(frame, CPoint(20, 5));
    button(false);
    ASSERT_TRUE(pump(frame, [&] { return control->ups.size() == 1; }));
    ASSERT_FALSE(control->moves.empty());
    EXPECT_EQ(control->moves.back(), CPoint(20, 5));
    ASSERT_EQ(listener.controls.size(), 1u);
    // One press toggles the value from 0 to 1, and the control's draw then fills with (0, 200, 0),
    // which is 0xff00c800 in the buffer.
    EXPECT_EQ(control->getValue(), 1.0f);
    EXPECT_TRUE(pump(
        frame, [&] { return guitest::pixel(*frame, 20, 20) == 0xff00c800u && windowMatchesBuffer(frame); }));

    // A click on the text field takes the keyboard focus; typed keys edit, Return commits and
    // gives the keyboard back to the host's window.
    click(frame, CPoint(100, 20));
    ASSERT_TRUE(pump(frame, [&] { return edit->isEditing(); }));
    EXPECT_EQ(GetFocus(), reinterpret_cast<HWND>(frame->getNativeWindow()));
    // Whatever these first edits leave, Control+A later selects it all; '8' replaces it, Home then
    // '4' gives "48", and End then '2' gives "482".
    key('7');
    key(VK_BACK);
    key(VK_BACK);
    key('4');
    key('2');
    // Control+A selects all, which the next key replaces.
    key('9');
    keyWithControl('A');
    key('8');
    key(VK_HOME);
    key('4');
    key(VK_END);
    key('2');
    key(VK_RETURN);
    ASSERT_TRUE(pump(frame, [&] { return !edit->isEditing(); }));
    EXPECT_STREQ(edit->getText(), "482");
    EXPECT_EQ(listener.controls.back(), edit);
    EXPECT_EQ(GetFocus(), parent);

    // The menu pops up in a window of its own; the submenu opens on hover; a pick notifies.
    click(frame, CPoint(50, 70));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 1; }));
    // Popup entry rects are in the frame's client coordinates, so they can go straight to moveTo;
    // resting 10 pixels into the Bass row opens level 1.
    const CRect bass = frame->getPopupEntryRect(0, 1);
    moveTo(frame, CPoint(bass.left + 10, (bass.top + bass.bottom) / 2));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 2; }));
    const CRect round = frame->getPopupEntryRect(1, 1);
    click(frame, CPoint(round.left + 10, (round.top + round.bottom) / 2));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 0; }));
    // Here the submenu shares the top menu's listener, so its pick is reported to that listener
    // with sub as the control.
    EXPECT_EQ(listener.controls.back(), sub);
    EXPECT_EQ(sub->getCurrentIndex(), 1);
    // A click outside every pop-up (the mouse is captured) closes it without a pick.
    const size_t picks = listener.controls.size();
    click(frame, CPoint(50, 70));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 1; }));
    // (190, 10) is inside the frame but outside the pop-up, which opens below the menu at (10,
    // 60).
    click(frame, CPoint(190, 10));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 0; }));
    EXPECT_EQ(listener.controls.size(), picks);
    frame->forget();
}

// A menu taller than the monitor's work area runs on in columns inside it, and its last entry can be
// picked with the mouse; Escape closes an open pop-up although pop-ups never take the activation.
TEST_F(GuiWin32, ALongMenuRunsInColumnsOnTheScreenAndEscapeClosesIt) {
    RecordingListener listener;
    CFrame* frame = makeFrame(parent);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(parent, MONITOR_DEFAULTTONEAREST), &info));
    const RECT work = info.rcWork;
    auto* menu = new COptionMenu(CRect(10, 60, 90, 80), &listener, 1);
    // With a 1040-pixel-high work area: 1040 / 18 = 57, times 3 is 171, halved is 85 entries, all
    // in integer arithmetic.
    const int count = (work.bottom - work.top) / 18 * 3 / 2; // half as tall again as the screen
    for (int i = 0; i < count; ++i) menu->addEntry(("Entry " + std::to_string(i)).c_str());
    static_cast<CViewContainer*>(frame->getView(0))->addView(menu);
    ASSERT_TRUE(pump(frame, [&] { return windowMatchesBuffer(frame); }));

    click(frame, CPoint(50, 70));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 1; }));
    POINT origin{0, 0};
    ClientToScreen(reinterpret_cast<HWND>(frame->getNativeWindow()), &origin);
    // Shifts a client-coordinate rect by the client origin on the screen and requires all four
    // sides to lie within the work area.
    auto inside = [&](CRect r) {
        r.offset(origin.x, origin.y);
        return r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom;
    };
    EXPECT_TRUE(inside(frame->getPopupRect(0)));
    // The pop-up must be wider than two entries side by side, so the entries have wrapped into
    // more than one column.
    EXPECT_GT(frame->getPopupRect(0).width(), 2 * frame->getPopupEntryRect(0, 0).width());
    for (int i = 0; i < count; ++i) {
        // The index is streamed into the message so a failure names the entry that is empty or off
        // the work area.
        ASSERT_FALSE(frame->getPopupEntryRect(0, i).isEmpty()) << i;
        ASSERT_TRUE(inside(frame->getPopupEntryRect(0, i))) << i;
    }
    const CRect last = frame->getPopupEntryRect(0, count - 1);
    click(frame, CPoint((last.left + last.right) / 2, (last.top + last.bottom) / 2));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 0; }));
    EXPECT_EQ(menu->getCurrentIndex(), count - 1);
    ASSERT_FALSE(listener.controls.empty());
    EXPECT_EQ(listener.controls.back(), menu);

    // Escape, with the keyboard at the host's window; afterwards the host has it back.
    SetFocus(parent);
    click(frame, CPoint(50, 70));
    ASSERT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 1; }));
    key(VK_ESCAPE);
    EXPECT_TRUE(pump(frame, [&] { return frame->getPopupLevelCount() == 0; }));
    // The current index is unchanged, so Escape closed the menu without making a pick.
    EXPECT_EQ(menu->getCurrentIndex(), count - 1);
    EXPECT_EQ(GetFocus(), parent);
    frame->forget();
}

TEST_F(GuiWin32, OpenAndClose50Times) {
    for (int i = 0; i < 50; ++i) {
        CFrame* frame = makeFrame(parent);
        ASSERT_TRUE(frame->hasWindow());
        frame->idle();
        drain();
        frame->forget();
    }
    // After 50 create-and-forget cycles, no child window is left under the host, so each forget
    // destroyed its frame's window.
    HWND child = GetWindow(parent, GW_CHILD);
    EXPECT_EQ(child, nullptr);
}

using wintest::DialogUser;

TEST_F(GuiWin32, YesNoQuestionAnswersWhatTheUserPressed) {
    {
        // Each scope's callback posts a button command to the box titled "Overwrite?"; askYesNo
        // must answer true for IDYES and false for IDNO.
        DialogUser user(L"Overwrite?", [](HWND box) { PostMessageA(box, WM_COMMAND, IDYES, 0); });
        EXPECT_TRUE(gui::askYesNo(reinterpret_cast<uintptr_t>(parent), "Replace the preset?", "Overwrite?"));
    }
    {
        DialogUser user(L"Overwrite?", [](HWND box) { PostMessageA(box, WM_COMMAND, IDNO, 0); });
        EXPECT_FALSE(gui::askYesNo(reinterpret_cast<uintptr_t>(parent), "Replace the preset?", "Overwrite?"));
    }
}

TEST_F(GuiWin32, SaveDialogAnswersTheChosenFile) {
    OsTempDir dir;
    gui::SaveFileRequest request;
    request.owner = reinterpret_cast<uintptr_t>(parent);
    request.title = "Save preset";
    request.folder = dir.logical();
    request.name = "My sound";
    request.extension = "brz";
    request.filters = {{"Brume Presets (*.brz)", "*.brz"}, {"All Files (*.*)", "*.*"}};
    {
        // The file name box of the common save dialog (cmb13 or, in the older layout, edt1).
        DialogUser user(L"Save preset", [](HWND dialog) {
            // SetDlgItemTextA returns zero when the dialog has no control with that id, so the
            // second id is tried only then; posting IDOK then accepts the typed name.
            if (!SetDlgItemTextA(dialog, 0x47c, "Chosen")) SetDlgItemTextA(dialog, 0x480, "Chosen");
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        const std::string chosen = gui::askSaveFileName(request);
        // The answer is the folder, a backslash, the typed name and the request's extension, which
        // the dialog appends.
        EXPECT_EQ(chosen, dir.logical() + "\\Chosen.brz");
    }
    {
        DialogUser user(L"Save preset", [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
        // Cancelling yields an empty string rather than a path.
        EXPECT_EQ(gui::askSaveFileName(request), "");
    }
}

#endif
