#ifdef _WIN32

#include "os/message_box_win32.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

namespace os {

namespace {

constexpr size_t kMaxWaiting = 16;

struct Box {
    std::string text, caption;
};

struct BoxQueue {
    std::mutex mutex;
    std::deque<Box> waiting;
    bool threadRunning = false;
    DWORD threadId = 0;
    bool showing = false;
};

BoxQueue& queue() {
    static BoxQueue boxes;
    return boxes;
}

// The box thread holds a reference on the module that contains it, so a host that unloads the
// plug-in while a box is up does not pull the code from under it; the thread gives the reference
// back as it ends (FreeLibraryAndExitThread).
HMODULE pinOwnModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&pinOwnModule),
                       &module);
    return module;
}

DWORD WINAPI boxThread(void* parameter) {
    BoxQueue& q = queue();
    for (;;) {
        Box box;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.waiting.empty()) {
                q.threadRunning = false;
                q.threadId = 0;
                break;
            }
            box = std::move(q.waiting.front());
            q.waiting.pop_front();
            q.showing = true;
        }
        MessageBoxA(nullptr, box.text.c_str(), box.caption.c_str(), MB_OK | MB_SETFOREGROUND | MB_TOPMOST);
        std::lock_guard<std::mutex> lock(q.mutex);
        q.showing = false;
    }
    if (HMODULE module = static_cast<HMODULE>(parameter)) FreeLibraryAndExitThread(module, 0);
    return 0;
}

BOOL CALLBACK closeBox(HWND window, LPARAM) {
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

} // namespace

void postMessageBox(const char* text, const char* caption) {
    BoxQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.waiting.size() >= kMaxWaiting) return;
    q.waiting.push_back({text ? text : "", caption ? caption : ""});
    if (q.threadRunning) return;
    HMODULE module = pinOwnModule();
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, boxThread, module, 0, &id);
    if (!thread) {
        if (module) FreeLibrary(module);
        q.waiting.clear();
        return;
    }
    q.threadRunning = true;
    q.threadId = id;
    CloseHandle(thread);
}

int pendingMessageBoxes() {
    BoxQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return static_cast<int>(q.waiting.size()) + (q.showing ? 1 : 0);
}

bool dismissMessageBoxes(int timeoutMs) {
    BoxQueue& q = queue();
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        DWORD id = 0;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            q.waiting.clear();
            if (!q.threadRunning) return true;
            id = q.threadId;
        }
        if (id) EnumThreadWindows(id, closeBox, 0);
        if (GetTickCount64() >= end) return false;
        Sleep(10);
    }
}

} // namespace os

#endif
