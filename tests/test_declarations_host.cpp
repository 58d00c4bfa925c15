// The module as a host sees it: the global and matrix parameters with their names, units and displays.
#include <gtest/gtest.h>

#include <string>

#include "plugin_host.h"
#include "test_factory_data.h"

namespace {

struct ModuleParameters : testing::Test {
    brume_host::PluginHost host;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.load(BRUME_MODULE_PATH, &error)) << error;
        host.open();
        // The module loads the factory start preset when it is built; an empty program brings the
        // declared values back.
        ASSERT_EQ(host.setChunk(emptyProgramChunk()), 1);
    }
    // Host index of the parameter with this name; -1 when the host does not see it.
    int find(const std::string& name) {
        for (int i = 0; i < host.numParams(); ++i)
            if (host.parameterName(i) == name) return i;
        return -1;
    }
};

} // namespace

TEST_F(ModuleParameters, ListsNamesUnitsAndDisplays) {
    ASSERT_GT(host.numParams(), 7 * 36);
    const struct {
        const char* name;
        const char* label;
        const char* display;
    } cases[] = {
        {"MHpClp", "gain", "0"}, {"MasterV", "gain", "1.000"},
        {"MATTAB", "", "0"},     {"PC", "Poly Mod", "0"},
        {"PRC", "count", "4"},   {"VC", "config", "0"},
        {"ARMIND", "", "0"},     {"ARPPRD", "", "0.125"},
        {"ARPRAT", "", "8"},     {"ARPOCT", "", "1"},
        {"fxSendA", "", "0"},    {"fxSendFC", "", "1"},
        {"FxOrder", "", "0"},    {"CC-A", "", "0"},
        {"CC-D", "", "0"},       {"MM0SRC", "", "0"},
        {"MM35SCAL", "", "0"},   {"MM17AMT2", "", "0.000"},
    };
    for (const auto& c : cases) {
        const int i = find(c.name);
        ASSERT_GE(i, 0) << c.name;
        EXPECT_EQ(host.parameterLabel(i), c.label) << c.name;
        EXPECT_EQ(host.parameterDisplay(i), c.display) << c.name;
    }
    EXPECT_EQ(find("MHpClp"), 0);
    EXPECT_EQ(find("GLC"), -1); // the last parameter stays hidden

    // Writes go through the curves: the extremes of a few ranges.
    const struct {
        const char* name;
        float normalized;
        const char* display;
    } writes[] = {{"MasterV", 0.25f, "0.500"}, {"FxOrder", 1.0f, "5039"}, {"MM3AMT1", 0.0f, "-127.000"},
                  {"MM3DST1", 1.0f, "62"},     {"CC-B", 1.0f, "107"},     {"ARPPRD", 1.0f, "32.000"},
                  {"PRC", 0.0f, "1"}};
    for (const auto& w : writes) {
        const int i = find(w.name);
        ASSERT_GE(i, 0) << w.name;
        host.setParameter(i, w.normalized);
        EXPECT_EQ(host.parameterDisplay(i), w.display) << w.name;
        EXPECT_FLOAT_EQ(host.getParameter(i), w.normalized) << w.name;
    }
}
