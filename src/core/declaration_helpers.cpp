#include "core/declaration_helpers.h"

#include <cstdarg>
#include <cstdio>

#include "core/parameter.h"
#include "core/parameter_registry.h"

namespace decl {

namespace {
std::string vformat(const char* pattern, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, pattern, args);
    return text;
}
} // namespace

std::string formatText(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::string text = vformat(pattern, args);
    va_end(args);
    return text;
}

Parameter* declare(ParameterRegistry& registry, int width, int height, const char* unit, float* value,
                   int curve, float centre, float halfRange, Dirty* dirty, const char* descriptor, ...) {
    va_list args;
    va_start(args, descriptor);
    const std::string text = vformat(descriptor, args);
    va_end(args);
    return registry.add(
        new Parameter(width, height, text.c_str(), unit, value, curve, centre, halfRange, dirty));
}

void nameGroup(ParameterRegistry& registry, const std::string& name) {
    registry.layout.back().name = name;
}

void element(ParameterRegistry& registry, const std::string& name, int width, int height) {
    registry.addLayoutNode(LayoutElement, name, width, height, nullptr, "");
}

void spacer(ParameterRegistry& registry, int width, int height) {
    element(registry, "", width, height);
}

} // namespace decl
