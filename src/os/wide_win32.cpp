/*
 * Conversions for wide Windows calls: each first measures its output and then converts into a
 * buffer of that length; sizes beyond INT_MAX are refused because the system calls take int
 * lengths.
 */
#ifdef _WIN32

#include "os/wide_win32.h"

#include <windows.h>

#include <climits>

namespace os {

std::wstring toWide(const std::string& text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
    const int bytes = static_cast<int>(text.size());
    UINT codePage = CP_UTF8;
    // MB_ERR_INVALID_CHARS makes the measure fail (0) on any invalid UTF-8 sequence instead of
    // substituting, and that failure is the test for switching to CP_ACP.
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
    if (length <= 0) {
        codePage = CP_ACP;
        length = MultiByteToWideChar(codePage, 0, text.data(), bytes, nullptr, 0);
        if (length <= 0) return {};
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    // The second call omits the flag, because the measure has already shown that the text converts
    // in this code page.
    MultiByteToWideChar(codePage, 0, text.data(), bytes, wide.data(), length);
    return wide;
}

std::string fromWide(const wchar_t* text, int length) {
    if (!text || length == 0) return {};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), bytes, nullptr, nullptr);
    // A length of -1 converts the terminating zero as well.
    if (length < 0 && !narrow.empty() && narrow.back() == '\0') narrow.pop_back();
    return narrow;
}

bool toWideInto(const char* text, wchar_t* out, size_t size) {
    if (!text || !out || size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
    return MultiByteToWideChar(CP_UTF8, 0, text, -1, out, static_cast<int>(size)) > 0;
}

} // namespace os

#endif
