// The Windows window layer on Win32 and GDI.
//
// The kit's window is a child of the host's window; the frame buffer's ARGB words are exactly a
// top-down 32-bit DIB, so rectangles of it go to the screen with SetDIBitsToDevice. Input arrives
// through the host's message loop at the window procedure, which queues it for pollEvents.
//
// Pop-up menus are the kit's own, drawn like the rest of the editor, in borderless pop-up windows
// that never take the activation. While any is open the kit window captures the mouse, so that
// every click (in a pop-up, in the frame or outside both) reaches the kit in frame coordinates and
// a click outside closes the menus, and holds the keyboard focus, so that Escape closes them, as on
// Linux.
#if defined(_WIN32)

#include "gui/platform_window.h"

#include <windows.h>

#include <map>
#include <string>

namespace gui {
namespace {

HINSTANCE ownInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownInstance), &module);
    return module;
}

// Window classes are registered per module: two copies of the plug-in in one process (different
// builds) must not share a window procedure.
std::wstring className(const wchar_t* kind) {
    wchar_t name[64];
    wsprintfW(name, L"TolvarBrume%s%p", kind, static_cast<void*>(ownInstance()));
    return name;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK popupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

bool registerClasses() {
    const HINSTANCE instance = ownInstance();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(instance, className(L"Frame").c_str(), &wc)) return true;
    static std::wstring frameName, popupName;
    frameName = className(L"Frame");
    popupName = className(L"Popup");
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = frameName.c_str();
    if (!RegisterClassExW(&wc)) return false;
    wc.lpfnWndProc = popupProc;
    wc.style = CS_DROPSHADOW;
    wc.lpszClassName = popupName.c_str();
    return RegisterClassExW(&wc) != 0;
}

int32_t modifierBits() {
    int32_t bits = 0;
    if (GetKeyState(VK_SHIFT) < 0) bits |= kShift;
    if (GetKeyState(VK_CONTROL) < 0) bits |= kControl;
    if (GetKeyState(VK_MENU) < 0) bits |= kAlt;
    return bits;
}

int32_t heldButtons(WPARAM wParam) {
    int32_t bits = 0;
    if (wParam & MK_LBUTTON) bits |= kLButton;
    if (wParam & MK_MBUTTON) bits |= kMButton;
    if (wParam & MK_RBUTTON) bits |= kRButton;
    return bits;
}

CPoint pointOf(LPARAM lParam) {
    // Signed: with the mouse captured, points left of or above the window are negative.
    return CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
}

// One UTF-16 unit (a character of the basic plane) as UTF-8; false for surrogates and controls.
bool toUtf8(wchar_t c, char out[8]) {
    const unsigned u = c;
    if (u < 32 || u == 127 || (u >= 0xd800 && u <= 0xdfff)) return false;
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
    } else if (u < 0x800) {
        out[0] = static_cast<char>(0xc0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3f));
    } else {
        out[0] = static_cast<char>(0xe0 | (u >> 12));
        out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
        out[2] = static_cast<char>(0x80 | (u & 0x3f));
    }
    return true;
}

