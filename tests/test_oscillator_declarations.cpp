// The oscillator blocks' parameters and panel nodes, as the engine declares them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "oscillators/oscillator_shared.h"
#include "test_factory_data.h"

namespace {

using Field = float OscillatorShared::*;
using Pair = float (OscillatorShared::*)[2];

// Selects which of a block's change bytes a parameter's dirty pointer must reference. None means
// the pointer is null, Tab means tabChanged, Display means displayChanged and Shape means
// shapeChanged, as mapped in the order test.
enum Flag { None, Tab, Display, Shape };

// One parameter of a block: ID after "O%d", long name after "Oscillator %d " (the template differs only
// for the key track), control size, unit, curve, range, default and change byte.
struct Row {
    const char* id;
    const char* name;
    Field field; // null for the shape pairs, which come from kShapes
    int width, height;
    const char* unit;
    // Compared directly against the parameter's curve, so it must be one of the Curve constants
    // from the parameter header.
    int curve;
    // lo and hi are checked through fromNormalized at 0 and 1. def is checked against
    // defaultValue, except that block 0's On defaults to 1.
    float lo, hi, def;
    Flag flag;
};

// Rows every block declares first, in this exact order. The order test walks the registry
// consecutively, so inserting or reordering a row here must match the engine's declaration order.
constexpr Row kCommon[] = {
    {"On", "On", &OscillatorShared::on, 12, 12, "on", CurveStepped, 0, 1, 0, Tab},
    {"STG", "Stage", &OscillatorShared::stage, 56, 7, "target", CurveStepped, 0, 6, 0, None},
    {"Type", "Type", &OscillatorShared::type, 56, 7, "type", CurveStepped, 0, 4, 0, Tab},
    {"Lo", "Lo Key", &OscillatorShared::loKey, 28, 8, "lo", CurveStepped, 0, 127, 0, None},
    {"Hi", "Hi Key", &OscillatorShared::hiKey, 27, 8, "hi", CurveStepped, 0, 127, 127, None},
    {"Ocs", "Transpose Octaves", &OscillatorShared::octaves, 29, 10, "oct", CurveStepped, -11, 11, 0, None},
    {"Semi", "Transpose Semi", &OscillatorShared::semitones, 29, 10, "semi", CurveStepped, -11, 11, 0, None},
    {"Det", "Detune", &OscillatorShared::detune, 29, 8, "cent", CurveLinear, -127, 127, 0, None},
    {"Kt", "Kt", &OscillatorShared::keyTrack, 29, 8, "on", CurveLinear, 0, 127, 127, None},
    {"Amp", "Amplitude", &OscillatorShared::amplitude, 25, 25, "amp", CurveLinear, -2, 2, 0.25f, None},
    {"AmpKTL", "Amp KeyTrack Lo", &OscillatorShared::ampKeyTrackLo, 25, 25, "", CurveStepped, 0, 127, 32,
     None},
    {"AmpKTH", "Amp KeyTrack Hi", &OscillatorShared::ampKeyTrackHi, 25, 25, "", CurveStepped, 0, 127, 88,
     None},
    {"AmpKT", "Amp KeyTrack", &OscillatorShared::ampKeyTrack, 25, 25, "", CurveLinear, -1, 1, 0, None},
    {"Phase", "Phase", &OscillatorShared::startPhase, 25, 25, "frac", CurveLinear, 0, 1, 0, Display},
    {"US", "Unstable", &OscillatorShared::unstable, 25, 25, "unstable", CurveLinear, 0, 12, 4, None},
    {"Pan", "Panorama", &OscillatorShared::pan, 25, 25, "pan", CurveLinear, 0, 1, 0.5f, None},
    {"Free", "Free", &OscillatorShared::freePhase, 25, 25, "free", CurveLinear, 0, 0.5f, 0, Display},
    {"USS", "Unstable Speed", &OscillatorShared::unstableSpeed, 25, 25, "unstable speed", CurveExponential,
     0.0075f / 128, 0.96f, 0.001f, None},
    {"S-C", "Super Count", &OscillatorShared::superCount, 24, 10, "s-count", CurveStepped, 1, 16, 2, Display},
    {"S-S", "Super Spread", &OscillatorShared::superSpread, 25, 25, "cent", CurveLinear, 0, 127, 2.8f, None},
    {"S-P", "Super Phase", &OscillatorShared::superPhase, 25, 25, "s-phase", CurveLinear, 0, 1, 0.1f,
     Display},
    {"S-W", "Super Wide", &OscillatorShared::superWide, 25, 25, "s-wide", CurveLinear, 0, 1, 0.8f, None},
    {"S-F", "Super Free", &OscillatorShared::superFree, 25, 25, "s-free", CurveLinear, 0, 0.5f, 0.5f,
     Display},
};

// The twelve shape rows (set 0; set 1 appends "1" to the ID and reads "Shape 1 ..." in the names).
constexpr Row kShapes[] = {
    {"ShpTb", "Time Bend", nullptr, 32, 10, "sp time shape", CurveLinear, 0, 1, 0, Shape},
    {"ShpTm", "Time Mirror", nullptr, 32, 10, "sp time mirror", CurveLinear, 1, 12, 1, Shape},
    {"ShpTw", "Time Wrap", nullptr, 32, 10, "sp time wrap", CurveLinear, 1, 12, 1, Shape},
    {"ShpAm", "Amp Mirror", nullptr, 32, 10, "sp amp mirror", CurveLinear, 1, 2, 1, Shape},
    {"ShpAw", "Amp Wrap", nullptr, 32, 10, "sp amp wrap", CurveLinear, 1, 2, 1, Shape},
    {"ShpAb", "Amp Bitreduce", nullptr, 32, 10, "sp amp bitreduce", CurveLinear, 0, 1, 0, Shape},
    {"ShpAo", "Amp Octave", nullptr, 32, 10, "sp amp octave", CurveLinear, -2, 2, 0, Shape},
    {"ShAop", "Amp Octave Phase", nullptr, 32, 10, "sp amp octave", CurveLinear, 0, 1, 0, Shape},
    {"ShpAh", "Amp High Pass", nullptr, 32, 10, "sp amp hp", CurveLinear, 0, 1, 0, Shape},
    {"ShpAl", "Amp Low Pass", nullptr, 32, 10, "sp amp lp", CurveLinear, 0, 1, 0, Shape},
    {"ShpAc", "Amp Clip", nullptr, 32, 10, "sp amp clip", CurveLinear, 0, 1, 0, Shape},
    {"ShFfb", "Freq Fundamental Boost", nullptr, 32, 10, "sp freq fundamental boost", CurveLinear, 0, 1, 0,
     Shape},
};
// Parallel to kShapes: entry k is the two-element member array for kShapes[k], and the set index
// picks the element. The two tables must stay the same length and in the same order.
constexpr Pair kShapePairs[] = {
    &OscillatorShared::timeBend,   &OscillatorShared::timeMirror,     &OscillatorShared::timeWrap,
    &OscillatorShared::ampMirror,  &OscillatorShared::ampWrap,        &OscillatorShared::ampBitReduce,
    &OscillatorShared::ampOctave,  &OscillatorShared::ampOctavePhase, &OscillatorShared::ampHighPass,
    &OscillatorShared::ampLowPass, &OscillatorShared::ampClip,        &OscillatorShared::fundamentalBoost,
};

// Rows declared after both shape sets, ending at S-Ct. ShFcp1 carries its "1" and "Shape 1"
// literally because it is a single field, not a pair from kShapePairs.
constexpr Row kTail[] = {
    {"ShFcp1", "Shape 1 Freq Copy Phases", &OscillatorShared::phaseMode, 64, 10, "sp freq copy phases",
     CurveStepped, 0, 2, 0, Shape},
    {"Form", "Form", &OscillatorShared::form, 64, 10, "form", CurveStepped, 0, 7, 0, Shape},
    {"ShpMrp", "Shape Morph", &OscillatorShared::shapeMorph, 64, 10, "", CurveLinear, 0, 1, 0, Display},
    {"HMCS", "Harmonics", &OscillatorShared::harmonics, 64, 10, "", CurveLinear, -182, 182, 182, None},
    {"N-S", "Noise Stereo", &OscillatorShared::noiseStereo, 12, 12, "", CurveStepped, 0, 1, 0, None},
    {"A-T", "Analog Type", &OscillatorShared::analogType, 48, 11, "", CurveStepped, 0, 1, 0, None},
    {"A-M", "Analog Morph", &OscillatorShared::analogMorph, 24, 24, "mrph", CurveLinear, 0, 1, 0, None},
    {"S-Fs", "String Frequency Spread", &OscillatorShared::stringSpread, 24, 24, "", CurveLinear, 0, 127, 0,
     None},
    {"S-Lp", "String Low Pass", &OscillatorShared::stringLowPass, 24, 24, "", CurveLinear, 0, 1, 0, None},
    {"S-Dmp", "String Damp", &OscillatorShared::stringDamp, 24, 24, "", CurveLinear, 0, 1, 0, None},
    {"S-Pu", "String Pick Up", &OscillatorShared::stringPickUp, 24, 24, "", CurveLinear, 0, 1, 0.3f, None},
    {"S-Ct", "String Cross Talk", &OscillatorShared::stringCrossTalk, 24, 24, "", CurveLinear, 0, 1, 0.01f,
     None},
};

// One expected parameter, in declaration order.
struct Expected {
    // id includes the "O%d" prefix; name is the bare suffix without the "Oscillator %d " lead.
    std::string id, name;
    Row row;
    // Address inside the block that the parameter's value pointer must equal.
    float* value;
};

// Builds the expected list in declaration order: kCommon, shape set 0, shape set 1, then kTail. n
// is zero-based and goes straight into the prefix. For example, n=2, set 1, k=0 gives id
// "O2ShpTb1", name "Shape 1 Time Bend" and value &block.timeBend[1].
std::vector<Expected> expectedParameters(OscillatorShared& block, int n) {
    std::vector<Expected> list;
    const std::string prefix = "O" + std::to_string(n);
    // Dereferences r.field through the block, which is valid only because every kCommon row has a
    // non-null field.
    for (const Row& r : kCommon) list.push_back({prefix + r.id, r.name, r, &(block.*r.field)});
    for (int set = 0; set < 2; ++set)
        for (size_t k = 0; k < std::size(kShapes); ++k) {
            const Row& r = kShapes[k];
            list.push_back({prefix + r.id + (set ? "1" : ""),
                            std::string(set ? "Shape 1 " : "Shape ") + r.name, r,
                            &(block.*kShapePairs[k])[set]});
        }
    // kTail rows all carry a field, so the same pointer-to-member path is used as for kCommon.
    for (const Row& r : kTail) list.push_back({prefix + r.id, r.name, r, &(block.*r.field)});
    return list;
}

// Members initialise in declaration order. noFactoryData therefore exists before the engine is
// constructed, and registry is bound only after engine has been created.
struct OscillatorDeclarationFixture : testing::Test {
    // The factory data's own cycles and sample maps would lengthen the option lists checked here.
    WithoutFactoryData noFactoryData;
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;

