// The list of every parameter, the common-name aliases of older programs, and the panel
// declaration tree.
//
// The position of a parameter in `parameters` is its host index. The registry owns the parameters
// (created with new by their declarers, deleted here) and is therefore not copyable. The panel
// declaration tree is a flat list of LayoutNodes: rows, columns and pages open groups that one
// LayoutEnd each closes, elements and labels are fixed-size leaves, and each node records how many
// parameters were declared before it, so the parameters declared between two nodes belong to the
// group open at that point.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/parameter.h"

class ParameterLookup;

// An older program's name of a parameter: chunks that name parameters by text reach
// parameters[index] through it, with convert (may be null) turning the old stored value into today's.
struct ParameterAlias {
    std::string name;
    int32_t index = 0;
    uint32_t (*convert)(uint32_t) = nullptr;
};

// The kinds of layout node.
enum LayoutKind : int32_t {
    LayoutRow = 0,     // opens a group whose children are placed left to right
    LayoutColumn = 1,  // opens a group whose children are placed top to bottom
    LayoutPage = 2,    // opens a group whose children share one origin; data selects the one shown
    LayoutEnd = 3,     // closes the innermost open row, column or page
    LayoutElement = 4, // a named fixed-size element (display, button, or unnamed spacer)
    LayoutLabel = 5,   // a fixed-size text label
};

struct LayoutNode {
    int32_t paramIndex = 0; // number of parameters declared before this node
    int32_t kind = 0;       // LayoutKind
    std::string name;       // skin layer name of a group, element or label; may be empty
    std::string text;       // text of a label
    int32_t labelStyle = 1;
    void* data = nullptr; // a page's selector float (engine-owned); null otherwise
    int32_t width = 0;    // declared size of an element or label; 0 for groups and ends
    int32_t height = 0;
};

class ParameterRegistry {
public:
    ParameterRegistry();
    // Deletes every parameter in order, then drops the layout nodes and the aliases.
    ~ParameterRegistry();
    ParameterRegistry(const ParameterRegistry&) = delete;
    ParameterRegistry& operator=(const ParameterRegistry&) = delete;

    // Appends a parameter (ownership passes to the registry) and answers it, so that a declarer can
    // set its flags and options at once: registry.add(new Parameter(...))->isGlobal = 1;
    Parameter* add(Parameter* parameter);
    // Number of parameters (the host's parameter count before any hiding).
    int32_t size() const { return static_cast<int32_t>(parameters.size()); }
    // Parameter at a host index; null for a negative index or one past the end.
    Parameter* at(int32_t index) const;
    Parameter* operator[](int32_t index) const { return at(index); }

    // Appends a node with paramIndex = the current number of parameters and labelStyle 1.
    void addLayoutNode(int kind, const std::string& name, int width, int height, void* data,
                       const std::string& text);
    // Appends an alias naming the next parameter to be declared (index = current count).
    void addAlias(const std::string& name, uint32_t (*convert)(uint32_t) = nullptr);

    // Every parameter in order, except global ones unless force is set, returns to its
    // defaultValue through the curve, raising its change flag.
    void resetAll(bool force);
    // Called after the last parameter has been declared: builds the lookup index; answers true.
    bool endDeclaration();
    // The hash index built by endDeclaration, while the parameter and alias counts still match it;
    // null otherwise (the caller then builds one of its own).
    const ParameterLookup* lookup() const;

    std::vector<Parameter*> parameters; // owned; the hidden "GLC" is last
    std::vector<ParameterAlias> aliases;
    std::vector<LayoutNode> layout;

private:
    std::unique_ptr<ParameterLookup> lookup_;
};

// Scopes that open a group on construction and append its LayoutEnd on destruction, so nested
// scopes close in reverse order of opening. To name the group, overwrite registry.layout.back().name
// right after opening it.
class LayoutRowScope {
public:
    explicit LayoutRowScope(ParameterRegistry& registry);
    ~LayoutRowScope();
    LayoutRowScope(const LayoutRowScope&) = delete;
    LayoutRowScope& operator=(const LayoutRowScope&) = delete;

private:
    ParameterRegistry& registry_;
};

class LayoutColumnScope {
public:
    explicit LayoutColumnScope(ParameterRegistry& registry);
    ~LayoutColumnScope();
    LayoutColumnScope(const LayoutColumnScope&) = delete;
    LayoutColumnScope& operator=(const LayoutColumnScope&) = delete;

private:
    ParameterRegistry& registry_;
};

// A page whose visible child is the one numbered by the selector float's current value (rounded).
class LayoutPageScope {
public:
    LayoutPageScope(ParameterRegistry& registry, const char* name, float* selector);
    ~LayoutPageScope();
    LayoutPageScope(const LayoutPageScope&) = delete;
    LayoutPageScope& operator=(const LayoutPageScope&) = delete;

private:
    ParameterRegistry& registry_;
};

// True when every row, column and page of the list is closed by exactly one LayoutEnd, in nesting
// order (no end without an open group, no group left open).
bool layoutIsBalanced(const std::vector<LayoutNode>& layout);
