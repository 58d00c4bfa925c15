// The declaration of the global and modulation-matrix parameters and of the panel tree.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/declaration_helpers.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/declarations.h"
#include "engine/modulators/controller_list.h"
#include "engine/synth_engine.h"

namespace {

// Each test gets its own engine on the heap. The registry reference is bound from that engine, so
// engine must stay declared before registry: members are initialised in declaration order.
struct DeclarationFixture : testing::Test {
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;

    // Registry index of the parameter with this ID; -1 when there is none.
    int indexOf(const char* id) const {
        // Linear scan comparing the text IDs with strcmp, so the first parameter with that exact
        // ID wins.
        for (int i = 0; i < registry.size(); ++i)
            if (std::strcmp(registry[i]->id(), id) == 0) return i;
        return -1;
    }
    // Looks a parameter up by ID and records a failure when it is missing.
    Parameter& param(const char* id) const {
        const int i = indexOf(id);
        EXPECT_GE(i, 0) << id;
        // On a miss this still returns a real parameter, the last one, so the rest of the test
        // runs without reading out of range.
        return *registry[i >= 0 ? i : registry.size() - 1];
    }
    // Index of the first layout node of this kind and name at or after from; -1 when there is none.
    int nodeIndex(int kind, const char* name, int from = 0) const {
        // Starting at from lets callers demand that nodes appear in order. A from past the end
        // skips the loop and gives -1.
        for (int i = from; i < static_cast<int>(registry.layout.size()); ++i)
            if (registry.layout[i].kind == kind && registry.layout[i].name == name) return i;
        return -1;
    }
    // Renders the editor text of the parameter's current value into a string, so tests can compare
    // it with literals.
    static std::string display(const Parameter& p) {
        std::ostringstream out;
        p.writeDisplay(out);
        return out.str();
    }
};

// Column suffixes in slot order: 0 and 6 pick sources, 1, 3 and 5 are amounts, 2 and 4 pick
// destinations. Column k of slot s sits at MM0SRC's index + 7 * s + k.
constexpr const char* kMatrixColumns[] = {"SRC", "AMT1", "DST1", "AMT2", "DST2", "AMTS", "SCAL"};

} // namespace

// The first three IDs, and GLC as the very last one, are fixed positions in the registry.
TEST_F(DeclarationFixture, RegistryOrderInvariants) {
    ASSERT_GE(registry.size(), 4);
    EXPECT_STREQ(registry[0]->id(), "MHpClp");
    EXPECT_STREQ(registry[1]->id(), "MasterV");
    EXPECT_STREQ(registry[2]->id(), "MATTAB");
    EXPECT_STREQ(registry[registry.size() - 1]->id(), "GLC");

    // Every ID is unique: the chunk matches parameters by the hash of their ID.
    for (int i = 0; i < registry.size(); ++i)
        for (int j = i + 1; j < registry.size(); ++j)
            EXPECT_NE(registry[i]->idCrc, registry[j]->idCrc)
                << registry[i]->id() << " " << registry[j]->id();

    // The panel order of the sections that do not depend on later modules.
    const char* order[] = {"MATTAB", "MM0SRC", "MM35SCAL", "EGTAB",    "EGNUM",   "CC-A",     "CC-D",
                           "PC",     "PRC",    "VC",       "ARMIND",   "ARPTT",   "ARPPRD",   "ARPRAT",
                           "ARPOCT", "STAGES", "fxSendA",  "fxSendAC", "fxSendF", "fxSendFC", "FxOrder"};
    // A name that is missing gets index -1, so the pair where it comes second fails the check.
    for (size_t k = 1; k < std::size(order); ++k)
        EXPECT_LT(indexOf(order[k - 1]), indexOf(order[k])) << order[k - 1] << " before " << order[k];
}

// The four learn slots CC-A..CC-D are consecutive from firstLearnParameter, and each is bound to
// one element of engine->learned.
TEST_F(DeclarationFixture, LearnSlotsStartAtFirstLearnParameter) {
    const int first = engine->firstLearnParameter;
    ASSERT_GE(first, 0);
    ASSERT_LT(first + 3, registry.size());
    std::string list;
    // The option count of every learn slot must equal the number of entries this list builder
    // reports. The table test pins CC-B at 108 options, so 1.0 maps to 107.
    const int entries = buildMidiControllerList(list);
    for (int slot = 0; slot < 4; ++slot) {
        Parameter& p = *registry[first + slot];
        const std::string id = std::string("CC-") + static_cast<char>('A' + slot);
        EXPECT_EQ(std::string(p.id()), id);
        EXPECT_EQ(p.value, &engine->learned[slot]);
        EXPECT_EQ(p.optionCount(), entries);
        EXPECT_EQ(p.fromNormalized(0.0f), 0.0f);
        EXPECT_EQ(p.fromNormalized(1.0f), static_cast<float>(entries - 1));
        EXPECT_STREQ(p.optionName(0), "none");
        EXPECT_STREQ(p.optionName(entries - 1), "Poly Operation");
        EXPECT_EQ(p.defaultValue, 0.0f);
    }
}

