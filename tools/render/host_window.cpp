/*
 * Creates a visible top-level window to serve as the parent of a plug-in editor. On Windows it is
 * a window of the system STATIC class. On Linux it is an X11 window, made only when DISPLAY is set
 * and a connection opens. The constructor keeps the handle in parent_, and on X11 the connection
 * in display_. The destructor releases them, and processEvents drains Windows messages or syncs
 * X11. Where no window is made both stay null.
 */
#include "host_window.h"

#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <X11/Xlib.h>
#endif

HostWindow::HostWindow(int width, int height, const char* title) {
#if defined(_WIN32)
    // The system's static control class: a plain window that needs no class of its own.
    RECT frame{0, 0, width, height};
    // AdjustWindowRect grows the rectangle by the frame and caption, so the client area, not the
    // outer window, is width × height.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window =
        CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, CW_USEDEFAULT,
                        CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                        GetModuleHandleA(nullptr), nullptr);
    parent_ = window;
    // Dispatches the messages queued while the window was created, before an editor attaches to
    // it.
    processEvents();
#elif defined(__linux__)
    // Checking DISPLAY first skips the connection attempt when none is set. On return both handles
    // stay null.
    Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (!display) return;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, 0, 0);
    XStoreName(display, window, title);
    XMapWindow(display, window);
    // XSync sends the map request to the server and waits, so the window exists there before an
    // editor uses it as a parent.
    XSync(display, False);
    display_ = display;
    // The X Window id is stored in the void* through uintptr_t. The destructor converts it back
    // the same way.
    parent_ = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
#else
    (void)width;
    (void)height;
    (void)title;
#endif
}

HostWindow::~HostWindow() {
#if defined(_WIN32)
    if (parent_) DestroyWindow(static_cast<HWND>(parent_));
#elif defined(__linux__)
    // display_ is set only after the window was created, so a non-null display_ means both must be
    // released.
    if (display_) {
        Display* display = static_cast<Display*>(display_);
        XDestroyWindow(display, static_cast<Window>(reinterpret_cast<uintptr_t>(parent_)));
        XCloseDisplay(display);
    }
#endif
}

void HostWindow::processEvents() {
#if defined(_WIN32)
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
#elif defined(__linux__)
    if (display_) XSync(static_cast<Display*>(display_), False);
#endif
}
