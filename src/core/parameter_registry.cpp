/*
 * Holds the parameters, aliases and layout nodes that declarers append in order, together with the
 * hash index built when declaration ends. Aliases and layout nodes record the parameter count at
 * the moment they are added, so they refer to the next parameter declared. The scope classes
 * append a group's opening node on construction and its LayoutEnd on destruction, and
 * layoutIsBalanced checks the nesting that results.
 */
#include "core/parameter_registry.h"

#include "core/parameter_lookup.h"

ParameterRegistry::ParameterRegistry() = default;

// Parameters are deleted before the vectors are cleared; deleting a null entry does nothing.
ParameterRegistry::~ParameterRegistry() {
    for (Parameter* parameter : parameters) delete parameter;
    layout.clear();
    aliases.clear();
    parameters.clear();
}

Parameter* ParameterRegistry::add(Parameter* parameter) {
    parameters.push_back(parameter);
    return parameter;
}

Parameter* ParameterRegistry::at(int32_t index) const {
    // The cast to unsigned turns a negative index, such as -1 into 4294967295, into one past any
    // size, so a single comparison rejects both ends.
    if (static_cast<uint32_t>(index) >= parameters.size()) return nullptr;
    return parameters[static_cast<size_t>(index)];
}

void ParameterRegistry::addLayoutNode(int kind, const std::string& name, int width, int height, void* data,
                                      const std::string& text) {
    LayoutNode node;
    node.paramIndex = size();
    node.kind = kind;
    node.name = name;
    node.text = text;
    node.labelStyle = 1;
    node.data = data;
    node.width = width;
    node.height = height;
    layout.push_back(std::move(node));
}

void ParameterRegistry::addAlias(const std::string& name, uint32_t (*convert)(uint32_t)) {
    aliases.push_back(ParameterAlias{name, size(), convert});
}

void ParameterRegistry::resetAll(bool force) {
    for (Parameter* parameter : parameters) {
        if (!parameter || (parameter->isGlobal && !force)) continue;
        parameter->setValue(parameter->defaultValue);
    }
}

bool ParameterRegistry::endDeclaration() {
    // Building a fresh index on each call keeps it in step with the registry, and lookup() stops
    // handing it out once the counts change.
    lookup_ = std::make_unique<ParameterLookup>(*this);
    return true;
}

const ParameterLookup* ParameterRegistry::lookup() const {
    return lookup_ && lookup_->matches(*this) ? lookup_.get() : nullptr;
}

LayoutRowScope::LayoutRowScope(ParameterRegistry& registry) : registry_(registry) {
    registry_.addLayoutNode(LayoutRow, std::string(), 0, 0, nullptr, std::string());
}

LayoutRowScope::~LayoutRowScope() {
    registry_.addLayoutNode(LayoutEnd, std::string(), 0, 0, nullptr, std::string());
}

LayoutColumnScope::LayoutColumnScope(ParameterRegistry& registry) : registry_(registry) {
    registry_.addLayoutNode(LayoutColumn, std::string(), 0, 0, nullptr, std::string());
}

LayoutColumnScope::~LayoutColumnScope() {
    registry_.addLayoutNode(LayoutEnd, std::string(), 0, 0, nullptr, std::string());
}

LayoutPageScope::LayoutPageScope(ParameterRegistry& registry, const char* name, float* selector)
    : registry_(registry) {
    registry_.addLayoutNode(LayoutPage, name ? std::string(name) : std::string(), 0, 0, selector,
                            std::string());
}

LayoutPageScope::~LayoutPageScope() {
    registry_.addLayoutNode(LayoutEnd, std::string(), 0, 0, nullptr, std::string());
}

bool layoutIsBalanced(const std::vector<LayoutNode>& layout) {
    // Example: Row, Page, End, End ends at depth 0 and passes; a leading End drops depth to -1 and
    // fails at once; a lone Row ends at 1 and fails.
    long depth = 0;
    for (const LayoutNode& node : layout) {
        if (node.kind == LayoutRow || node.kind == LayoutColumn || node.kind == LayoutPage)
            ++depth;
        else if (node.kind == LayoutEnd && --depth < 0)
            return false;
    }
    return depth == 0;
}