// 252 = 36 slots of 7 columns; MM35SCAL is the last of them.
TEST_F(DeclarationFixture, MatrixHas252ParametersInSlotOrder) {
    const int first = indexOf("MM0SRC");
    ASSERT_GE(first, 0);
    // Makes sure the whole block of 7 * matrixSlots parameters lies inside the registry before any
    // of it is indexed.
    ASSERT_LE(first + 252, registry.size());
    PatchValues& patch = engine->patch;
    // Listed in kMatrixColumns order, so cells[column][slot] is the float that the parameter of
    // that column and slot must point to.
    float* cells[] = {patch.matrixSource,     patch.matrixAmount1,      patch.matrixDestination1,
                      patch.matrixAmount2,    patch.matrixDestination2, patch.matrixScaleDepth,
                      patch.matrixScaleSource};
    for (int slot = 0; slot < matrixSlots; ++slot) {
        for (int column = 0; column < 7; ++column) {
            Parameter& p = *registry[first + 7 * slot + column];
            const std::string id = "MM" + std::to_string(slot) + kMatrixColumns[column];
            ASSERT_EQ(std::string(p.id()), id);
            // No '|': ID, long name and template are the same text.
            EXPECT_EQ(std::string(p.name()), id);
            EXPECT_EQ(std::string(p.nameTemplate()), id);
            EXPECT_EQ(p.value, &cells[column][slot]) << id;
            // All matrix parameters share the single matrixDirty flag rather than one flag each.
            EXPECT_EQ(p.dirty, &patch.matrixDirty) << id;
            EXPECT_EQ(p.width, 55);
            EXPECT_EQ(p.height, 7);
            EXPECT_EQ(p.defaultValue, 0.0f);
            // Amount columns are linear from -127 to 127 with no options.
            const bool amount = column == 1 || column == 3 || column == 5;
            if (amount) {
                EXPECT_EQ(p.curve, CurveLinear);
                EXPECT_EQ(p.fromNormalized(0.0f), -127.0f);
                EXPECT_EQ(p.fromNormalized(1.0f), 127.0f);
                EXPECT_FALSE(p.hasOptions());
            } else {
                // Source and destination columns are stepped with one extra option, the blank at
                // 0. For example, modSourceCount sources give modSourceCount + 1 options, and 1.0
                // maps to modSourceCount.
                const bool source = column == 0 || column == 6;
                const int options = (source ? modSourceCount : modDestinationCount) + 1;
                EXPECT_EQ(p.curve, CurveStepped);
                EXPECT_EQ(p.optionCount(), options) << id;
                EXPECT_EQ(p.fromNormalized(1.0f), static_cast<float>(options - 1)) << id;
                EXPECT_EQ(p.stepArrows, 0);
            }
        }
    }
}

// Matrix options have two texts: optionName is what gets hashed into a program, and optionText is
// what the editor shows.
TEST_F(DeclarationFixture, MatrixOptionsStoreIdsAndShowDisplayNames) {
    Parameter& src = param("MM0SRC");
    Parameter& dst = param("MM7DST2");
    EXPECT_STREQ(src.optionName(0), " ");
    EXPECT_STREQ(dst.optionName(0), " ");
    // The blank option is stored by its blank name and shown as "none" (a menu entry one can read).
    EXPECT_STREQ(src.optionText(0), "none");
    EXPECT_STREQ(dst.optionText(0), "none");

    // Option k is entry k - 1 of the engine's source and destination indices.
    const struct {
        int entry;
        const char* id;
        const char* display;
    } sources[] = {{srcEg0, "EG0", "EG1"},
                   {srcEg0 + 7, "EG7", "EG8"},
                   {srcLfo0, "LFO0", "LFO1"},
                   {srcSeq0, "SEQ0", "SEQ1"},
                   {srcKbd0, "KBD0", "KBD1"},
                   {srcVelocity, "VEL", "VEL"},
                   {srcKeyTrack0 + 3, "O3CKT", "O4CKT"},
                   {srcPitchWheel, "PITCHW", "PITCHW"},
                   {srcPressure, "PRESSURE", "PRESSURE"},
                   {srcCcA + 3, "CC-D", "CC-D"},
                   {srcLfo100, "LFO100", "LFOG1"},
                   {srcSeq100, "SEQ100", "SEQG1"}};
    for (const auto& s : sources) {
        // The + 1 skips the blank option 0. Entry srcEg0 is therefore option srcEg0 + 1, named
        // "EG0" but shown 1-based as "EG1"; the entries from srcLfo100 on are shown as "LFOG" plus
        // a 1-based number.
        EXPECT_STREQ(src.optionName(s.entry + 1), s.id);
        EXPECT_STREQ(src.optionText(s.entry + 1), s.display);
    }
    const struct {
        int entry;
        const char* id;
        const char* display;
    } destinations[] = {{dstOscillator0, "O0-AMP", "O1-AMP"},
                        {dstOscillator0 + dstOscPitch, "O0-PITCH", "O1-PITCH"},
                        {8 * 3 + 7, "O3-UNSTABLE", "O4-UNSTABLE"},
                        {dstFilter0, "F0-FREQ", "F1-FREQ"},
                        {dstFilter0 + 5 * 2 + 4, "F2-PAN", "F3-PAN"},
                        {dstShaper0, "S0-DRV", "SHP1-DRV"},
                        {dstShaper0 + 5, "S2-GAIN", "SHP3-GAIN"},
                        {dstLfo0Speed, "LFO0-SPD", "LFO1-SPD"},
                        {dstLfo0Speed + 3, "LFO3-SPD", "LFO4-SPD"},
                        {dstLfo100Speed, "LFO100-SPD", "LFOG1-SPD"},
                        {dstLfo100Speed + 3, "LFO103-SPD", "LFOG4-SPD"},
                        {dstPhaserSpeed, "PHS-SPD", "PHS-SPD"}};
    for (const auto& d : destinations) {
        // Same offset for destinations. Per-module numbering becomes 1-based on display, and the
        // entries from dstLfo100Speed on are shown as "LFOG".
        EXPECT_STREQ(dst.optionName(d.entry + 1), d.id);
        EXPECT_STREQ(dst.optionText(d.entry + 1), d.display);
    }

    // A program stores the hash of the ID; the editor shows the display name.
    src.setValue(1.0f);
    EXPECT_EQ(src.getStoredValue(), crc32NoCase("EG0"));
    EXPECT_EQ(display(src), "EG1");
    // Storing by hash resolves the name back to an option. "LFO101-SPD" is entry dstLfo100Speed +
    // 1, so it becomes option dstLfo100Speed + 2, and that index is the float written into slot
    // 7's destination 2.
    EXPECT_TRUE(dst.setStoredValue(crc32NoCase("LFO101-SPD"), false));
    EXPECT_EQ(engine->patch.matrixDestination2[7], static_cast<float>(dstLfo100Speed + 2));
    EXPECT_EQ(display(dst), "LFOG2-SPD");
}

