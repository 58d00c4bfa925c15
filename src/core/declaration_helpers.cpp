/*
 * Formats printf-style text and adds parameters or layout nodes to a ParameterRegistry. `declare`
 * formats the descriptor, then hands a new Parameter to the registry's add. `nameGroup` renames
 * the registry's last layout entry, so a group must be opened first. `element` and `spacer` append
 * fixed-size layout nodes.
 */
#include "core/declaration_helpers.h"

#include <cstdarg>
#include <cstdio>

#include "core/parameter.h"
#include "core/parameter_registry.h"

namespace decl {

namespace {
// The whole formatted text, however long: descriptors and names are hashed, so none may be cut.
std::string vformat(const char* pattern, va_list args) {
    char text[256];
    va_list again;
    // The first vsnprintf consumes args, so a copy is kept for the second pass when the text
    // overflows.
    va_copy(again, args);
    const int length = std::vsnprintf(text, sizeof text, pattern, args);
    std::string result;
    // A 300-character result reports 300, which is not below 256, so it is printed again into a
    // sized string; a zero or negative length gives an empty string.
    if (length > 0 && static_cast<size_t>(length) < sizeof text) {
        result.assign(text, static_cast<size_t>(length));
    } else if (length > 0) {
        result.resize(static_cast<size_t>(length));
        std::vsnprintf(result.data(), result.size() + 1, pattern, again);
    }
    va_end(again);
    return result;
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
    // A spacer is just an element with an empty name.
    element(registry, "", width, height);
}

} // namespace decl
