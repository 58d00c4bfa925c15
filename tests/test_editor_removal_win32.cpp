// Windows: a host that removes the plug-in while the editor's save dialog or its overwrite question
// is up, as a user can make it do (the question has no owner, so the host's window stays usable and
// the track can be deleted meanwhile). The module is loaded as a host loads it; a click on Save
// reaches the editor's window as the system's input, the dialog comes up in the editor's idle, and
// from inside the dialog's message loop the host closes the editor (effEditClose), closes the
// plug-in (effClose) and, in half of the cases, unloads the module (FreeLibrary). Then the user
// answers the dialog. Nothing the dialog returns to may be gone: scripts/windows_test.sh runs these
// cases once more under wine's heap checking (WINEDEBUG=warn+heap), where a read of freed memory
// ends the process.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "editor/controls.h"
#include "editor/gui_editor.h"
#include "os/message_box_win32.h"
#include "plugin/tolvar_brume.h"
#include "test_portable.h"
#include "test_preset_tree.h"
#include "test_win32_host.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kRemovePlugin = WM_APP + 2;

// The host's state: its plug-in, the module, and whether the removal unloads the module too.
struct Removal {
    AEffect* effect = nullptr;
    HMODULE module = nullptr;
    bool unload = false;
    std::atomic<bool> removed{false};
};
Removal removal;

LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRemovePlugin) {
        if (AEffect* effect = removal.effect) {
            removal.effect = nullptr;
            effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
            if (removal.unload) {
                FreeLibrary(removal.module);
                removal.module = nullptr;
            }
            removal.removed = true;
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

intptr_t BRUME_VSTCALL hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The Save button's rectangle in the editor's window (the same skin as the module's).
CRect saveButtonRect() {
    std::unique_ptr<AudioEffect> plugin(createEffectInstance(nullptr));
    GuiEditor* editor = static_cast<tolvar_brume*>(plugin.get())->getGuiEditor();
    CRect r;
    if (editor->open(nullptr) && editor->saveButton()) r = editor->saveButton()->getFrameRect();
    editor->close();
    return r;
}

// The save dialog's file name box (cmb13 or, in the older layout, edt1).
void typeFileName(HWND dialog, const wchar_t* name) {
    if (!SetDlgItemTextW(dialog, 0x47c, name)) SetDlgItemTextW(dialog, 0x480, name);
}

// A user at the dialog who has the host remove the plug-in first, then answers once it is gone.
struct RemovingUser : wintest::DialogUser {
    RemovingUser(HWND host, const wchar_t* title, std::function<void(HWND)> act)
        : wintest::DialogUser(title, [host, act](HWND dialog) {
              PostMessageW(host, kRemovePlugin, 0, 0);
              for (int i = 0; i < 1000 && !removal.removed; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              act(dialog);
          }) {}
};

struct EditorRemovalWin32 : ::testing::Test {
    void SetUp() override {
        host = wintest::createHostWindow(L"BrumeRemovalTestHost", hostWindowProc, L"Removal test host");
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(os::dismissMessageBoxes(10000));
        appData = makeTempFolder("brume_removal_appdata_");
        ASSERT_FALSE(appData.empty());
        if (const char* old = std::getenv("APPDATA")) oldAppData = old;
        setTestEnv("APPDATA", appData.c_str());
    }
    void TearDown() override {
        if (removal.effect) removal.effect->dispatcher(removal.effect, effClose, 0, 0, nullptr, 0.0f);
        removal.effect = nullptr;
        if (removal.module) FreeLibrary(removal.module);
        removal.module = nullptr;
        if (host) DestroyWindow(host);
        wintest::drain();
        setTestEnv("APPDATA", oldAppData.empty() ? nullptr : oldAppData.c_str());
        std::error_code ignored;
        fs::remove_all(appData, ignored);
    }
    fs::path userInit() const {
        return fs::path(appData) / "tolvar_brume_userdata" / "patches" / "user" / "init";
    }

    HWND host = nullptr;
    std::string appData, oldAppData;
};

} // namespace

TEST_F(EditorRemovalWin32, HostRemovesThePluginFromInsideTheEditorsDialogs) {
    const CRect save = saveButtonRect();
    ASSERT_FALSE(save.isEmpty());
    const struct {
        bool question; // the overwrite question, else the save dialog
        bool unload;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    fs::create_directories(userInit());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.question ? "overwrite question" : "save dialog") +
                     (c.unload ? ", effClose and FreeLibrary" : ", effClose"));
        std::ofstream(userInit() / "kept.brz") << "old";
        removal.module = reinterpret_cast<HMODULE>(loadTestModule(BRUME_MODULE_PATH));
        ASSERT_NE(removal.module, nullptr);
        auto* entry = reinterpret_cast<AEffect*(BRUME_VSTCALL*)(audioMasterCallback)>(
            GetProcAddress(removal.module, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        removal.effect = entry(hostCallback);
        ASSERT_NE(removal.effect, nullptr);
        removal.unload = c.unload;
        removal.removed = false;
        ASSERT_EQ(removal.effect->dispatcher(removal.effect, effEditOpen, 0, 0, host, 0.0f), 1);
        HWND editorWindow = GetWindow(host, GW_CHILD);
        ASSERT_NE(editorWindow, nullptr);

        bool found = false;
        {
            // For the question, the save dialog is answered at once with the existing file's name.
            std::unique_ptr<wintest::DialogUser> naming;
            if (c.question)
                naming = std::make_unique<wintest::DialogUser>(L"Save Preset", [](HWND dialog) {
                    typeFileName(dialog, L"kept");
                    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                });
            RemovingUser user(host, c.question ? L"Tolvar Brume" : L"Save Preset", [&](HWND dialog) {
                if (c.question) {
                    PostMessageW(dialog, WM_COMMAND, IDYES, 0);
                } else {
                    typeFileName(dialog, L"closed");
                    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                }
            });
            const CPoint p(save.left + save.width() / 2, save.top + save.height() / 2);
            PostMessageW(editorWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
            PostMessageW(editorWindow, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
            // The host's loop: its messages and, while it has the plug-in, the editor's idle.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < end && !(user.done && removal.removed)) {
                wintest::drain();
                if (AEffect* effect = removal.effect)
                    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            found = user.found;
        }
        if (!found) GTEST_SKIP() << "the system's dialogs did not come up";
        // The host lives on, the plug-in is gone, and the answer given after the removal was dropped.
        EXPECT_TRUE(removal.removed);
        EXPECT_FALSE(fs::exists(userInit() / "closed.brz"));
        EXPECT_EQ(PresetTree::readFile(userInit() / "kept.brz"), "old");
        if (removal.module) FreeLibrary(removal.module);
        removal.module = nullptr;
        wintest::drain();
    }
}

#endif