// Descriptor, unit, control, range, default, options and flags of every parameter of the global section.
TEST_F(DeclarationFixture, GlobalParameterTable) {
    // Expected descriptor of each global parameter: bound float, change flag, range, default,
    // options and display flags.
    SynthEngine& e = *engine;
    PatchValues& patch = e.patch;
    // Bit flags that one row combines, for example Tabs | Global for the tab selectors.
    enum : unsigned { Dark = 1, Tabs = 2, Global = 4, Perm = 8 };
    // low and high are the values that normalised 0 and 1 map to. options is 0 for parameters
    // without named options.
    const struct Row {
        const char* id;
        const char* name;
        const char* unit;
        int width, height;
        int curve;
        float low, high, defaultValue;
        int options;
        unsigned flags;
        float* value;
        std::atomic<uint8_t>* dirty;
    } rows[] = {
        {"MHpClp", "Master High Pass Clip", "gain", 16, 16, CurveStepped, 0, 1, 0, 0, 0,
         &e.masterHighPassClipOn, nullptr},
        {"MasterV", "Master Volume", "gain", 16, 16, CurveLinear, 0, 2, 1, 0, Global, &e.masterVolume,
         nullptr},
        {"MATTAB", "MATRIX TAB", "", 350, 14, CurveStepped, 0, 2, 0, 3, Tabs | Global, &e.matTab,
         &e.tabsChangedFlag},
        {"EGTAB", "EG TAB", "", 256, 14, CurveStepped, 0, 3, 0, 4, Tabs | Global, &e.egTab,
         &e.tabsChangedFlag},
        {"EGNUM", "EG NUM", "", 256, 14, CurveStepped, 0, 1, 0, 2, Tabs | Global, &e.egNum,
         &e.tabsChangedFlag},
        {"PC", "Polyphony Mode Configuration", "Poly Mode", 72, 8, CurveStepped, 0, 3, 0, 4, Dark,
         &patch.playMode, &e.killRequest},
        {"PRC", "Polyphony Release Count", "count", 8, 8, CurveStepped, 1, 11, 4, 0, Dark,
         &patch.releaseCount, nullptr},
        {"VC", "Voice Configuration", "config", 32, 8, CurveStepped, 0, 2, 0, 3, Dark, &patch.voiceConfig,
         nullptr},
        // One option per script: the two built-ins and the script files of the data folder.
        {"ARMIND", "Arpeggiator Index", "", 72, 8, CurveStepped, 0,
         static_cast<float>(e.arp.scriptCount() - 1), 0, static_cast<int>(e.arp.scriptCount()), Dark,
         &e.arpIndex, nullptr},
        {"ARPTT", "Arpeggiator Time or Tempo", "", 12, 12, CurveStepped, 0, 1, 0, 0, Dark, &e.arpTimeOrTempo,
         &e.tabsChangedFlag},
        {"ARPPRD", "Arpeggiator Period", "", 17, 17, CurveExponential, 0.5f / 64, 0.5f * 64, 0.125f, 0, 0,
         &e.arpPeriod, nullptr},
        {"ARPRAT", "Arpeggiator Rate", "", 48, 8, CurveStepped, 0, 19, 8, 20, Dark, &e.arpRate, nullptr},
        {"ARPOCT", "Arpeggiator Octaves", "", 16, 8, CurveStepped, 1, 5, 1, 0, Dark, &e.arpOctaves, nullptr},
        {"STAGES", "FX", "", 256, 14, CurveStepped, 0, 1, 0, 2, Tabs | Global, &e.stagesTab,
         &e.tabsChangedFlag},
        {"fxSendA", "StageA Send", "", 12, 12, CurveStepped, 0, 8, 0, 9, Dark, &patch.sendTargets[0],
         nullptr},
        {"fxSendAC", "StageA Send Clr", "", 12, 12, CurveStepped, 0, 1, 1, 0, 0, &patch.sendClears[0],
         nullptr},
        {"fxSendD", "StageD Send", "", 12, 12, CurveStepped, 0, 8, 0, 9, Dark, &patch.sendTargets[3],
         nullptr},
        {"fxSendDC", "StageD Send Clr", "", 12, 12, CurveStepped, 0, 1, 1, 0, 0, &patch.sendClears[3],
         nullptr},
        {"fxSendF", "StageF Send", "", 12, 12, CurveStepped, 0, 8, 0, 9, Dark, &patch.sendTargets[5],
         nullptr},
        {"fxSendFC", "StageF Send Clr", "", 12, 12, CurveStepped, 0, 1, 1, 0, 0, &patch.sendClears[5],
         nullptr},
        {"FxOrder", "Global Fx Order", "", 255, 16, CurveStepped, 0, 5039, 0, 7, Perm, &e.fxOrder, nullptr},
        {"CC-B", "CC Learned-B", "", 128, 8, CurveStepped, 0, 107, 0, 108, 0, &e.learned[1], nullptr},
        {"GLC", "GLC", "", -1, -1, CurveLinear, -500, 1500, 0, 0, Global, &e.glc, nullptr},
    };
    // SCOPED_TRACE tags every failure inside the loop with the row's ID.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const int index = indexOf(r.id);
        // A missing ID stops only this row's iteration, because ASSERT returns from the test body.
        ASSERT_GE(index, 0);
        const Parameter& p = *registry[index];
        EXPECT_STREQ(p.name(), r.name);
        EXPECT_STREQ(p.nameTemplate(), r.name);
        EXPECT_EQ(p.unit, r.unit);
        EXPECT_EQ(p.width, r.width);
        EXPECT_EQ(p.height, r.height);
        EXPECT_EQ(p.curve, r.curve);
        EXPECT_FLOAT_EQ(p.fromNormalized(0.0f), r.low);
        EXPECT_FLOAT_EQ(p.fromNormalized(1.0f), r.high);
        EXPECT_FLOAT_EQ(p.defaultValue, r.defaultValue);
        // The bound float itself must already hold the default, so declaring a parameter also
        // writes its default.
        EXPECT_FLOAT_EQ(*p.value, r.defaultValue);
        EXPECT_EQ(p.optionCount(), r.options);
        EXPECT_EQ(p.darkText, (r.flags & Dark) ? 1 : 0);
        EXPECT_EQ(p.isTabs, (r.flags & Tabs) ? 1 : 0);
        EXPECT_EQ(p.isGlobal, (r.flags & Global) ? 1 : 0);
        EXPECT_EQ(p.isPermutation, (r.flags & Perm) ? 1 : 0);
        // Every listed global parameter has step arrows, unlike the matrix columns, which have
        // none.
        EXPECT_EQ(p.stepArrows, 1);
        EXPECT_EQ(p.value, r.value);
        EXPECT_EQ(p.dirty, r.dirty);
    }
    // Six stages A..F have sends; G has none.
    EXPECT_GE(indexOf("fxSendF"), 0);
    // fxSendF being present while fxSendG is absent pins the number of sends at six.
    EXPECT_EQ(indexOf("fxSendG"), -1);
}

