// Windows: the program's UTF-8 texts and the system's wide (UTF-16) ones.
#pragma once

#ifdef _WIN32

#include <cstddef>
#include <string>

namespace os {

// UTF-8 to UTF-16 and back (invalid sequences become U+FFFD).
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
// widen into a caller's buffer of size characters; false when it does not fit. Allocates nothing.
bool widenInto(const char* text, wchar_t* out, size_t size);

} // namespace os

#endif
