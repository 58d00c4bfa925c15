#ifdef _WIN32

#include "os/message_box_win32.h"

#include <windows.h>

#include <mutex>

#include "os/message.h"
#include "os/wide_win32.h"

namespace os {

namespace {

struct BoxThread {
    std::mutex mutex;
    bool running = false;
    DWORD id = 0;
};

BoxThread& boxThread() {
    static BoxThread state;
    return state;
}

// The box thread holds a reference on the module that contains it, so a host that unloads the
// plug-in while a box is up does not pull the code from under it; the thread gives the reference
// back as it ends (FreeLibraryAndExitThread).
HMODULE pinOwnModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&pinOwnModule),
                       &module);
    return module;
}

// Shows the oldest waiting message; the message stays in the queue while its box is up and is
// retired when the box closes.
DWORD WINAPI showBoxes(void* parameter) {
    BoxThread& t = boxThread();
    for (;;) {
        Message message;
        uint64_t number = 0;
        if (!peekMessage(message, number)) {
            std::lock_guard<std::mutex> lock(t.mutex);
            // A message queued since the look is shown by this thread still.
            if (peekMessage(message, number)) continue;
            t.running = false;
            t.id = 0;
            break;
        }
        MessageBoxW(nullptr, toWide(message.text).c_str(), toWide(message.caption).c_str(),
                    MB_OK | MB_SETFOREGROUND | MB_TOPMOST);
        retireMessage(number);
    }
    if (HMODULE module = static_cast<HMODULE>(parameter)) FreeLibraryAndExitThread(module, 0);
    return 0;
}

BOOL CALLBACK closeBox(HWND window, LPARAM) {
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

} // namespace

void startMessageBoxes() {
    BoxThread& t = boxThread();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.running) return;
    HMODULE module = pinOwnModule();
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, showBoxes, module, 0, &id);
    if (!thread) {
        // No box can be shown: the messages stay in the log.
        if (module) FreeLibrary(module);
        takeShownMessages();
        return;
    }
    t.running = true;
    t.id = id;
    CloseHandle(thread);
}

int pendingMessageBoxes() {
    return waitingMessages();
}

bool dismissMessageBoxes(int timeoutMs) {
    BoxThread& t = boxThread();
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        takeShownMessages();
        DWORD id = 0;
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            if (!t.running) return true;
            id = t.id;
        }
        if (id) EnumThreadWindows(id, closeBox, 0);
        if (GetTickCount64() >= end) return false;
        Sleep(10);
    }
}

} // namespace os

#endif
