/*
 * Tests the parameter registry. Parameters are added and looked up by index with bounds checks.
 * Layout nodes and aliases record how many parameters were declared before them. Scope objects
 * push an opening node and push an end node when they leave scope. The file also checks the
 * balance test of a layout, and the reset to stored values, which skips globals unless forced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <type_traits>
#include <vector>

#include "core/parameter_registry.h"

// The tests hand the registry parameters made with new and never delete them. These asserts stop
// the build if the registry ever becomes copyable.
static_assert(!std::is_copy_constructible_v<ParameterRegistry>);
static_assert(!std::is_copy_assignable_v<ParameterRegistry>);

namespace {

// One digit per layout node, '0' plus its kind. With the kinds in these tests, page is 2, column
// 1, end 3 and row 0.
std::string kinds(const ParameterRegistry& registry) {
    std::string text;
    for (const LayoutNode& node : registry.layout) text += static_cast<char>('0' + node.kind);
    return text;
}

// Returns the added parameter so a caller can set fields such as isGlobal on it directly.
Parameter* addLinear(ParameterRegistry& registry, const char* descriptor, float* value) {
    return registry.add(new Parameter(16, 16, descriptor, "", value, CurveLinear, 0.5f, 0.5f, nullptr));
}

} // namespace

// Index 2 is one past the last of two parameters, so it must already give null.
TEST(ParameterRegistry, AddAndIndexWithBoundsCheck) {
    ParameterRegistry registry;
    float a = 0.0f, b = 0.0f;
    Parameter* first = addLinear(registry, "A", &a);
    addLinear(registry, "B", &b)->isGlobal = 1;
    EXPECT_EQ(registry.size(), 2);
    EXPECT_EQ(registry.at(0), first);
    EXPECT_STREQ(registry[1]->id(), "B");
    EXPECT_EQ(registry[1]->isGlobal, 1);
    EXPECT_EQ(registry.at(2), nullptr);
    EXPECT_EQ(registry.at(-1), nullptr);
    // The most negative index must also give null and not wrap into range.
    EXPECT_EQ(registry[INT32_MIN], nullptr);
    EXPECT_TRUE(registry.endDeclaration());
}

// A node's paramIndex is the count of parameters added before it: the element comes first (0), the
// label after A and B (2).
TEST(ParameterRegistry, NodesRecordTheParameterCountAndTheirFields) {
    ParameterRegistry registry;
    float v = 0.0f;
    registry.addLayoutNode(LayoutElement, "VU_DISP", 48, 8, nullptr, "");
    addLinear(registry, "A", &v);
    addLinear(registry, "B", &v);
    registry.addLayoutNode(LayoutLabel, "VERSION", 120, 8, nullptr, "Jan 01 2024 x64");
    registry.addAlias("Filter 1 Mode");
    addLinear(registry, "C", &v);

    ASSERT_EQ(registry.layout.size(), 2u);
    const LayoutNode& element = registry.layout[0];
    EXPECT_EQ(element.paramIndex, 0);
    EXPECT_EQ(element.kind, LayoutElement);
    EXPECT_EQ(element.name, "VU_DISP");
    EXPECT_EQ(element.width, 48);
    EXPECT_EQ(element.height, 8);
    EXPECT_EQ(element.labelStyle, 1);
    const LayoutNode& label = registry.layout[1];
    EXPECT_EQ(label.paramIndex, 2);
    EXPECT_EQ(label.text, "Jan 01 2024 x64");
    EXPECT_EQ(label.data, nullptr);

    ASSERT_EQ(registry.aliases.size(), 1u);
    // An alias made after two parameters gets index 2, which is the next parameter's index, so it
    // names C.
    EXPECT_EQ(registry.aliases[0].index, 2); // the parameter declared right after it
    EXPECT_STREQ(registry.at(registry.aliases[0].index)->id(), "C");
    EXPECT_EQ(registry.aliases[0].convert, nullptr);
}

// Node order here is page, then three column and end pairs, then the page's end (indices 0 to 7),
// then row, column, end and the row's end (8 to 11).
TEST(ParameterRegistry, NestedScopesCloseInReverseOrder) {
    ParameterRegistry registry;
    float selector = 0.0f;
    float v = 0.0f;
    addLinear(registry, "ROOT", &v); // before the first node: the panel's root
    {
        LayoutPageScope page(registry, "oscOrMat", &selector);
        for (int i = 0; i < 3; ++i) {
            LayoutColumnScope column(registry);
            // The column scope has just pushed its node, so back() is that column and can be
            // renamed.
            registry.layout.back().name = "col" + std::to_string(i);
            addLinear(registry, "P", &v);
        }
    }
    {
        LayoutRowScope row(registry);
        addLinear(registry, "IN", &v);
        { LayoutColumnScope empty(registry); }
        addLinear(registry, "AFTER", &v); // after an end: still inside the row
    }
    EXPECT_EQ(kinds(registry), "21313133"
                               "0133");
    EXPECT_TRUE(layoutIsBalanced(registry.layout));

    const LayoutNode& page = registry.layout[0];
    EXPECT_EQ(page.name, "oscOrMat");
    EXPECT_EQ(page.data, &selector); // the address: the page follows the float's current value
    // ROOT was added before the page, so the page records 1. Its end records 4, after ROOT and the
    // three P parameters.
    EXPECT_EQ(page.paramIndex, 1);
    EXPECT_EQ(page.width, 0);
    EXPECT_EQ(registry.layout[1].name, "col0");
    EXPECT_EQ(registry.layout[5].name, "col2");
    EXPECT_EQ(registry.layout[7].paramIndex, 4);  // the page's end
    EXPECT_EQ(registry.layout[11].paramIndex, 6); // the row's end, after "AFTER"
    for (const LayoutNode& node : registry.layout) {
        EXPECT_EQ(node.labelStyle, 1);
        if (node.kind == LayoutEnd) {
            EXPECT_TRUE(node.name.empty());
            EXPECT_EQ(node.data, nullptr);
        }
    }
}

// Only page, column and row open a scope and only end closes one; elements and labels are ignored.
// An end with nothing open fails, as in {End, Row}, and so does a scope left open.
TEST(ParameterRegistry, BalanceCheck) {
    auto make = [](const std::vector<int>& kindList) {
        std::vector<LayoutNode> layout;
        for (int kind : kindList) {
            LayoutNode node;
            node.kind = kind;
            layout.push_back(node);
        }
        return layout;
    };
    EXPECT_TRUE(layoutIsBalanced(make({})));
    EXPECT_TRUE(layoutIsBalanced(make({LayoutElement, LayoutLabel})));
    EXPECT_TRUE(layoutIsBalanced(make({LayoutColumn, LayoutRow, LayoutElement, LayoutEnd, LayoutEnd})));
    EXPECT_FALSE(layoutIsBalanced(make({LayoutColumn})));
    EXPECT_FALSE(layoutIsBalanced(make({LayoutEnd, LayoutRow})));
    EXPECT_FALSE(layoutIsBalanced(make({LayoutPage, LayoutEnd, LayoutEnd})));
}

TEST(ParameterRegistry, ResetAllSkipsGlobalsUnlessForced) {
    ParameterRegistry registry;
    std::atomic<uint8_t> dirty{0};
    float local = 0.5f, global = 1.0f, stepped = 2.0f;
    registry.add(new Parameter(16, 16, "LOC", "", &local, CurveLinear, 1, 1, &dirty));
    registry.add(new Parameter(16, 16, "GLO", "", &global, CurveLinear, 1, 1, nullptr))->isGlobal = 1;
    registry.add(new Parameter(16, 16, "STP", "", &stepped, CurveStepped, 1.5f, 1.5f, nullptr));
    registry.add(new Parameter(16, 16, "NUL", "", nullptr, CurveLinear, 1, 1, nullptr));
    local = 1.75f;
    global = 0.0f;
    stepped = 3.0f;
    // Cleared so that only the reset's own write can show up in the flag.
    dirty = 0;

    registry.resetAll(false);
    EXPECT_EQ(local, 0.5f);
    EXPECT_EQ(global, 0.0f);
    // The stepped parameter was added while its float held 2.0, and that value comes back, not the
    // 1.5 passed to the constructor. The parameter with a null value pointer is passed over.
    EXPECT_EQ(stepped, 2.0f);
    EXPECT_EQ(dirty.exchange(0), 1);

    // Forcing also restores the global, and the local's reset sets the flag again after the
    // exchange cleared it.
    registry.resetAll(true);
    EXPECT_EQ(global, 1.0f);
    EXPECT_EQ(dirty.load(), 1);
}