TEST_F(DeclarationFixture, OptionTextsAreExact) {
    // ARPRAT's default 8 picks rates[8], "1/8", which is the text that display(rate) must give.
    Parameter& rate = param("ARPRAT");
    const char* rates[] = {"1/128",  "1/128.", "1/64",  "1/64.", "1/32",  "1/32.", "1/16",
                           "1/16 .", "1/8",    "1/8 .", "1/4",   "1/4 .", "1/2",   "1/2 .",
                           "1/1",    "2",      "4",     "8",     "16",    "32"};
    ASSERT_EQ(rate.optionCount(), 20);
    for (int k = 0; k < 20; ++k) EXPECT_STREQ(rate.optionName(k), rates[k]);
    EXPECT_EQ(display(rate), "1/8");

    // fxSendC's range is 0..8, so normalised 1.0 gives 8, the last option "H".
    Parameter& send = param("fxSendC");
    const char* sends[] = {"->", "A", "B", "C", "D", "E", "F", "G", "H"};
    for (int k = 0; k < 9; ++k) EXPECT_STREQ(send.optionName(k), sends[k]);
    send.setNormalized(1.0f);
    EXPECT_EQ(engine->patch.sendTargets[2], 8.0f); // send buffer H
    EXPECT_EQ(display(send), "H");

    // Spot checks of single option texts by index for the remaining stepped selectors.
    EXPECT_STREQ(param("PC").optionName(3), "ARP");
    EXPECT_STREQ(param("VC").optionName(2), "PAR2");
    EXPECT_STREQ(param("MATTAB").optionName(1), "OSC3+4");
    EXPECT_STREQ(param("EGTAB").optionName(3), "CC");
    EXPECT_STREQ(param("EGNUM").optionName(1), "EG58");
    EXPECT_STREQ(param("STAGES").optionName(0), "STAGES");
    EXPECT_STREQ(param("STAGES").optionName(1), "FX");
}

// The arpeggiator options mirror the engine's script list one to one. The two built-ins come
// first, followed by the script files found in the data folder.
TEST_F(DeclarationFixture, ArpeggiatorIndexSpansTheScripts) {
    Parameter& index = param("ARMIND");
    const std::vector<std::string>& names = engine->arp.scriptNames();
    ASSERT_EQ(index.optionCount(), static_cast<int>(names.size()));
    for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(names[k], index.optionName(static_cast<int>(k)));
    // The top of the range is the last script's index, so adding a script file widens the range.
    EXPECT_EQ(index.fromNormalized(1.0f), static_cast<float>(names.size() - 1));
    EXPECT_STREQ(index.optionName(0), "up");
    EXPECT_STREQ(index.optionName(1), "down");
}

// The range 0..5039 is 7! - 1, one value per ordering of the seven effects. The seven option names
// are the effects' short names.
TEST_F(DeclarationFixture, EffectOrderCoversEveryPermutation) {
    Parameter& order = param("FxOrder");
    // Default 0 shows one fixed ordering; the top value 5039 shows it reversed.
    EXPECT_EQ(display(order), "ChFPhsDstDelRevLimEq");
    order.setNormalized(1.0f);
    EXPECT_EQ(engine->fxOrder, 5039.0f);
    EXPECT_EQ(display(order), "EqLimRevDelDstPhsChF");
    // A permutation stores the index itself, not an option's hash.
    float stored;
    // The stored 32-bit word is reinterpreted as a float with memcpy. This proves that the raw
    // index is stored, not a hash as for option parameters.
    const uint32_t bits = order.getStoredValue();
    std::memcpy(&stored, &bits, sizeof stored);
    EXPECT_EQ(stored, 5039.0f);
    // The option names follow the engine's effect indices.
    EXPECT_STREQ(order.optionName(effectChorus), "ChF");
    EXPECT_STREQ(order.optionName(effectPhaser), "Phs");
    EXPECT_STREQ(order.optionName(effectDistortion), "Dst");
    EXPECT_STREQ(order.optionName(effectDelay), "Del");
    EXPECT_STREQ(order.optionName(effectReverb), "Rev");
    EXPECT_STREQ(order.optionName(effectLimiter), "Lim");
    EXPECT_STREQ(order.optionName(effectEqualizer), "Eq");
}

TEST_F(DeclarationFixture, ChangeFlagsReachTheirConsumers) {
    // Clears the three change flags before each write so that every check sees only the flags that
    // one write raised.
    auto clearFlags = [&] {
        engine->killRequest.store(0);
        engine->tabsChangedFlag.store(0);
        engine->patch.matrixDirty.store(0);
    };
    // Whatever value is written, "PC" asks for the kill.
    for (float x : {0.0f, 1.0f}) {
        clearFlags();
        param("PC").setNormalized(x);
        EXPECT_EQ(engine->killRequest.load(), 1);
        EXPECT_EQ(engine->tabsChangedFlag.load(), 0);
    }
    for (const char* id : {"MATTAB", "EGTAB", "EGNUM", "STAGES", "ARPTT"}) {
        clearFlags();
        param(id).setNormalized(1.0f);
        EXPECT_EQ(engine->tabsChangedFlag.load(), 1) << id;
        EXPECT_EQ(engine->killRequest.load(), 0) << id;
    }
    // Only "PC" kills and only the matrix marks the matrix dirty, across the whole registry.
    const int firstMatrix = indexOf("MM0SRC");
    for (int i = 0; i < registry.size(); ++i) {
        clearFlags();
        // Writing 0.75 to every parameter in turn proves that killRequest belongs to PC alone and
        // matrixDirty to the matrix alone.
        registry[i]->setNormalized(0.75f);
        const bool matrix = i >= firstMatrix && i < firstMatrix + 7 * matrixSlots;
        EXPECT_EQ(engine->killRequest.load(), std::strcmp(registry[i]->id(), "PC") == 0 ? 1 : 0)
            << registry[i]->id();
        EXPECT_EQ(engine->patch.matrixDirty.load(), matrix ? 1 : 0) << registry[i]->id();
    }
}

