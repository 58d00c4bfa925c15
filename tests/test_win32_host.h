// Windows test hosts: emptying the thread's message queue, and a user at a system dialog.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace wintest {

inline void drain() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A visible top-level window of the host, of a class of its own (registered at the first call), big
// enough for the editor: the parent window a host gives a plug-in.
inline HWND createHostWindow(const wchar_t* className, WNDPROC procedure, const wchar_t* title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 1100, 800, nullptr,
                           nullptr, wc.hInstance, nullptr);
}

// A user at the dialogs: waits (up to 10 seconds) on a thread of its own for a window with the
// title, then acts on it. found tells whether it came up, done that the user is through.
class DialogUser {
public:
    DialogUser(const wchar_t* title, std::function<void(HWND)> act)
        : thread_([this, title, act] {
              for (int i = 0; i < 1000; ++i) {
                  if (HWND dialog = FindWindowW(nullptr, title)) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                      act(dialog);
                      found = true;
                      break;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              done = true;
          }) {}
    ~DialogUser() { thread_.join(); }
    std::atomic<bool> found{false}, done{false};

private:
    std::thread thread_;
};

} // namespace wintest

#endif
