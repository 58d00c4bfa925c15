/*
 * Converts between UTF-8 and UTF-16 through the system's code-page calls: each allocating
 * conversion first measures the output (null buffer, size 0), then converts into a string of
 * exactly that length; widenInto converts in one call straight into the caller's buffer.
 */
#ifdef _WIN32

#include "os/wide_text.h"

#include <windows.h>

namespace os {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

bool widenInto(const char* text, wchar_t* out, size_t size) {
    if (!text || !out || size == 0) return false;
    // A length of -1 converts through the terminating zero, so n counts it, and the call answers 0
    // when the buffer is too small.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, out, static_cast<int>(size));
    return n > 0;
}

} // namespace os

#endif