TEST_F(DeclarationFixture, PanelTreeIsBalancedAndEndsBeforeGlc) {
    const std::vector<LayoutNode>& layout = registry.layout;
    ASSERT_FALSE(layout.empty());
    // layoutIsBalanced presumably checks that the group openings and their End nodes pair up.
    // Every walk below that tracks depth relies on this.
    EXPECT_TRUE(layoutIsBalanced(layout));
    // The whole panel is one column; "GLC" comes after its last node, so it has no place on the panel.
    EXPECT_EQ(layout.front().kind, LayoutColumn);
    EXPECT_EQ(layout.front().paramIndex, 0);
    EXPECT_EQ(layout.back().kind, LayoutEnd);
    // The final End's paramIndex is the last parameter, GLC. paramIndex is the index of the next
    // parameter to be declared, so GLC is declared after the tree closes.
    EXPECT_EQ(layout.back().paramIndex, registry.size() - 1);
    for (const LayoutNode& node : layout) EXPECT_EQ(node.labelStyle, 1);

    // Pages and their selectors.
    const struct {
        const char* name;
        float* selector;
    } pages[] = {{"oscOrMat", &engine->matTab},
                 {"lfoOrEnv", &engine->egTab},
                 {"whatEg", &engine->egNum},
                 {"stagesOrFx", &engine->stagesTab}};
    // A page node's data points at the float that selects which child of the page is shown.
    for (const auto& page : pages) {
        const int i = nodeIndex(LayoutPage, page.name);
        ASSERT_GE(i, 0) << page.name;
        EXPECT_EQ(layout[i].data, page.selector) << page.name;
    }
    // The arpeggiator's page follows "ARPTT" directly.
    const int arptt = indexOf("ARPTT");
    bool arpPageFound = false;
    for (const LayoutNode& node : layout) {
        // paramIndex == ARPTT + 1 places the page right after ARPTT's declaration.
        if (node.kind == LayoutPage && node.name == "rythmOrTime" && node.paramIndex == arptt + 1) {
            EXPECT_EQ(node.data, &engine->arpTimeOrTempo);
            arpPageFound = true;
        }
    }
    EXPECT_TRUE(arpPageFound);
    for (const LayoutNode& node : layout) {
        if (node.kind != LayoutPage) {
            // Only pages carry a selector; every other node has null data.
            EXPECT_EQ(node.data, nullptr);
        }
    }

    // Named groups that give the skin its places, in panel order.
    const struct {
        int kind;
        const char* name;
    } groups[] = {{LayoutColumn, "osc12"},
                  {LayoutColumn, "osc34"},
                  {LayoutColumn, "matrix"},
                  {LayoutColumn, "egtab"},
                  {LayoutColumn, "eg14tab"},
                  {LayoutColumn, "eg58tab"},
                  {LayoutColumn, "lfo"},
                  {LayoutColumn, "seq"},
                  {LayoutColumn, "cc"},
                  {LayoutColumn, "arpPeriodTab"},
                  {LayoutColumn, "arpTempoTab"},
                  {LayoutRow, "stages"},
                  {LayoutRow, "fx"}};
    int previous = -1;
    // Searching from previous + 1 enforces panel order. A missing group gives -1 and fails the
    // EXPECT_GT.
    for (const auto& g : groups) {
        const int i = nodeIndex(g.kind, g.name, previous + 1);
        EXPECT_GT(i, previous) << g.name;
        previous = i;
    }
    // The matrix column holds exactly the 252 matrix parameters.
    const int matrix = nodeIndex(LayoutColumn, "matrix");
    EXPECT_EQ(layout[matrix].paramIndex, indexOf("MM0SRC"));
    // The egtab column opens before EGNUM, at MM0SRC + 252 + 1, which leaves EGTAB right after the
    // matrix at MM0SRC + 252.
    EXPECT_EQ(layout[nodeIndex(LayoutColumn, "egtab")].paramIndex, indexOf("MM0SRC") + 7 * matrixSlots + 1);
    // The learn column starts at the first learn parameter; its rows hold the learn buttons.
    EXPECT_EQ(layout[nodeIndex(LayoutColumn, "cc")].paramIndex, engine->firstLearnParameter);
    // Each learn button is an 8x8 element placed just before its slot's parameter, at
    // firstLearnParameter + slot.
    for (int slot = 0; slot < 4; ++slot) {
        const std::string name = std::string("CC Learn ") + static_cast<char>('A' + slot);
        const int i = nodeIndex(LayoutElement, name.c_str());
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(layout[i].paramIndex, engine->firstLearnParameter + slot);
        EXPECT_EQ(layout[i].width, 8);
        EXPECT_EQ(layout[i].height, 8);
    }
}

