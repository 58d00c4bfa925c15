// Our built module, loaded the way a host loads it: both entry names, the descriptor and the
// plug-in's answers through the real dispatcher.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/tolvar_brume.h"
#include "plugin_host.h"
#include "test_portable.h"

using brume_host::PluginHost;

TEST(Module, ExportsBothEntryNames) {
    void* module = loadTestModule(BRUME_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(findTestSymbol(module, "VSTPluginMain"), nullptr);
    EXPECT_NE(findTestSymbol(module, "main"), nullptr);
    // The synthesizer's own symbols stay inside the module.
    EXPECT_EQ(findTestSymbol(module, "_Z20createEffectInstancePFlP7AEffectiilPvfE"), nullptr);
    closeTestModule(module);
}

TEST(Module, AnswersTheHostThroughTheDispatcher) {
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(BRUME_MODULE_PATH, &error)) << error;
    host.open();
    host.setSampleRate(48000.0f);
    host.setBlockSize(256);
    host.resume();

    EXPECT_EQ(host.numInputs(), 0);
    EXPECT_EQ(host.numOutputs(), 2);
    EXPECT_EQ(host.numPrograms(), 1);
    EXPECT_GE(host.numParams(), 0);
    EXPECT_EQ(host.uniqueID(), 0x78212124);
    EXPECT_TRUE(host.hasFlag(effFlagsCanReplacing));
    EXPECT_TRUE(host.hasFlag(effFlagsIsSynth));
    EXPECT_TRUE(host.hasFlag(effFlagsProgramChunks));

    EXPECT_EQ(host.effectName(), "Brume");
    EXPECT_EQ(host.vendorString(), "Tolvar");
    EXPECT_EQ(host.productString(), "Tolvar Brume");
    EXPECT_EQ(host.vendorVersion(), 1000);
    EXPECT_EQ(host.plugCategory(), kPlugCategSynth);
    EXPECT_EQ(host.vstVersion(), 2400);
    EXPECT_EQ(host.canDo("receiveVstEvents"), 1);
    EXPECT_EQ(host.canDo("receiveVstMidiEvent"), 1);
    EXPECT_EQ(host.canDo("sendVstEvents"), -1);
    // The build places the factory data beside the module: the start preset is loaded and named.
    const std::string startName = std::string(tolvar_brume::kStartPresetName).substr(0, 23);
    EXPECT_EQ(host.programName(), startName);
    bool answered = false;
    EXPECT_EQ(host.programNameIndexed(5, 9, &answered), startName);
    EXPECT_TRUE(answered);
    EXPECT_EQ(host.getProgram(), 0);

    VstPinProperties pin{};
    ASSERT_TRUE(host.getOutputProperties(1, &pin));
    EXPECT_STREQ(pin.label, "Brume R");
    EXPECT_FALSE(host.getOutputProperties(2, &pin));

    // The parameter just past the host's count is the hidden "GLC"; one more reads nothing.
    const int32_t hidden = host.numParams();
    EXPECT_EQ(host.parameterName(hidden), "GLC");
    EXPECT_EQ(host.parameterName(hidden + 1), "");
    EXPECT_EQ(host.getParameter(hidden + 1), 0.0f);

    // Notes, program change and bank selects play through without disturbing the block.
    host.setOutputFill(std::nanf(""));
    host.sendMidi(
        {{0, 0xC0, 3, 0}, {0, 0xB0, 0, 1}, {10, 0x90, 60, 100}, {10, 0xB0, 32, 2}, {300, 0x80, 60, 0}});
    ASSERT_TRUE(host.processBlock(256));
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(std::isfinite(host.output(0)[i])) << i; // every frame written over the NaN fill
        ASSERT_TRUE(std::isfinite(host.output(1)[i])) << i;
    }
}