class Win32Window final : public PlatformWindow {
public:
    Win32Window(HWND parent, const CRect& size) : parent_(parent), size_(size) {
        window_ =
            CreateWindowExW(0, className(L"Frame").c_str(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                            0, size.width(), size.height(), parent, nullptr, ownInstance(), nullptr);
        if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~Win32Window() override {
        for (auto& [id, popup] : popups_) DestroyWindow(popup.window);
        popups_.clear();
        if (GetCapture() == window_) ReleaseCapture();
        if (window_ && IsWindow(window_)) {
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }

    bool valid() const { return window_ != nullptr; }

    void present(const uint32_t* pixels, CCoord strideWords, const CRect& rect) override {
        framePixels_ = pixels;
        frameStride_ = strideWords;
        if (!pixels || !IsWindow(window_)) return;
        HDC dc = GetDC(window_);
        if (!dc) return;
        blit(dc, pixels, strideWords, size_.height(), rect);
        ReleaseDC(window_, dc);
    }

    int32_t openPopup(const CRect& rect) override {
        if (rect.isEmpty() || !IsWindow(window_)) return 0;
        POINT origin{rect.left, rect.top};
        ClientToScreen(window_, &origin);
        HWND owner = GetAncestor(window_, GA_ROOT);
        HWND popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                                     className(L"Popup").c_str(), L"", WS_POPUP, origin.x, origin.y,
                                     rect.width(), rect.height(), owner, nullptr, ownInstance(), nullptr);
        if (!popup) return 0;
        const int32_t id = ++nextPopupId_;
        popups_[id] = Popup{popup, rect, nullptr, 0};
        SetWindowLongPtrW(popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(popup, SW_SHOWNOACTIVATE);
        SetCapture(window_);
        // The pop-ups never take the activation, so the keys (Escape) go to the kit window while
        // any is open; the window that had them gets them back when the last one closes.
        if (popups_.size() == 1) {
            HWND focus = GetFocus();
            focusBeforePopup_ = focus != window_ ? focus : nullptr;
            SetFocus(window_);
        }
        return id;
    }

    void presentPopup(int32_t id, const uint32_t* pixels, CCoord strideWords) override {
        auto it = popups_.find(id);
        if (it == popups_.end()) return;
        it->second.pixels = pixels;
        it->second.stride = strideWords;
        paintPopup(it->second, nullptr);
    }

    void closePopup(int32_t id) override {
        auto it = popups_.find(id);
        if (it == popups_.end()) return;
        DestroyWindow(it->second.window);
        popups_.erase(it);
        if (!popups_.empty()) return;
        if (GetCapture() == window_) ReleaseCapture();
        if (focusBeforePopup_ && GetFocus() == window_ && IsWindow(focusBeforePopup_))
            SetFocus(focusBeforePopup_);
        focusBeforePopup_ = nullptr;
    }

    void pollEvents(std::vector<WindowEvent>& out) override {
        out.insert(out.end(), queued_.begin(), queued_.end());
        queued_.clear();
    }

    void takeKeyboardFocus() override {
        if (IsWindow(window_)) SetFocus(window_);
    }

    void releaseKeyboardFocus() override {
        if (GetFocus() == window_ && IsWindow(parent_)) SetFocus(parent_);
    }

    uintptr_t nativeHandle() const override { return reinterpret_cast<uintptr_t>(window_); }

    bool workArea(CRect& area) override {
        POINT origin{0, 0};
        if (!IsWindow(window_) || !ClientToScreen(window_, &origin)) return false;
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info)) return false;
        const RECT& r = info.rcWork;
        area = CRect(r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y);
        return true;
    }

    LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        WindowEvent e;
        e.timeMs = static_cast<uint64_t>(GetMessageTime()) & 0xffffffffu;
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            const RECT& r = ps.rcPaint;
            if (framePixels_)
                blit(dc, framePixels_, frameStride_, size_.height(), CRect(r.left, r.top, r.right, r.bottom));
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1; // every pixel is ours
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MBUTTONUP:
        case WM_RBUTTONUP: {
            const bool down =
                message == WM_LBUTTONDOWN || message == WM_MBUTTONDOWN || message == WM_RBUTTONDOWN;
            e.type = down ? WindowEvent::kMouseDown : WindowEvent::kMouseUp;
            e.where = pointOf(lParam);
            e.buttons = (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)   ? kLButton
                        : (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) ? kMButton
                                                                                 : kRButton;
            e.buttons |= modifierBits();
            queued_.push_back(e);
            // A drag keeps reporting outside the window; pop-ups hold the capture themselves.
            if (down && popups_.empty()) SetCapture(hwnd);
            if (!down && popups_.empty() && !(wParam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) &&
                GetCapture() == hwnd)
                ReleaseCapture();
            return 0;
        }
        case WM_MOUSEMOVE:
            e.type = WindowEvent::kMouseMoved;
            e.where = pointOf(lParam);
            e.buttons = heldButtons(wParam) | modifierBits();
            queued_.push_back(e);
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            e.key.modifiers = modifierBits();
            switch (wParam) {
            case VK_BACK: e.key.virt = kKeyBack; break;
            case VK_DELETE: e.key.virt = kKeyDelete; break;
            case VK_RETURN: e.key.virt = kKeyReturn; break;
            case VK_ESCAPE: e.key.virt = kKeyEscape; break;
            case VK_TAB: e.key.virt = kKeyTab; break;
            case VK_LEFT: e.key.virt = kKeyLeft; break;
            case VK_RIGHT: e.key.virt = kKeyRight; break;
            case VK_UP: e.key.virt = kKeyUp; break;
            case VK_DOWN: e.key.virt = kKeyDown; break;
            case VK_HOME: e.key.virt = kKeyHome; break;
            case VK_END: e.key.virt = kKeyEnd; break;
            default: break;
            }
            // Control+A (select all) as the letter with its modifiers; without Alt, since Control and
            // Alt together are AltGr, which types characters.
            if (e.key.virt == kKeyNone && wParam == 'A' && (e.key.modifiers & (kControl | kAlt)) == kControl)
                e.key.character = 'a';
            else if (e.key.virt == kKeyNone)
                break; // characters come as WM_CHAR
            e.type = WindowEvent::kKey;
            queued_.push_back(e);
            return 0;
        }
        case WM_CHAR:
            if (toUtf8(static_cast<wchar_t>(wParam), e.text)) {
                e.type = WindowEvent::kText;
                queued_.push_back(e);
            }
            return 0;
        case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
        case WM_KILLFOCUS:
            e.type = WindowEvent::kFocusLost;
            queued_.push_back(e);
            return 0;
        default: break;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    LRESULT handlePopup(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            for (auto& [id, popup] : popups_)
                if (popup.window == hwnd) paintPopup(popup, dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        default: break;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

private:
    struct Popup {
        HWND window;
        CRect rect; // frame coordinates
        const uint32_t* pixels;
        CCoord stride;
    };

    // Puts rect of a top-down ARGB buffer (rows stride words apart, height rows) on a device.
    static void blit(HDC dc, const uint32_t* pixels, CCoord stride, CCoord height, CRect r) {
        if (r.left < 0) r.left = 0;
        if (r.top < 0) r.top = 0;
        if (r.right > stride) r.right = stride;
        if (r.bottom > height) r.bottom = height;
        if (r.isEmpty()) return;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = stride;
        info.bmiHeader.biHeight = -r.height(); // top-down rows from r.top on
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(r.width()), static_cast<DWORD>(r.height()),
                          r.left, 0, 0, static_cast<UINT>(r.height()),
                          pixels + static_cast<size_t>(r.top) * stride, &info, DIB_RGB_COLORS);
    }

    void paintPopup(const Popup& popup, HDC given) {
        if (!popup.pixels) return;
        HDC dc = given ? given : GetDC(popup.window);
        if (!dc) return;
        blit(dc, popup.pixels, popup.stride, popup.rect.height(),
             CRect(0, 0, popup.rect.width(), popup.rect.height()));
        if (!given) ReleaseDC(popup.window, dc);
    }

    HWND parent_;
    CRect size_;
    HWND window_ = nullptr;
    const uint32_t* framePixels_ = nullptr;
    CCoord frameStride_ = 0;
    std::vector<WindowEvent> queued_;
    std::map<int32_t, Popup> popups_;
    int32_t nextPopupId_ = 0;
    HWND focusBeforePopup_ = nullptr;
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) return self->handle(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK popupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) return self->handlePopup(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, const CRect& size) {
    if (!parent || size.isEmpty() || !IsWindow(static_cast<HWND>(parent)) || !registerClasses())
        return nullptr;
    auto window = std::make_unique<Win32Window>(static_cast<HWND>(parent), size);
    if (!window->valid()) return nullptr;
    return window;
}

} // namespace gui

#endif