TEST_F(DeclarationFixture, HeaderElementsAndVersionLabel) {
    const std::vector<LayoutNode>& layout = registry.layout;
    const int version = nodeIndex(LayoutLabel, "VERSION");
    ASSERT_GE(version, 0);
    EXPECT_EQ(layout[version].width, 120);
    EXPECT_EQ(layout[version].height, 8);
    // The label's text is the version text itself.
    EXPECT_EQ(layout[version].text, buildVersionText());
    const std::string text = buildVersionText();
    // The text's final word follows the pointer size of the build.
    const std::string word = sizeof(void*) == 8 ? " x64" : " x86";
    ASSERT_GT(text.size(), word.size());
    EXPECT_EQ(text.substr(text.size() - word.size()), word);
    // The expected length is 15: an 11-character date plus the 4-character word.
    EXPECT_EQ(text.size(), std::strlen("May 24 2020 x64")); // "Mmm dd yyyy" and the word
    for (const LayoutNode& node : layout) {
        if (node.kind != LayoutLabel) {
            // Only label nodes carry text.
            EXPECT_TRUE(node.text.empty()) << node.name;
        }
    }

    // Header elements, in order, before the first parameter of the main area.
    const struct {
        const char* name;
        int width, height;
    } elements[] = {{"VOICE_DISP", 48, 8},     {"VU_DISP", 48, 8},           {"BIGSLIDER_DESC", 260, 16},
                    {"BANK_LOAD", 150, 16},    {"CAT_LOAD", 150, 16},        {"PROGRAM_LOAD", 150, 16},
                    {"PROGRAM_PREV", 150, 16}, {"PROGRAM_NEXT", 150, 16},    {"PROGRAM_NAME", 150, 16},
                    {"PROGRAM_SAVE", 16, 16},  {"BIGSLIDER_VALUE", 150, 16}, {"BIG SLIDER", 24, 3}};
    // Each header element must come after the previous one, starting after the VERSION label.
    int previous = version;
    for (const auto& e : elements) {
        const int i = nodeIndex(LayoutElement, e.name, previous + 1);
        ASSERT_GT(i, previous) << e.name;
        EXPECT_EQ(layout[i].width, e.width) << e.name;
        EXPECT_EQ(layout[i].height, e.height) << e.name;
        // Index 2 means these elements are declared after MHpClp and MasterV and before MATTAB.
        // The big slider alone comes later, just before EGTAB.
        EXPECT_EQ(layout[i].paramIndex, e.name == std::string("BIG SLIDER") ? indexOf("EGTAB") : 2) << e.name;
        previous = i;
    }
}

TEST_F(DeclarationFixture, MatrixRowsAreSplitByOneTallerGap) {
    const std::vector<LayoutNode>& layout = registry.layout;
    const int first = indexOf("MM0SRC");
    for (int slot = 0; slot < matrixSlots; ++slot) {
        // The row that opens at the slot's first parameter follows a 4-wide spacer.
        int row = -1;
        for (int i = 1; i < static_cast<int>(layout.size()); ++i)
            if (layout[i].kind == LayoutRow && layout[i].paramIndex == first + 7 * slot) row = i;
        ASSERT_GT(row, 0) << slot;
        const LayoutNode& gap = layout[row - 1];
        EXPECT_EQ(gap.kind, LayoutElement);
        EXPECT_TRUE(gap.name.empty());
        EXPECT_EQ(gap.width, 4);
        // Slot 18's spacer is 11 tall, which splits the 36 rows into two halves of 18.
        EXPECT_EQ(gap.height, slot == 18 ? 11 : 4) << slot;
        // Six 4x4 spacers between the seven parameters, then the row's end.
        for (int k = 1; k <= 6; ++k) {
            EXPECT_EQ(layout[row + k].kind, LayoutElement);
            // The spacer before column k opens at that column's parameter, so each spacer sits
            // between two adjacent columns.
            EXPECT_EQ(layout[row + k].paramIndex, first + 7 * slot + k);
        }
        EXPECT_EQ(layout[row + 7].kind, LayoutEnd);
        // The End's paramIndex is the next slot's SRC, or EGTAB after the last slot.
        EXPECT_EQ(layout[row + 7].paramIndex, first + 7 * slot + 7);
    }
}

TEST_F(DeclarationFixture, StageSendsCloseEachStage) {
    // The stage row opens seven empty columns, one per stage A..G; the last two parameters before the
    // next stage's column are the stage's send and send clear.
    const std::vector<LayoutNode>& layout = registry.layout;
    const int stages = nodeIndex(LayoutRow, "stages");
    ASSERT_GE(stages, 0);
    std::vector<int> stageStarts;
    int depth = 0;
    // The walk runs from inside the stages row, and the i + 1 bound keeps layout[i + 1] in range.
    for (int i = stages + 1; i + 1 < static_cast<int>(layout.size()); ++i) {
        const LayoutNode& node = layout[i];
        // An End that drops depth below 0 closes the stages row itself and ends the walk.
        if (node.kind == LayoutEnd && --depth < 0) break;
        if (node.kind == LayoutRow || node.kind == LayoutColumn || node.kind == LayoutPage) {
            // A top-level column whose End follows at once with the same paramIndex is an empty
            // stage column. Its paramIndex marks where that stage begins.
            if (depth == 0 && node.kind == LayoutColumn && layout[i + 1].kind == LayoutEnd &&
                layout[i + 1].paramIndex == node.paramIndex)
                stageStarts.push_back(node.paramIndex);
            ++depth;
        }
    }
    ASSERT_EQ(stageStarts.size(), 7u);
    for (int l = 0; l < 6; ++l) {
        const std::string send = std::string("fxSend") + static_cast<char>('A' + l);
        // Stage l's send and send clear are the two parameters declared just before stage l + 1's
        // column.
        EXPECT_EQ(indexOf(send.c_str()), stageStarts[l + 1] - 2) << send;
        EXPECT_EQ(indexOf((send + "C").c_str()), stageStarts[l + 1] - 1) << send;
    }
}

namespace {

// One expected node of the panel tree. A wildcard stands for the nodes that a module's declarer adds
// at that place: any balanced run of nodes, possibly none, up to the next expected node. prev and next
// name the parameters declared right before and right after the node (null: not checked).
struct ExpectedNode {
    // A wildcard node matches no fields; the walker skips layout nodes up to the next expected
    // node instead.
    bool wildcard = false;
    int kind = LayoutElement;
    std::string name;
    int width = 0, height = 0;
    const float* data = nullptr;
    // An empty prev or next means that neighbour is not checked.
    std::string prev, next;
};

struct ExpectedTree {
    std::vector<ExpectedNode> nodes;