    // Linear search by exact id. Returns -1 when no parameter matches.
    int indexOf(const std::string& id) const {
        for (int i = 0; i < registry.size(); ++i)
            if (id == registry[i]->id()) return i;
        return -1;
    }
    // First layout node at or after from with both the given kind and the exact name. Passing a
    // block's own earlier node as from skips identically named nodes belonging to earlier blocks.
    int nodeIndex(int kind, const std::string& name, int from = 0) const {
        for (int i = from; i < static_cast<int>(registry.layout.size()); ++i)
            if (registry.layout[i].kind == kind && registry.layout[i].name == name) return i;
        return -1;
    }
    // The direct children of the group opened at node i: their node indices.
    std::vector<int> children(int i) const {
        std::vector<int> result;
        int depth = 0;
        for (int j = i + 1; j < static_cast<int>(registry.layout.size()); ++j) {
            const int kind = registry.layout[j].kind;
            if (kind == LayoutEnd) {
                // Post-decrement: an End seen at depth 0 closes group i itself and ends the scan.
                // Deeper Ends only pop one level.
                if (depth-- == 0) break;
                continue;
            }
            // Only nodes at depth 0 are direct children; nested groups still count as one child
            // each.
            if (depth == 0) result.push_back(j);
            if (kind == LayoutRow || kind == LayoutColumn || kind == LayoutPage) ++depth;
        }
        return result;
    }
};

} // namespace

