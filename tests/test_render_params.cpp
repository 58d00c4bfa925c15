// brume-render's --param and --list-params: parameters found by ID and set by option name, display
// value or normalised value, through the dispatcher alone (so also on other plug-ins).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parameter_lookup.h"
#include "plugin_host.h"
#include "test_factory_data.h"
#include "test_portable.h"
#include "test_render_program.h"

namespace {

namespace fs = std::filesystem;

// The words of the listing's line for id after its index (ID, display, unit words, option name);
// empty when the line is absent.
std::vector<std::string> listedLine(const std::string& listing, const std::string& id) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        // The first word is the index, so the ID is matched as the second word. At least three
        // words are needed so that a display follows the ID.
        if (fields.size() >= 3 && fields[1] == id)
            return std::vector<std::string>(fields.begin() + 1, fields.end());
    }
    return {};
}

// Each test gets its own folder holding an empty program, and initArg passes it to every run with
// --chunk.
class RenderParams : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs of the suite that happen at the same time in separate folders.
        dir = fs::temp_directory_path() / ("brume_render_params_" + std::to_string(testProcessId()));
        fs::create_directories(dir);
        const std::vector<uint8_t> init = emptyProgramChunk();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any run reads it.
        std::ofstream(dir / "init.brz", std::ios::binary)
            .write(reinterpret_cast<const char*>(init.data()), static_cast<std::streamsize>(init.size()));
        // Single quotes keep a folder path with spaces as one argument on the command line that
        // runRenderProgram receives.
        initArg = " --chunk '" + (dir / "init.brz").string() + "' ";
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string initArg;
};

} // namespace