    // The returned reference is valid only until the next push_back, so each withParams must run
    // before the next node is added, as every call below does.
    ExpectedNode& add(int kind, const std::string& name = "", int width = 0, int height = 0) {
        ExpectedNode node;
        node.kind = kind;
        node.name = name;
        node.width = width;
        node.height = height;
        nodes.push_back(node);
        return nodes.back();
    }
    ExpectedNode& row(const std::string& name = "") { return add(LayoutRow, name); }
    ExpectedNode& column(const std::string& name = "") { return add(LayoutColumn, name); }
    ExpectedNode& page(const std::string& name, const float* selector) {
        ExpectedNode& node = add(LayoutPage, name);
        node.data = selector;
        return node;
    }
    ExpectedNode& end() { return add(LayoutEnd); }
    ExpectedNode& spacer(int width, int height) { return add(LayoutElement, "", width, height); }
    ExpectedNode& element(const std::string& name, int width, int height) {
        return add(LayoutElement, name, width, height);
    }
    // A bare wildcard, for module nodes that sit directly in the enclosing group.
    void module() {
        ExpectedNode node;
        node.wildcard = true;
        nodes.push_back(node);
    }
    // "a row holding" a module declarer's nodes.
    void moduleRow() {
        row();
        module();
        end();
    }
};

// Fills in the expected neighbours and returns the same node. An empty string leaves that side
// unchecked.
ExpectedNode& withParams(ExpectedNode& node, const std::string& prev, const std::string& next) {
    node.prev = prev;
    node.next = next;
    return node;
}

} // namespace

