// Windows: the editor in a host window whose own controls stay usable while the system's save dialog
// or overwrite question is up, so the host may close the editor from inside either (under wine with
// Xvfb in CI). The click on Save comes in through the kit's event handling, as a real click does;
// the close reaches the editor through the dispatcher, as a host's does.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "editor/controls.h"
#include "gui/frame.h"
#include "os/message.h"
#include "os/message_box_win32.h"
#include "test_preset_tree.h"
#include "test_win32_host.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kCloseEditor = WM_APP + 1;
AEffect* hostedEffect = nullptr;

// The host's window: a message of kCloseEditor closes the editor, as a host does when the user
// closes the plug-in's window from the host.
LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kCloseEditor) {
        if (hostedEffect) hostedEffect->dispatcher(hostedEffect, effEditClose, 0, 0, nullptr, 0.0f);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A user at a system dialog who has the host close the editor first (the message waits in the
// host's queue, which the dialog's own loop empties), then acts on the dialog.
struct DialogUser : wintest::DialogUser {
    DialogUser(HWND host, const wchar_t* title, std::function<void(HWND)> act)
        : wintest::DialogUser(title, [host, act](HWND dialog) {
              PostMessageW(host, kCloseEditor, 0, 0);
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              act(dialog);
          }) {}
};

struct EditorWin32 : ::testing::Test {
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = hostWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"BrumeEditorTestHost";
        RegisterClassW(&wc);
        host =
            CreateWindowExW(0, L"BrumeEditorTestHost", L"Editor test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            40, 40, 1100, 800, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(host, nullptr);
        // No message box of an earlier test may pass for the overwrite question.
        EXPECT_TRUE(os::dismissMessageBoxes(10000));
        tree = std::make_unique<PresetTree>();
        tree->writePreset("Kelvane Test/c1/p0.brz", 0);
        effect = tree->plugin->getAeffect();
        hostedEffect = effect;
    }
    void TearDown() override {
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
        hostedEffect = nullptr;
        tree.reset();
        if (host) DestroyWindow(host);
        drain();
    }
    static void drain() { wintest::drain(); }
    bool open() { return effect->dispatcher(effect, effEditOpen, 0, 0, host, 0.0f) == 1; }
    // A click on Save, delivered to the kit as the window layer delivers one.
    void clickSave() {
        GuiEditor* editor = tree->editor;
        const CRect save = editor->saveButton()->getFrameRect();
        editor->getFrame()->mouseDown(CPoint(save.left + 2, save.top + 2), kLButton, time += 2000);
    }
    // The host's loop: its messages and the editor's idle, until the user has acted and the editor
    // is closed (or 10 seconds).
    void hostUntilClosed(const DialogUser& user) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && !(user.done && !tree->editor->getFrame())) {
            drain();
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    HWND host = nullptr;
    std::unique_ptr<PresetTree> tree;
    AEffect* effect = nullptr;
    int32_t time = 1000;
};

// The save dialog's file name box (cmb13 or, in the older layout, edt1).
void typeFileName(HWND dialog, const wchar_t* name) {
    if (!SetDlgItemTextW(dialog, 0x47c, name)) SetDlgItemTextW(dialog, 0x480, name);
}

} // namespace

TEST_F(EditorWin32, ClosingTheEditorFromInsideTheSaveDialog) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(tree->editor->loadSelectedProgram());
    const fs::path init = tree->user() / "user" / "init";
    {
        DialogUser user(host, L"Save Preset", [](HWND dialog) {
            typeFileName(dialog, L"closed");
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        clickSave();
        hostUntilClosed(user);
        if (!user.found) GTEST_SKIP() << "the system's save dialog did not come up";
    }
    // The process is alive, the window is gone, and the answer of the closed window was dropped.
    EXPECT_EQ(tree->editor->getFrame(), nullptr);
    EXPECT_FALSE(tree->editor->isOpen());
    EXPECT_FALSE(fs::exists(init / "closed.brz"));
    EXPECT_FALSE(tree->editor->dialogs()->busy());
    // Opened again, it works.
    ASSERT_TRUE(open());
    drain();
    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_NE(tree->editor->getFrame(), nullptr);
}

TEST_F(EditorWin32, ClosingTheEditorFromInsideTheOverwriteQuestion) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(tree->editor->loadSelectedProgram());
    const fs::path init = tree->user() / "user" / "init";
    fs::create_directories(init);
    std::ofstream(init / "kept.brz") << "old";
    {
        // The save dialog is answered at once; the host closes the editor during the question.
        wintest::DialogUser answer(L"Save Preset", [](HWND dialog) {
            typeFileName(dialog, L"kept");
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        DialogUser user(host, L"Tolvar Brume", [](HWND box) { PostMessageW(box, WM_COMMAND, IDYES, 0); });
        clickSave();
        hostUntilClosed(user);
        if (!user.found) GTEST_SKIP() << "the system's dialogs did not come up";
    }
    EXPECT_EQ(tree->editor->getFrame(), nullptr);
    EXPECT_EQ(PresetTree::readFile(init / "kept.brz"), "old");
    ASSERT_TRUE(open());
    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(tree->editor->dialogs()->busy());
}

#endif
