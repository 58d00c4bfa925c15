#include "os/c_number.h"

#include <locale.h> // newlocale / _create_locale
#include <stdlib.h> // strtod_l / _strtod_l

namespace os {

namespace {

#ifdef _WIN32
using CLocale = _locale_t;
CLocale makeCLocale() {
    return _create_locale(LC_ALL, "C");
}
double strtodIn(const char* text, char** end, CLocale locale) {
    return _strtod_l(text, end, locale);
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
    const double value = locale ? strtodIn(text, &stop, locale) : std::strtod(text, &stop);
    if (end) *end = stop;
    return value;
}

} // namespace os