// Every node that the global declaration creates, in order, with the parameters between them; the
// module declarers' own nodes are wildcards at their places.
TEST_F(DeclarationFixture, PanelTreeNodeByNode) {
    SynthEngine& e = *engine;
    ExpectedTree t;
    // Nested braces below follow the nesting of the expected groups; each column, row or page
    // needs its own end().
    t.column(); // the whole panel
    {
        t.column(); // the header
        t.spacer(2, 2);
        t.row();
        t.spacer(2, 2);
        t.column();
        t.add(LayoutLabel, "VERSION", 120, 8);
        t.spacer(2, 2);
        t.end();
        // The two 6x2 spacers bracket MHpClp and MasterV: the first opens before MHpClp, the
        // second comes after MasterV.
        withParams(t.spacer(6, 2), "", "MHpClp");
        withParams(t.spacer(6, 2), "MasterV", "MATTAB");
        t.column();
        t.element("VOICE_DISP", 48, 8);
        t.spacer(2, 2);
        t.element("VU_DISP", 48, 8);
        t.end();
        t.element("BIGSLIDER_DESC", 260, 16);
        for (const char* name :
             {"BANK_LOAD", "CAT_LOAD", "PROGRAM_LOAD", "PROGRAM_PREV", "PROGRAM_NEXT", "PROGRAM_NAME"})
            t.element(name, 150, 16);
        t.element("PROGRAM_SAVE", 16, 16);
        t.element("BIGSLIDER_VALUE", 150, 16);
        t.end();
        t.spacer(2, 2);
        t.end();
    }
    t.spacer(6, 6);
    t.row(); // the main area
    {
        withParams(t.column(), "MasterV", "MATTAB");
        // The page's next is empty because the osc modules' wildcards declare parameters right
        // after it.
        withParams(t.page("oscOrMat", &e.matTab), "MATTAB", "");
        t.column("osc12");
        t.module();
        t.end();
        t.column("osc34");
        t.module();
        t.end();
        withParams(t.column("matrix"), "", "MM0SRC");
        t.row();
        t.spacer(24, 24);
        t.column();
        t.spacer(16, 16);
        // One row per matrix slot, each preceded by a spacer that is 4 tall, except slot 18's,
        // which is 11.
        for (int i = 0; i < matrixSlots; ++i) {
            t.spacer(4, i == 18 ? 11 : 4);
            const std::string slot = "MM" + std::to_string(i);
            // prev is the previous slot's SCAL; for slot 0 it is left unchecked.
            withParams(t.row(), i == 0 ? "" : "MM" + std::to_string(i - 1) + "SCAL", slot + "SRC");
            for (int k = 1; k < 7; ++k)
                withParams(t.spacer(4, 4), slot + kMatrixColumns[k - 1], slot + kMatrixColumns[k]);
            // The row's End opens at the next slot's SRC, or at EGTAB after the last slot.
            withParams(t.end(), slot + "SCAL",
                       i + 1 < matrixSlots ? "MM" + std::to_string(i + 1) + "SRC" : "EGTAB");
        }
        t.end();
        t.end();
        t.end(); // "matrix"
        t.end(); // the page
        t.end();
    }
    t.spacer(3, 3);
    t.element("BIG SLIDER", 24, 3);
    t.spacer(3, 3);
    {
        withParams(t.column(), "MM35SCAL", "EGTAB");
        withParams(t.page("lfoOrEnv", &e.egTab), "EGTAB", "EGNUM");
        withParams(t.column("egtab"), "EGTAB", "EGNUM");
        withParams(t.page("whatEg", &e.egNum), "EGNUM", "");
        // Two halves of four EG module rows each, eight rows in all, shown under the whatEg page.
        for (const char* half : {"eg14tab", "eg58tab"}) {
            t.column(half);
            for (int j = 0; j < 4; ++j) {
                t.spacer(1, 1);
                t.moduleRow();
            }
            t.end();
        }
        t.end();
        t.end();
        // The LFO column holds eight module rows and the sequencer column two.
        t.column("lfo");
        for (int k = 0; k < 8; ++k) {
            t.spacer(1, 1);
            t.moduleRow();
        }
        t.end();
        t.column("seq");
        for (int k = 0; k < 2; ++k) {
            t.spacer(1, 1);
            t.moduleRow();
        }
        t.end();
        withParams(t.column("cc"), "", "CC-A");
        for (int slot = 0; slot < 4; ++slot) {
            const char letter = static_cast<char>('A' + slot);
            const std::string id = std::string("CC-") + letter;
            t.spacer(1, 1);
            t.row();
            t.element(std::string("CC Learn ") + letter, 8, 8);
            // The spacer before each learn slot comes right after the previous slot's parameter
            // (unchecked for CC-A) and right before its own.
            withParams(t.spacer(1, 1), slot == 0 ? "" : std::string("CC-") + static_cast<char>(letter - 1),
                       id);
            withParams(t.end(), id, "");
        }
        t.end();
        // The End of the lfoOrEnv page comes right after CC-D.
        withParams(t.end(), "CC-D", ""); // the page
        t.spacer(3, 3);
        t.spacer(1, 1);
        t.moduleRow(); // keyboard and glide
        t.spacer(3, 3);
        // PC, PRC and VC each get a column of their own inside two nested rows, and each column's
        // End comes right after its parameter.
        withParams(t.spacer(3, 3), "", "PC");
        t.row();
        t.row();
        withParams(t.column(), "", "PC");
        withParams(t.end(), "PC", "PRC");
        t.spacer(3, 3);
        withParams(t.column(), "PC", "PRC");
        withParams(t.end(), "PRC", "VC");
        t.spacer(3, 3);
        withParams(t.column(), "PRC", "VC");
        withParams(t.end(), "VC", "ARMIND");
        t.end();
        t.end();
        t.spacer(3, 3);
        withParams(t.column(), "VC", "ARMIND");
        withParams(t.end(), "ARMIND", "ARPTT");
        // The page selected by the time-or-tempo switch opens right after ARPTT. Its two columns
        // hold ARPPRD and ARPRAT respectively.
        withParams(t.page("rythmOrTime", &e.arpTimeOrTempo), "ARPTT", "ARPPRD");
        withParams(t.column("arpPeriodTab"), "ARPTT", "ARPPRD");
        withParams(t.end(), "ARPPRD", "ARPRAT");
        withParams(t.column("arpTempoTab"), "ARPPRD", "ARPRAT");
        withParams(t.end(), "ARPRAT", "ARPOCT");
        t.end();
        withParams(t.column(), "ARPRAT", "ARPOCT");
        withParams(t.end(), "ARPOCT", "STAGES");
        t.end(); // column 4
    }
    t.end(); // the main area
    t.spacer(3, 3);
    {
        withParams(t.column(), "ARPOCT", "STAGES");
        withParams(t.spacer(1, 1), "STAGES", "");
        t.page("stagesOrFx", &e.stagesTab);
        t.row("stages");
        // Seven empty stage columns, A to G. The wildcard after each of the first six stands for
        // the module and the two send parameters of that stage.
        for (int l = 0; l < 7; ++l) {
            const std::string previous = std::string("fxSend") + static_cast<char>('A' + l - 1) + "C";
            // From the second stage on, the column opens right after the previous stage's send
            // clear.
            withParams(t.column(), l == 0 ? "" : previous, "");
            t.end();
            if (l < 6) t.module(); // filter n + 1 or shaper n + 1, then the stage's two sends
        }
        withParams(t.spacer(1, 1), "fxSendFC", "");
        t.module(); // the voice amplitude
        t.end();
        t.row("fx");
        t.column();
        t.row();
        t.column();
        withParams(t.spacer(3, 3), "", "FxOrder");
        withParams(t.end(), "FxOrder", "");
        t.end();
        t.spacer(3, 3);
        for (int k = 0; k < 3; ++k) t.moduleRow(); // distortion, phaser, chorus
        t.spacer(3, 3);
        t.moduleRow(); // delay
        t.spacer(3, 3);
        t.end();
        t.spacer(3, 3);
        t.column();
        t.moduleRow(); // reverb
        t.spacer(3, 3);
        t.moduleRow(); // limiter
        t.spacer(3, 3);
        t.moduleRow(); // equalizer
        t.end();
        t.end(); // "fx"
        t.end(); // the page
        t.end(); // column 5
    }
    // The whole panel's End opens at GLC, so GLC is declared after every node.
    withParams(t.end(), "", "GLC");

    const std::vector<LayoutNode>& layout = registry.layout;
    // An index out of range gives an empty ID. A node before the first parameter thus has no
    // previous ID rather than a bad read.
    auto paramId = [&](int index) -> std::string {
        return index >= 0 && index < registry.size() ? registry[index]->id() : "";
    };
    // Kind, name and size must always agree; the selector is compared only for pages, and the
    // neighbours only when they are given.
    auto matches = [&](const LayoutNode& node, const ExpectedNode& x) {
        return node.kind == x.kind && node.name == x.name && node.width == x.width &&
               node.height == x.height && (x.kind != LayoutPage || node.data == x.data) &&
               (x.prev.empty() || paramId(node.paramIndex - 1) == x.prev) &&
               (x.next.empty() || paramId(node.paramIndex) == x.next);
    };
    // i walks the actual layout and k the expected nodes; a wildcard advances i without advancing
    // k.
    size_t i = 0;
    for (size_t k = 0; k < t.nodes.size(); ++k) {
        const ExpectedNode& x = t.nodes[k];
        if (x.wildcard) {
            // Skip a balanced run of nodes up to the first one at its own depth that matches what follows.
            ASSERT_LT(k + 1, t.nodes.size());
            int depth = 0;
            // The wildcard stops only at depth 0, so a match inside a module's own group cannot
            // end it early.
            while (i < layout.size() && (depth > 0 || !matches(layout[i], t.nodes[k + 1]))) {
                if (layout[i].kind == LayoutEnd) {
                    // An End at depth 0 would close the group that encloses the module, which a
                    // module's declarer must never do.
                    ASSERT_GT(depth, 0) << "a module's nodes close its enclosing group at node " << i;
                    --depth;
                } else if (layout[i].kind <= LayoutPage) {
                    ++depth;
                }
                ++i;
            }
            continue;
        }
        ASSERT_LT(i, layout.size()) << "expected node " << k << " is missing";
        const LayoutNode& node = layout[i];
        ASSERT_TRUE(matches(node, x))
            << "node " << i << " (kind " << node.kind << " \"" << node.name << "\" " << node.width << "x"
            << node.height << ", between " << paramId(node.paramIndex - 1) << " and "
            << paramId(node.paramIndex) << ") differs from expected node " << k << " (kind " << x.kind
            << " \"" << x.name << "\" " << x.width << "x" << x.height << ")";
        ++i;
    }
    // Every layout node must be consumed, so extra nodes at the end also fail.
    EXPECT_EQ(i, layout.size());
}

// Descriptors and group names are hashed into programs, so a long formatted text is never cut.
TEST(DeclarationHelpers, FormatTextKeepsLongTexts) {
    // A 300-character tail yields a 303-character result, "F2|" plus the tail in full, with
    // nothing cut.
    const std::string tail(300, 'x');
    const std::string text = decl::formatText("F%d|%s", 2, tail.c_str());
    EXPECT_EQ(text, "F2|" + tail);
    // An empty argument gives an empty string, not a failure.
    EXPECT_EQ(decl::formatText("%s", ""), "");
}