// Starts at O0On and then requires every later parameter to sit at the very next registry index.
// Four blocks follow back to back, each closed by its R-S parameter.
TEST_F(OscillatorDeclarationFixture, EveryBlockDeclaresItsParametersInOrder) {
    int next = indexOf("O0On");
    // Fails both when O0On is absent (-1) and when it is the first registry entry.
    ASSERT_GT(next, 0);
    for (int n = 0; n < 4; ++n) {
        OscillatorShared& block = engine->patch.oscillators[n];
        // The name template numbers blocks from 1 while name() uses the zero-based n. Block 0
        // reads "Oscillator 0 On" but has the template "Oscillator 1 On".
        const std::string number = std::to_string(n + 1);
        for (const Expected& e : expectedParameters(block, n)) {
            ASSERT_LT(next, registry.size());
            const Parameter& p = *registry[next++];
            ASSERT_EQ(std::string(p.id()), e.id);
            // Only the Kt row's template differs, spelling out "Key Track" while name() keeps
            // "Kt".
            const std::string tail = e.row.id == std::string("Kt") ? "Key Track" : e.name;
            EXPECT_EQ(std::string(p.name()), "Oscillator " + std::to_string(n) + " " + e.name) << e.id;
            EXPECT_EQ(std::string(p.nameTemplate()), "Oscillator " + number + " " + tail) << e.id;
            EXPECT_EQ(p.value, e.value) << e.id;
            EXPECT_EQ(p.width, e.row.width) << e.id;
            EXPECT_EQ(p.height, e.row.height) << e.id;
            EXPECT_EQ(p.unit, e.row.unit) << e.id;
            EXPECT_EQ(p.curve, e.row.curve) << e.id;
            EXPECT_NEAR(p.fromNormalized(0.0f), e.row.lo, 1e-6f) << e.id;
            // A looser tolerance is used because hi reaches 127 for several rows.
            EXPECT_NEAR(p.fromNormalized(1.0f), e.row.hi, 1e-5f) << e.id;
            // Oscillator 1 is switched on in a new patch.
            const float def = e.row.id == std::string("On") && n == 0 ? 1.0f : e.row.def;
            // The tolerance scales with the default's size: 88 allows about 8.8e-5, while 0.001
            // keeps the absolute 1e-6.
            EXPECT_NEAR(p.defaultValue, def, 1e-6f * std::max(1.0f, std::fabs(def))) << e.id;
            // Exact equality: the bound field must already hold the default when the engine is
            // built.
            EXPECT_EQ(*e.value, p.defaultValue) << e.id;
            std::atomic<uint8_t>* dirty = e.row.flag == Tab       ? &block.tabChanged
                                          : e.row.flag == Display ? &block.displayChanged
                                          : e.row.flag == Shape   ? &block.shapeChanged
                                                                  : nullptr;
            // Null is expected for None rows, so these parameters raise no change byte.
            EXPECT_EQ(p.dirty, dirty) << e.id;
            EXPECT_EQ(p.isGlobal, 0) << e.id;
            const bool transpose = e.row.id == std::string("Ocs") || e.row.id == std::string("Semi");
            // Only the two transpose rows hide their step arrows.
            EXPECT_EQ(p.stepArrows, transpose ? 0 : 1) << e.id;
            EXPECT_EQ(p.darkText, 0) << e.id;
        }
        // The sample player's map choice closes each block, bound to the block's binding.
        ASSERT_LT(next, registry.size());
        // next has already moved past the map parameter, so its own index is next - 1.
        const Parameter& map = *registry[next++];
        EXPECT_EQ(std::string(map.id()), "O" + std::to_string(n) + "R-S");
        EXPECT_EQ(std::string(map.name()), "Oscillator " + std::to_string(n) + " Rompler Sample");
        EXPECT_EQ(map.value, &block.sampleMap.value);
        EXPECT_EQ(map.dirty, &block.sampleMap.changed);
        // The block's sampleMap records its registry index, tying the binding back to this
        // parameter.
        EXPECT_EQ(block.sampleMap.parameterIndex, next - 1);
        EXPECT_STREQ(map.optionName(0), "<empty>");
    }
}

