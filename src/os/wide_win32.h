// Windows: texts are UTF-8 inside the program and UTF-16 at the system's wide calls, so that file
// names and environment values outside the ANSI code page (a folder named in Cyrillic or Chinese on
// a Western system) reach the file system unchanged.
#pragma once

#ifdef _WIN32

#include <cstddef>
#include <string>

namespace os {

// A program text as UTF-16 for a wide Windows call. A text that is not UTF-8 (a name an older file
// or an ANSI call gave) is read in the ANSI code page, as the narrow calls read it.
std::wstring toWide(const std::string& text);

// UTF-16 from a wide Windows call as UTF-8; length in characters, or -1 for a text ending in zero.
std::string fromWide(const wchar_t* text, int length = -1);

// A UTF-8 text ending in zero as UTF-16 into a caller's buffer of size characters; false when it
// does not fit. Allocates nothing (for callers that may run on the audio thread).
bool toWideInto(const char* text, wchar_t* out, size_t size);

} // namespace os

#endif
