// The Linux window layer on Xlib.
//
// Each window opens its own display connection, so the host's connection and ours never share
// state; every call happens on the thread that created the window (the frame checks this). The
// frame buffer is put on the window with MIT-SHM when the server offers it for this connection,
// with XPutImage otherwise. Pop-up menus are override-redirect windows; while any is open the
// pointer and the keyboard are grabbed so that a click outside closes them and Escape reaches them.
// Typed text is read as UTF-8 through an input method, opened when a text field first takes the
// keyboard, so that every keyboard layout (and dead keys and composing) gives its letters.
#if defined(__linux__)

#include "gui/platform_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#if defined(BRUME_HAVE_XSHM)
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace gui {
namespace {

// X errors on our own connections (a parent window the host destroyed before closing the editor,
// MIT-SHM refused by a remote server) are recorded and otherwise ignored; errors on any other
// connection go to the handler that was installed before ours. Xlib's default handler would end
// the host's process. Xlib has one handler for the whole process: ours is installed while at least
// one of our windows is open, and the one before it is put back when the last closes, so that no
// handler of the module is left behind once the host unloads it.
struct OurDisplay {
    Display* display;
    bool failed; // an error arrived since the last check
};
std::mutex displaysMutex;
std::vector<OurDisplay> ourDisplays;
XErrorHandler previousHandler = nullptr;

int onError(Display* display, XErrorEvent* error) {
    {
        std::lock_guard<std::mutex> lock(displaysMutex);
        for (OurDisplay& d : ourDisplays) {
            if (d.display == display) {
                d.failed = true;
                return 0;
            }
        }
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

void registerDisplay(Display* display) {
    std::lock_guard<std::mutex> lock(displaysMutex);
    ourDisplays.push_back({display, false});
    // (Re)installs ours, keeping the one before it unless that was ours already.
    const XErrorHandler old = XSetErrorHandler(onError);
    if (old != onError) previousHandler = old;
}

void unregisterDisplay(Display* display) {
    std::lock_guard<std::mutex> lock(displaysMutex);
    ourDisplays.erase(std::remove_if(ourDisplays.begin(), ourDisplays.end(),
                                     [display](const OurDisplay& d) { return d.display == display; }),
                      ourDisplays.end());
    if (!ourDisplays.empty()) return;
    // The last of ours: the handler before ours comes back, unless the host has installed another
    // one over ours meanwhile, which then stays.
    const XErrorHandler current = XSetErrorHandler(previousHandler);
    if (current != onError) XSetErrorHandler(current);
    previousHandler = nullptr;
}

// Whether an error arrived on the display since the last call (call after XSync).
bool takeFailure(Display* display) {
    std::lock_guard<std::mutex> lock(displaysMutex);
    for (OurDisplay& d : ourDisplays) {
        if (d.display == display) {
            const bool failed = d.failed;
            d.failed = false;
            return failed;
        }
    }
    return false;
}

int32_t buttonBit(unsigned int button) {
    switch (button) {
    case Button1: return kLButton;
    case Button2: return kMButton;
    case Button3: return kRButton;
    default: return 0;
    }
}

int32_t modifierBits(unsigned int state) {
    int32_t bits = 0;
    if (state & ShiftMask) bits |= kShift;
    if (state & ControlMask) bits |= kControl;
    if (state & Mod1Mask) bits |= kAlt;
    return bits;
}

int32_t heldButtons(unsigned int state) {
    int32_t bits = 0;
    if (state & Button1Mask) bits |= kLButton;
    if (state & Button2Mask) bits |= kMButton;
    if (state & Button3Mask) bits |= kRButton;
    return bits;
}

class X11Window final : public PlatformWindow {
public:
    X11Window(Display* display, Window parent, const CRect& size)
        : display_(display), parent_(parent), size_(size) {
        registerDisplay(display_);
        const int screen = DefaultScreen(display_);
        visual_ = DefaultVisual(display_, screen);
        depth_ = DefaultDepth(display_, screen);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display_, screen);
        attributes.border_pixel = 0;
        attributes.event_mask = kEventMask;
        window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(size.width()),
                                static_cast<unsigned>(size.height()), 0, depth_, InputOutput, visual_,
                                CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        XMapWindow(display_, window_);
        XSync(display_, False);
        valid_ = !takeFailure(display_);
        if (valid_) setUpShm();
        XFlush(display_);
    }

    // False when the window could not be made (the parent window does not exist).
    bool valid() const { return valid_; }

    ~X11Window() override {
        // Hosts may destroy their parent window (and so ours) before closing the editor: the
        // errors about windows already gone are ignored by our handler.
        for (auto& [id, popup] : popups_) XDestroyWindow(display_, popup.window);
        if (!popups_.empty()) {
            XUngrabPointer(display_, CurrentTime);
            XUngrabKeyboard(display_, CurrentTime);
        }
        popups_.clear();
        if (inputContext_) XDestroyIC(inputContext_);
        if (inputMethod_) XCloseIM(inputMethod_);
#if defined(BRUME_HAVE_XSHM)
        if (shmImage_) {
            XShmDetach(display_, &shmInfo_);
            XSync(display_, False);
            shmImage_->data = nullptr;
            XDestroyImage(shmImage_);
            shmdt(shmInfo_.shmaddr);
        }
#endif
        XFreeGC(display_, gc_);
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        XCloseDisplay(display_);
        unregisterDisplay(display_);
    }

    void present(const uint32_t* pixels, CCoord stride, const CRect& rect) override {
        framePixels_ = pixels;
        frameStride_ = stride;
        CRect r = rect;
        r.bound(CRect(0, 0, size_.width(), size_.height()));
        if (r.isEmpty() || !pixels) return;
#if defined(BRUME_HAVE_XSHM)
        if (shmImage_) {
            auto* dst = reinterpret_cast<uint32_t*>(shmImage_->data);
            const int dstStride = shmImage_->bytes_per_line / 4;
            for (CCoord y = r.top; y < r.bottom; ++y)
                std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride + r.left,
                            pixels + static_cast<ptrdiff_t>(y) * stride + r.left,
                            static_cast<size_t>(r.width()) * 4);
            XShmPutImage(display_, window_, gc_, shmImage_, r.left, r.top, r.left, r.top,
                         static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()), False);
            // The segment is rewritten by the next present: let the server finish reading it.
            XSync(display_, False);
            return;
        }
#endif
        putImage(window_, pixels, stride, size_.height(), r);
        XFlush(display_);
    }

    int32_t openPopup(const CRect& rect) override {
        if (rect.isEmpty()) return 0;
        int rootX = 0, rootY = 0;
        Window child = 0;
        const Window root = DefaultRootWindow(display_);
        XTranslateCoordinates(display_, window_, root, rect.left, rect.top, &rootX, &rootY, &child);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.save_under = True;
        attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
        attributes.event_mask =
            ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
        const Window window =
            XCreateWindow(display_, root, rootX, rootY, static_cast<unsigned>(rect.width()),
                          static_cast<unsigned>(rect.height()), 0, depth_, InputOutput, visual_,
                          CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWEventMask, &attributes);
        XMapRaised(display_, window);
        if (popups_.empty()) {
            XGrabPointer(display_, window_, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
            // The keys too (Escape closes the menus), wherever the host's keyboard focus is.
            XGrabKeyboard(display_, window_, True, GrabModeAsync, GrabModeAsync, CurrentTime);
        }
        const int32_t id = ++nextPopupId_;
        popups_[id] = Popup{window, rect, nullptr, 0};
        XFlush(display_);
        return id;
    }

    void presentPopup(int32_t id, const uint32_t* pixels, CCoord stride) override {
        auto it = popups_.find(id);
        if (it == popups_.end()) return;
        it->second.pixels = pixels;
        it->second.stride = stride;
        const CRect& r = it->second.rect;
        putImage(it->second.window, pixels, stride, r.height(), CRect(0, 0, r.width(), r.height()));
        XFlush(display_);
    }

    void closePopup(int32_t id) override {
        auto it = popups_.find(id);
        if (it == popups_.end()) return;
        XDestroyWindow(display_, it->second.window);
        popups_.erase(it);
        if (popups_.empty()) {
            XUngrabPointer(display_, CurrentTime);
            XUngrabKeyboard(display_, CurrentTime);
        }
        XFlush(display_);
    }

    void pollEvents(std::vector<WindowEvent>& out) override {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // The input method's own events (keys it composes) stay with it.
            if (inputMethod_ && XFilterEvent(&event, None)) continue;
            translate(event, out);
        }
    }

    void takeKeyboardFocus() override {
        if (!inputTried_) openInputContext();
        if (inputContext_) XSetICFocus(inputContext_);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XFlush(display_);
    }

    void releaseKeyboardFocus() override {
        if (inputContext_) XUnsetICFocus(inputContext_);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus == window_) XSetInputFocus(display_, parent_, RevertToParent, CurrentTime);
        XFlush(display_);
    }

    uintptr_t nativeHandle() const override {
        return static_cast<uintptr_t>(window_);
    }

    bool workArea(CRect& area) override {
        int x = 0, y = 0;
        Window child = 0;
        const int screen = DefaultScreen(display_);
        if (!XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
            return false;
        area = CRect::fromSize(-x, -y, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
        return true;
    }

private:
    static constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                       PointerMotionMask | KeyPressMask | FocusChangeMask |
                                       StructureNotifyMask;

    // The input method and this window's input context, once: the user's input method (as
    // XMODIFIERS names it, as every Xlib program reads it), else Xlib's built-in one, which
    // composes dead keys. Without either, keys are read as Latin-1.
    void openInputContext() {
        inputTried_ = true;
        if (!XSupportsLocale()) return;
        XSetLocaleModifiers("");
        inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        if (!inputMethod_) {
            XSetLocaleModifiers("@im=none");
            inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        }
        if (!inputMethod_) return;
        inputContext_ = XCreateIC(inputMethod_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                  XNClientWindow, window_, XNFocusWindow, window_, nullptr);
        if (!inputContext_) {
            XCloseIM(inputMethod_);
            inputMethod_ = nullptr;
            return;
        }
        // The events the input method needs to see as well (key releases for some).
        long filtered = 0;
        if (!XGetICValues(inputContext_, XNFilterEvents, &filtered, nullptr))
            XSelectInput(display_, window_, kEventMask | filtered);
    }

    // A key's text as UTF-8 (empty for none) and its key symbol.
    std::string lookUpKey(XKeyEvent& key, KeySym& sym) {
        sym = 0;
        if (!inputContext_) {
            // Latin-1 from XLookupString, as UTF-8.
            char text[16] = {};
            const int n = XLookupString(&key, text, sizeof text - 1, &sym, nullptr);
            const auto c = static_cast<unsigned char>(text[0]);
            if (n != 1) return {};
            if (c < 0x80) return std::string(1, static_cast<char>(c));
            return {static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f))};
        }
        std::string text(64, '\0');
        Status status = 0;
        int n =
            Xutf8LookupString(inputContext_, &key, text.data(), static_cast<int>(text.size()), &sym, &status);
        if (status == XBufferOverflow) {
            text.assign(static_cast<size_t>(n), '\0');
            n = Xutf8LookupString(inputContext_, &key, text.data(), n, &sym, &status);
        }
        if (status != XLookupKeySym && status != XLookupBoth) sym = 0;
        if ((status != XLookupChars && status != XLookupBoth) || n <= 0) return {};
        text.resize(static_cast<size_t>(n));
        return text;
    }

    struct Popup {
        Window window;
        CRect rect; // frame coordinates
        const uint32_t* pixels;
        CCoord stride;
    };

    void setUpShm() {
#if defined(BRUME_HAVE_XSHM)
        if (!XShmQueryExtension(display_)) return;
        shmImage_ =
            XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shmInfo_,
                            static_cast<unsigned>(size_.width()), static_cast<unsigned>(size_.height()));
        if (!shmImage_) return;
        if (shmImage_->bits_per_pixel != 32) {
            XDestroyImage(shmImage_);
            shmImage_ = nullptr;
            return;
        }
        shmInfo_.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(shmImage_->bytes_per_line) * shmImage_->height,
                   IPC_CREAT | 0600);
        if (shmInfo_.shmid < 0) {
            XDestroyImage(shmImage_);
            shmImage_ = nullptr;
            return;
        }
        shmInfo_.shmaddr = shmImage_->data = static_cast<char*>(shmat(shmInfo_.shmid, nullptr, 0));
        shmInfo_.readOnly = False;
        takeFailure(display_);
        const Bool attached = XShmAttach(display_, &shmInfo_);
        XSync(display_, False);
        // Marked for removal now: the segment goes away once both sides have detached.
        shmctl(shmInfo_.shmid, IPC_RMID, nullptr);
        if (!attached || takeFailure(display_) || shmInfo_.shmaddr == reinterpret_cast<char*>(-1)) {
            if (shmInfo_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shmInfo_.shmaddr);
            shmImage_->data = nullptr;
            XDestroyImage(shmImage_);
            shmImage_ = nullptr;
        }