TEST_F(RenderParams, ListsEveryParameterAndExitsWithoutRendering) {
    const fs::path out = dir / "never.wav";
    const ProgramRun r = runRenderProgram(initArg + "--list-params --out '" + out.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // --out is given but nothing is rendered, so the file must not appear.
    EXPECT_FALSE(fs::exists(out));
    // Two spaces separate the header words, so this is matched as an exact text.
    EXPECT_NE(r.output.find("index  ID"), std::string::npos) << r.output;
    EXPECT_EQ(listedLine(r.output, "MasterV"), (std::vector<std::string>{"MasterV", "1.000", "gain"}));
    EXPECT_EQ(listedLine(r.output, "O0Type"), (std::vector<std::string>{"O0Type", "0", "type", "Wave"}));
    // Units are cut to 8 characters.
    EXPECT_EQ(listedLine(r.output, "PC"), (std::vector<std::string>{"PC", "0", "Poly", "Mod", "POLY"}));
    // The hidden last parameter is not listed.
    EXPECT_TRUE(listedLine(r.output, "GLC").empty());

    const ProgramRun help = runRenderProgram("--help");
    EXPECT_NE(help.output.find("--param ID=VALUE"), std::string::npos);
    EXPECT_NE(help.output.find("--list-params"), std::string::npos);
}

TEST_F(RenderParams, SetsByOptionNameDisplayValueOrNormalisedValue) {
    const struct {
        const char* params;
        const char* id;
        const char* display; // null: not checked
        const char* option;  // null: the parameter has no options
    } cases[] = {
        {"O0Type=Analog", "O0Type", "2", "Analog"},
        {"O0Type=string", "O0Type", "3", "String"}, // names match regardless of case
        {"O0Type=1", "O0Type", "1", "Noise"},       // the display value, the option's number
        {"O0Type=0.99n", "O0Type", "4", "Rompler"},
        {"O0A-T=DBLSAW", "O0A-T", "1", "DBLSAW"},
        {"MM0DST1=F0-FREQ", "MM0DST1", nullptr, "F0-FREQ"}, // a long option list
        {"EG0RT1=0.3", "EG0RT1", "0.300", nullptr},         // exponential curve
        {"O0Det=-12.5", "O0Det", "-12.500", nullptr},       // linear curve around 0
        {"o0amp=1.5", "O0Amp", "1.500", nullptr},           // IDs match regardless of case
        {"O0Pan=0.25n", "O0Pan", "0.250", nullptr},
        {"O0Type=Analog --param O0Type=Wave", "O0Type", "0", "Wave"}, // in order: the last wins
    };
    // Each case starts a fresh process from the empty program, so no setting carries over between
    // cases. A trailing n marks a normalised value: 0.99 lands on the last of the five options '0'
    // to '4'.
    for (const auto& c : cases) {
        const ProgramRun r = runRenderProgram(initArg + "--param " + c.params + " --list-params");
        ASSERT_EQ(r.exitCode, 0) << c.params << "\n" << r.output;
        const std::vector<std::string> line = listedLine(r.output, c.id);
        ASSERT_GE(line.size(), 2u) << c.params;
        // The display is the word after the ID. The option name is the last word, because the
        // number of unit words in between varies.
        if (c.display) {
            EXPECT_EQ(line[1], c.display) << c.params;
        }
        if (c.option) {
            EXPECT_EQ(line.back(), c.option) << c.params;
        }
    }
}

TEST_F(RenderParams, AppliesParametersAfterThePreset) {
    const fs::path preset = dir / "mine.brz";
    const fs::path midi = dir / "empty.mid";
    // Rendering, which is what lets the run save a chunk, needs a MIDI file, so this one is
    // written first.
    const unsigned char empty[] = {'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0,
                                   96,  'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(empty), sizeof empty);
    const ProgramRun save = runRenderProgram(initArg + "--param O1Type=String --param O1Det=5 --midi '" +
                                             midi.string() + "' --tail 0 --out '" + (dir / "x.wav").string() +
                                             "' --save-chunk '" + preset.string() + "'");
    ASSERT_EQ(save.exitCode, 0) << save.output;
    const ProgramRun r =
        runRenderProgram(initArg + "--preset '" + preset.string() + "' --param O1Type=Analog --list-params");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Only O1Type is given again, so O1Det must still carry the 5 saved by the first run.
    EXPECT_EQ(listedLine(r.output, "O1Det").at(1), "5.000"); // from the preset
    EXPECT_EQ(listedLine(r.output, "O1Type").back(), "Analog");
}

TEST_F(RenderParams, RefusesUnknownIdsAndUnmatchedValues) {
    const fs::path out = dir / "x.wav";
    const struct {
        const char* param;
        const char* message;
        // A refused --param must stop the run before rendering, which the check that out never
        // exists confirms.
        int exitCode; // 2: not ID=VALUE, 1: a setting the plug-in's parameters refuse
    } cases[] = {
        {"Nothing=1", "no parameter with the ID 'Nothing'", 1},
        {"O0Type=Sine", "neither a display text ('0', '1', '2', '3', '4') nor an option name", 1},
        {"EG0RT1=100", "outside its range '0.004' .. '64.000'", 1},
        {"O0Amp=loud", "neither a display text ('-2.000' .. '2.000')", 1},
        {"O0Pan=1.5n", "a normalised value lies in 0..1", 1},
        {"O0Type", "bad value 'O0Type' for --param", 2},
        {"=Analog", "bad value '=Analog' for --param", 2},
        {"O0Type=", "bad value 'O0Type=' for --param", 2},
    };
    for (const auto& c : cases) {
        const ProgramRun r =
            runRenderProgram(initArg + "--param '" + c.param + "' --out '" + out.string() + "'");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.param << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.param << "\n" << r.output;
    }
    EXPECT_FALSE(fs::exists(out));
}

// Another plug-in, whose displays are texts and fractional numbers.
TEST_F(RenderParams, SetsAPeerInstrumentsParametersByDisplay) {
    const char* const peer = "/usr/lib/vst/Nekobi-vst.so";
    // The test is skipped rather than failed when the other instrument is not present.
    if (!linuxPeerUsable(peer)) GTEST_SKIP() << peer << " is not installed (Debian package dpf-plugins-vst)";
    const ProgramRun r =
        runRenderProgram(std::string("--plugin ") + peer +
                         " --param Waveform=Triangle --param Cutoff=40 --param Tuning=-3.5 --list-params");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(listedLine(r.output, "Waveform").at(1), "Triangle");
    // Only the first six characters are compared, since the peer may print more decimals.
    EXPECT_EQ(listedLine(r.output, "Cutoff").at(1).substr(0, 6), "40.000");
    EXPECT_EQ(listedLine(r.output, "Tuning").at(1).substr(0, 6), "-3.500");
    const ProgramRun bad =
        runRenderProgram(std::string("--plugin ") + peer + " --param Waveform=Saw --list-params");
    EXPECT_EQ(bad.exitCode, 1);
    // The refusal lists the peer's allowed option names in its message.
    EXPECT_NE(bad.output.find("('Square', 'Triangle')"), std::string::npos) << bad.output;
}

// For every numeric parameter whose two ends display differently, the text shown at each end must
// resolve back to exactly 1.0 or 0.0. A nearby value would not pass, even if its rounded display
// is the same.
TEST(RenderParamsLookup, AValueAnEndOfTheRangeShowsIsThatEndExactly) {
    brume_host::PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(BRUME_MODULE_PATH, &error)) << error;
    host.open();
    int checked = 0;
    for (int32_t i = 0; i < host.numParams(); ++i) {
        host.setParameter(i, 1.0f);
        const std::string top = host.parameterDisplay(i);
        host.setParameter(i, 0.0f);
        const std::string bottom = host.parameterDisplay(i);
        char* end = nullptr;
        // strtod leaves end at the first character it could not read, so a display with text in
        // it, such as an option name, is skipped.
        std::strtod(top.c_str(), &end);
        if (top.empty() || *end || top == bottom) continue;
        // x starts at 0.5, so a call that leaves it unchanged fails both equality checks.
        float x = 0.5f;
        ASSERT_TRUE(brume_host::resolveParameterValue(host, i, top, &x, &error)) << error;
        EXPECT_EQ(x, 1.0f) << host.parameterName(i) << " " << top;
        ASSERT_TRUE(brume_host::resolveParameterValue(host, i, bottom, &x, &error)) << error;
        EXPECT_EQ(x, 0.0f) << host.parameterName(i) << " " << bottom;
        ++checked;
    }
    // The count shows that the loop checked more than a handful of parameters rather than skipping
    // nearly all of them.
    EXPECT_GT(checked, 100);
}