TEST_F(OscillatorDeclarationFixture, OptionListsAndOlderKindNames) {
    // The stage option list holds seven entries, matching the stepped 0..6 range in kCommon.
    Parameter& stage = *registry[indexOf("O1STG")];
    ASSERT_EQ(stage.optionCount(), 7);
    EXPECT_STREQ(stage.optionName(6), "G");
    // Each double backslash is a C++ escape for a single backslash in the option name.
    const char* forms[] = {"QZ\\Saw",  "QZ\\Square",  "QZ\\Tri",  "QZ\\Sin",
                           "QZ\\OSaw", "QZ\\OSquare", "QZ\\OTri", "QZ\\OSin"};
    Parameter& form = *registry[indexOf("O2Form")];
    ASSERT_EQ(form.optionCount(), 8);
    for (int k = 0; k < 8; ++k) EXPECT_STREQ(form.optionName(k), forms[k]);
    Parameter& phases = *registry[indexOf("O0ShFcp1")];
    ASSERT_EQ(phases.optionCount(), 3);
    EXPECT_STREQ(phases.optionName(2), "Reset");
    Parameter& analog = *registry[indexOf("O3A-T")];
    ASSERT_EQ(analog.optionCount(), 2);
    EXPECT_STREQ(analog.optionName(1), "DBLSAW");

    // The kind is stored by its name; older programs stored the long names, which still select it.
    Parameter& type = *registry[indexOf("O1Type")];
    // Current kind names; only entries 0 and 3 differ from longNames.
    const char* names[] = {"Wave", "Noise", "Analog", "String", "Rompler"};
    const char* longNames[] = {"WaveShaper", "Noise", "Analog", "StringModel", "Rompler"};
    for (int k = 0; k < 5; ++k) {
        EXPECT_STREQ(type.optionName(k), names[k]);
        // Resets to the first kind, so the following check shows the stored value moved the field,
        // except for k=0, where both coincide.
        type.setValue(0.0f);
        // Stored values are case-insensitive CRC32 checksums of the option name, so an older long
        // name must resolve to the same kind index.
        EXPECT_TRUE(type.setStoredValue(crc32NoCase(longNames[k]), false)) << longNames[k];
        EXPECT_EQ(engine->patch.oscillators[1].type, static_cast<float>(k)) << longNames[k];
        // After loading a long name, the stored form is reported as the current name's checksum.
        EXPECT_EQ(type.getStoredValue(), crc32NoCase(names[k])) << "a program stores the current name";
        type.setValue(0.0f);
        EXPECT_TRUE(type.setStoredValue(crc32NoCase(names[k]), false)) << names[k];
        EXPECT_EQ(engine->patch.oscillators[1].type, static_cast<float>(k)) << names[k];
    }
}

