// Small helpers that every module's parameter declaration uses: a parameter from a printf-style
// descriptor, names for the group just opened, and fixed panel elements.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class Parameter;
class ParameterRegistry;

#if defined(__GNUC__)
#define BRUME_PRINTF_CHECK(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define BRUME_PRINTF_CHECK(fmt, first)
#endif

namespace decl {

using Dirty = std::atomic<uint8_t>;

// Text formatted with printf rules, for descriptors and layout names.
BRUME_PRINTF_CHECK(1, 2) std::string formatText(const char* pattern, ...);

// Appends a new parameter whose descriptor is a printf format filled with the remaining arguments.
BRUME_PRINTF_CHECK(10, 11)
Parameter* declare(ParameterRegistry& registry, int width, int height, const char* unit, float* value,
                   int curve, float centre, float halfRange, Dirty* dirty, const char* descriptor, ...);

// Names the row, column or page just opened; the skin gives the name a layer that places the group.
void nameGroup(ParameterRegistry& registry, const std::string& name);

// A named fixed-size element (display or button); an empty name makes a spacer.
void element(ParameterRegistry& registry, const std::string& name, int width, int height);
void spacer(ParameterRegistry& registry, int width, int height);

} // namespace decl
