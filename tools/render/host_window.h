// A top-level window of the host program's own, for a plug-in's editor to open in as it does in a
// real host: an X11 window on Linux (when an X display is set), a Win32 window on Windows.
#pragma once

class HostWindow {
public:
    // Makes and shows a window of the given inner size with the title; none when the system has no
    // display for it (parent() is then null and an editor opens offscreen).
    HostWindow(int width, int height, const char* title);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The parent handle an editor is opened with (an X11 Window or an HWND), or null.
    void* parent() const { return parent_; }
    // Handles what the window system has for the window (Windows: its queued messages).
    void processEvents();

private:
    void* parent_ = nullptr;
    void* display_ = nullptr; // the X11 connection
};