// Each block's panel must have its switch row, two switch-driven pages, a kind-driven page holding
// one child per kind, and the wave displays placed inside the wave page.
TEST_F(OscillatorDeclarationFixture, PanelPagesFollowTheSwitchAndTheKind) {
    const std::vector<LayoutNode>& layout = registry.layout;
    for (int n = 0; n < 4; ++n) {
        OscillatorShared& block = engine->patch.oscillators[n];
        const std::string o = "O" + std::to_string(n);
        // The switch sits alone in a row.
        const int on = indexOf(o + "On");
        // Looks for a Row on the On parameter that is immediately followed by an End whose index
        // is the next parameter, which proves the row holds only the switch. The last such match
        // wins.
        int row = -1;
        for (int i = 0; i + 1 < static_cast<int>(layout.size()); ++i)
            if (layout[i].kind == LayoutRow && layout[i].paramIndex == on &&
                layout[i + 1].kind == LayoutEnd && layout[i + 1].paramIndex == on + 1)
                row = i;
        ASSERT_GE(row, 0) << o;

        // Two pages on the switch: off shows a spacer, on the common controls or the kind's controls.
        const int common = nodeIndex(LayoutPage, "GOnOff", row);
        ASSERT_GT(common, row);
        // The page's data points at the block's On field, so the switch value chooses which child
        // shows.
        EXPECT_EQ(layout[common].data, &block.on);
        std::vector<int> kids = children(common);
        ASSERT_EQ(kids.size(), 2u);
        EXPECT_EQ(layout[kids[0]].name, o + "GOff");
        EXPECT_EQ(layout[kids[1]].name, o + "GOn");
        EXPECT_EQ(layout[kids[1]].paramIndex, indexOf(o + "STG"));
        // The unprefixed spacer element must directly follow the Off child node, with size 1 by 2.
        const int off = nodeIndex(LayoutElement, "GOff", kids[0]);
        EXPECT_EQ(off, kids[0] + 1);
        EXPECT_EQ(layout[off].width, 1);
        EXPECT_EQ(layout[off].height, 2);

        // A second switch-driven page follows the first; its On child is itself a page driven by
        // the block's type field.
        const int sub = nodeIndex(LayoutPage, "SubOnOff", common);
        ASSERT_GT(sub, common);
        EXPECT_EQ(layout[sub].data, &block.on);
        kids = children(sub);
        ASSERT_EQ(kids.size(), 2u);
        EXPECT_EQ(layout[kids[0]].name, o + "SubOff");
        EXPECT_EQ(layout[kids[0] + 1].name, "SubOff");
        const LayoutNode& kinds = layout[kids[1]];
        EXPECT_EQ(kinds.kind, LayoutPage);
        EXPECT_EQ(kinds.name, o + "SubOn");
        EXPECT_EQ(kinds.data, &block.type);

        // One child per kind, in kind order, each starting at its first parameter.
        const std::vector<int> pages = children(kids[1]);
        const struct {
            const char* name;
            const char* first;
        } kindPages[] = {{"wave", "S-C"}, {"noise", "N-S"}, {"analog", "A-T"}, {"string", "S-Fs"}};
        // Five children: the first four rows checked below, then the rompler row.
        ASSERT_EQ(pages.size(), 5u) << o;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(layout[pages[k]].kind, LayoutRow);
            EXPECT_EQ(layout[pages[k]].name, o + kindPages[k].name);
            EXPECT_EQ(layout[pages[k]].paramIndex, indexOf(o + kindPages[k].first)) << kindPages[k].name;
        }
        EXPECT_EQ(layout[pages[4]].name, o + "rompler");
        // The sample player's row comes after the last oscillator parameter declared here.
        EXPECT_EQ(layout[pages[4]].paramIndex, indexOf(o + "S-Ct") + 1);

        // The wave displays.
        const struct {
            const char* name;
            int width, height;
        } displays[] = {{"WaveDisplay0", 46, 23}, {"WaveDisplay1", 46, 23}, {"WaveDisplay2", 96, 64}};
        // Each display is searched from the previous one's index, so the three must appear in this
        // order. All three must fall inside the wave page, before the noise page starts.
        int previous = pages[0];
        for (const auto& d : displays) {
            const int i = nodeIndex(LayoutElement, o + d.name, previous);
            ASSERT_GT(i, previous) << o + d.name;
            ASSERT_LT(i, pages[1]) << o + d.name;
            EXPECT_EQ(layout[i].width, d.width);
            EXPECT_EQ(layout[i].height, d.height);
            // Every display node carries the index that follows HMCS in the registry.
            EXPECT_EQ(layout[i].paramIndex, indexOf(o + "HMCS") + 1);
            previous = i;
        }
    }
    // Checked once, over the whole layout, after all four blocks.
    EXPECT_TRUE(layoutIsBalanced(layout));
}

