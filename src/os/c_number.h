// Reading numbers from text the same way whatever locale the host has set.
#pragma once

namespace os {

// The runtime's text-to-number conversion (strtod) in the "C" locale: leading white space skipped,
// the longest valid prefix taken ("12", ".5", "-3", "1e3", "0x10", "inf", "nan"), and 0 when the text
// starts with no number. The decimal point is always '.', even while the process runs under a
// locale whose decimal separator is ','. When end is given it receives the first character not used.
// A null text reads as 0.
double parseDoubleC(const char* text, const char** end = nullptr);

} // namespace os
