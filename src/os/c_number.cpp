#include "os/c_number.h"

#include <locale.h> // newlocale / _create_locale
#include <stdlib.h> // strtod_l / _strtod_l

#ifdef _WIN32
#include <charconv>
#include <cstring>
#endif

namespace os {

namespace {

#ifdef _WIN32
using CLocale = _locale_t;
CLocale makeCLocale() {
    return _create_locale(LC_ALL, "C");
}
// The Windows runtime's strtod reads neither hexadecimal numbers nor "inf" and "nan"; those forms
// are read by the standard library's locale-free conversion, everything else by _strtod_l.
double strtodIn(const char* text, char** end, CLocale locale) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* last = p + std::strlen(p);
    double value = 0.0;
    std::from_chars_result read{p, std::errc::invalid_argument};
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        read = std::from_chars(p + 2, last, value, std::chars_format::hex);
    else if (*p == 'i' || *p == 'I' || *p == 'n' || *p == 'N')
        read = std::from_chars(p, last, value);
    if (read.ec != std::errc()) return locale ? _strtod_l(text, end, locale) : std::strtod(text, end);
    if (end) *end = const_cast<char*>(read.ptr);
    return negative ? -value : value;
}
#else
using CLocale = locale_t;
CLocale makeCLocale() {
    return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
}
double strtodIn(const char* text, char** end, CLocale locale) {
    return strtod_l(text, end, locale);
}
#endif

// Made once per process and never freed: every thread may use it for the life of the process.
CLocale cLocale() {
    static const CLocale locale = makeCLocale();
    return locale;
}

} // namespace

double parseDoubleC(const char* text, const char** end) {
    if (!text) {
        if (end) *end = text;
        return 0.0;
    }
    char* stop = nullptr;
    const CLocale locale = cLocale();
    // Without a locale object (out of memory at start-up) the process locale is the only choice.
#ifdef _WIN32
    const double value = strtodIn(text, &stop, locale);
#else
    const double value = locale ? strtodIn(text, &stop, locale) : std::strtod(text, &stop);
#endif
    if (end) *end = stop;
    return value;
}

} // namespace os