// Setting a parameter may raise at most one change byte, and exactly the one its dirty pointer
// names.
TEST_F(OscillatorDeclarationFixture, ChangeBytesRiseOnlyForTheirParameters) {
    OscillatorShared& block = engine->patch.oscillators[2];
    const int first = indexOf("O2On");
    const int last = indexOf("O2S-Ct");
    // Covers block 2 from On through S-Ct inclusive; the R-S map parameter after it is not
    // included.
    for (int i = first; i <= last; ++i) {
        // All three bytes are cleared before each parameter, so the sum reflects only the call
        // that follows.
        block.tabChanged.store(0);
        block.displayChanged.store(0);
        block.shapeChanged.store(0);
        registry[i]->setNormalized(0.75f);
        // The bytes are summed, so the equality with 1 also requires a raised byte to hold exactly
        // 1.
        const int raised = block.tabChanged.load() + block.displayChanged.load() + block.shapeChanged.load();
        EXPECT_LE(raised, 1) << registry[i]->id();
        EXPECT_EQ(raised, registry[i]->dirty ? 1 : 0) << registry[i]->id();
    }
    // The other blocks' bytes are not touched.
    engine->patch.oscillators[1].tabChanged.store(0);
    registry[indexOf("O2Type")]->setNormalized(1.0f);
    EXPECT_EQ(engine->patch.oscillators[1].tabChanged.load(), 0);
}