#endif
    }

    // Puts rect of a packed ARGB buffer (width = stride) on a window with XPutImage.
    void putImage(Window window, const uint32_t* pixels, CCoord stride, CCoord height, const CRect& r) {
        if (!pixels || r.isEmpty()) return;
        XImage* image =
            XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                         const_cast<char*>(reinterpret_cast<const char*>(pixels)),
                         static_cast<unsigned>(stride), static_cast<unsigned>(height), 32, stride * 4);
        if (!image) return;
        image->byte_order = LSBFirst;
        XPutImage(display_, window, gc_, image, r.left, r.top, r.left, r.top,
                  static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
        image->data = nullptr; // the pixels are the caller's
        XDestroyImage(image);
    }

    // Frame coordinates of a point reported relative to one of our windows.
    CPoint toFrame(Window window, int x, int y) const {
        for (const auto& [id, popup] : popups_)
            if (popup.window == window) return CPoint(x + popup.rect.left, y + popup.rect.top);
        return CPoint(x, y);
    }

    void translate(XEvent& event, std::vector<WindowEvent>& out) {
        WindowEvent e;
        switch (event.type) {
        case Expose:
            if (event.xexpose.window == window_) {
                const CRect r = CRect::fromSize(event.xexpose.x, event.xexpose.y, event.xexpose.width,
                                                event.xexpose.height);
                if (framePixels_) present(framePixels_, frameStride_, r);
            } else {
                for (auto& [id, popup] : popups_)
                    if (popup.window == event.xexpose.window && popup.pixels)
                        putImage(popup.window, popup.pixels, popup.stride, popup.rect.height(),
                                 CRect(0, 0, popup.rect.width(), popup.rect.height()));
            }
            return;
        case ButtonPress:
        case ButtonRelease: {
            const int32_t bit = buttonBit(event.xbutton.button);
            if (!bit) return; // wheel
            e.type = event.type == ButtonPress ? WindowEvent::kMouseDown : WindowEvent::kMouseUp;
            e.where = toFrame(event.xbutton.window, event.xbutton.x, event.xbutton.y);
            e.buttons = bit | modifierBits(event.xbutton.state);
            e.timeMs = event.xbutton.time;
            out.push_back(e);
            return;
        }
        case MotionNotify:
            e.type = WindowEvent::kMouseMoved;
            e.where = toFrame(event.xmotion.window, event.xmotion.x, event.xmotion.y);
            e.buttons = heldButtons(event.xmotion.state) | modifierBits(event.xmotion.state);
            e.timeMs = event.xmotion.time;
            out.push_back(e);
            return;
        case KeyPress: {
            KeySym sym = 0;
            const std::string text = lookUpKey(event.xkey, sym);
            e.key.modifiers = modifierBits(event.xkey.state);
            switch (sym) {
            case XK_BackSpace: e.key.virt = kKeyBack; break;
            case XK_Delete: e.key.virt = kKeyDelete; break;
            case XK_Return:
            case XK_KP_Enter: e.key.virt = kKeyReturn; break;
            case XK_Escape: e.key.virt = kKeyEscape; break;
            case XK_Tab: e.key.virt = kKeyTab; break;
            case XK_Left: e.key.virt = kKeyLeft; break;
            case XK_Right: e.key.virt = kKeyRight; break;
            case XK_Up: e.key.virt = kKeyUp; break;
            case XK_Down: e.key.virt = kKeyDown; break;
            case XK_Home: e.key.virt = kKeyHome; break;
            case XK_End: e.key.virt = kKeyEnd; break;
            default: break;
            }
            if (e.key.virt != kKeyNone) {
                e.type = WindowEvent::kKey;
                out.push_back(e);
            } else if ((event.xkey.state & ControlMask) &&
                       ((sym >= XK_a && sym <= XK_z) || (sym >= XK_A && sym <= XK_Z))) {
                // A shortcut (Control+A): the letter with its modifiers, not the control character.
                e.type = WindowEvent::kKey;
                e.key.character = static_cast<int32_t>(sym >= XK_a ? sym : sym - XK_A + XK_a);
                out.push_back(e);
            } else {
                // One event per character (an input method may commit several at once), control
                // characters left out.
                e.type = WindowEvent::kText;
                for (size_t at = 0; at < text.size();) {
                    size_t length = 1;
                    while (at + length < text.size() &&
                           (static_cast<unsigned char>(text[at + length]) & 0xc0) == 0x80)
                        ++length;
                    const auto first = static_cast<unsigned char>(text[at]);
                    if (first >= 32 && first != 127 && length < sizeof e.text) {
                        std::memset(e.text, 0, sizeof e.text);
                        std::memcpy(e.text, text.data() + at, length);
                        out.push_back(e);
                    }
                    at += length;
                }
            }
            return;
        }
        case FocusOut:
            if (event.xfocus.window == window_ && event.xfocus.mode == NotifyNormal &&
                event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer) {
                e.type = WindowEvent::kFocusLost;
                out.push_back(e);
            }
            return;
        default: return;
        }
    }

    Display* display_;
    Window parent_;
    CRect size_;
    bool valid_ = false;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Window window_ = 0;
    GC gc_ = nullptr;
    const uint32_t* framePixels_ = nullptr;
    CCoord frameStride_ = 0;
    std::map<int32_t, Popup> popups_;
    int32_t nextPopupId_ = 0;
    bool inputTried_ = false;
    XIM inputMethod_ = nullptr;
    XIC inputContext_ = nullptr;
#if defined(BRUME_HAVE_XSHM)
    XImage* shmImage_ = nullptr;
    XShmSegmentInfo shmInfo_{};
#endif
};

} // namespace

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, const CRect& size) {
    if (!parent || size.isEmpty()) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    // The frame buffer's words go to the server as they are: a 24- or 32-bit true-colour visual
    // with red in bits 16..23 is required.
    const int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff) {
        XCloseDisplay(display);
        return nullptr;
    }
    auto window =
        std::make_unique<X11Window>(display, static_cast<Window>(reinterpret_cast<uintptr_t>(parent)), size);
    if (!window->valid()) return nullptr; // the parent window does not exist
    return window;
}

} // namespace gui

#endif
