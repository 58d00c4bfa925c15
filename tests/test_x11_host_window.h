// What the real-window editor tests share: a host's parent window on the X display (Xvfb in CI),
// and the host's idle pump. Linux only.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "vst2/aeffect.h"

// The host's top-level window, mapped, that the editor opens inside. open() answers false when no
// display can be reached (the caller skips its test).
struct X11HostWindow {
    bool open(unsigned width, unsigned height) {
        // xvfb-run may still be bringing its server up.
        for (int attempt = 0; attempt < 200 && !display; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!display) return false;
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
        XSelectInput(display, parent, StructureNotifyMask);
        XMapWindow(display, parent);
        XEvent e;
        do XNextEvent(display, &e);
        while (e.type != MapNotify);
        return true;
    }
    void close() {
        if (!display) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
        display = nullptr;
        parent = 0;
    }
    // Calls the editor's idle as a host does, every 2 ms, until done() holds or 3 s have passed.
    bool pump(AEffect* effect, const std::function<bool()>& done) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
            XSync(display, False);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    Display* display = nullptr;
    Window parent = 0;
};
