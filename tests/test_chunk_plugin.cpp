// Program chunks through the plug-in: getChunk and setChunk on a whole instance, the start preset
// loaded at construction, and a patch's round trip through files with the host program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/numeric.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "core/program_chunk.h"
#include "engine/synth_engine.h"
#include "os/message.h"
#include "plugin/tolvar_brume.h"
#include "plugin_host.h"
#include "test_factory_data.h"
#include "test_render_program.h"

namespace {

namespace fs = std::filesystem;

struct Instance {
    static inline int updateDisplays = 0;
    static intptr_t callback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        if (opcode == audioMasterVersion) return 2400;
        if (opcode == audioMasterUpdateDisplay) ++updateDisplays;
        return 0;
    }

    std::unique_ptr<tolvar_brume> plugin{static_cast<tolvar_brume*>(createEffectInstance(&callback))};

    ParameterRegistry& registry() const { return *plugin->getEngine()->registry; }
    int32_t size() const { return registry().size(); }
    Parameter* byId(const char* id) const {
        for (Parameter* p : registry().parameters)
            if (p->id_ == id) return p;
        return nullptr;
    }
    std::vector<uint8_t> getChunk() {
        void* data = nullptr;
        const int32_t size = plugin->getChunk(&data, false);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        return size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    }
    int32_t setChunk(std::vector<uint8_t> bytes, bool isPreset) {
        return plugin->setChunk(bytes.data(), static_cast<int32_t>(bytes.size()), isPreset);
    }
    std::string name() {
        char full[65];
        plugin->getProgramNameFull(full);
        return full;
    }
    std::vector<float> values() const {
        std::vector<float> v;
        for (const Parameter* p : registry().parameters) v.push_back(p->getValue());
        return v;
    }
    // Moves every parameter but the hidden last one to a spread of positions (a differing one for
    // each seed), away from the declared values.
    void setPattern(double seed) {
        for (int32_t i = 0; i + 1 < size(); ++i) {
            const double x = seed + 0.6180339887 * i;
            plugin->setParameter(i, static_cast<float>(x - std::floor(x)));
        }
    }
};

// Compares parameter values as a program keeps them: stepped values exactly, the others to float
// precision (a value passes through its curve and back on loading).
void expectValues(const ParameterRegistry& registry, const std::vector<float>& actual,
                  const std::vector<float>& expected, bool globals, const char* what) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        const Parameter* p = registry.parameters[i];
        if (p->isGlobal != 0 && !globals) continue;
        EXPECT_NEAR(actual[i], expected[i], 2e-5 * std::max(1.0f, std::fabs(expected[i])))
            << what << ": " << p->id() << " (" << i << ")";
    }
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path startPresetFile(const fs::path& moduleFolder) {
    fs::path path = moduleFolder / "tolvar_brume_data";
    std::string rest = tolvar_brume::kStartPresetPath;
    for (size_t cut; (cut = rest.find('\\')) != std::string::npos; rest = rest.substr(cut + 1))
        path /= rest.substr(0, cut);
    return path / rest;
}

} // namespace

// Saves a patterned program with a set name, clears it by loading an empty program, then loads the
// saved chunk into the same instance and into a fresh one. It also checks that the chunk's value
// list is rebuilt from the loaded parameters.
TEST(PluginChunk, RoundTripRestoresEveryParameterAndTheName) {
    WithoutFactoryData noData;
    Instance a;
    ASSERT_TRUE(a.plugin);
    a.setPattern(0.3);
    a.plugin->setProgramNameFull("Round trip");
    // The engine counter is read before saving because getChunk raises it by one, as the next
    // checks show.
    const float glc = a.plugin->getEngine()->glc;
    const std::vector<uint8_t> bytes = a.getChunk();
    // The values are read after getChunk, so the last entry already holds the raised counter that
    // the chunk stored.
    const std::vector<float> saved = a.values();
    EXPECT_EQ(a.plugin->getEngine()->glc, glc + 1.0f);
    // A chunk longer than the base size has a dictionary after its fixed part; the 15 compared
    // bytes are the 14 letters of the marker plus its terminating zero.
    ASSERT_GT(bytes.size(), static_cast<size_t>(chunk::baseSize(a.size())));
    EXPECT_EQ(std::memcmp(bytes.data() + chunk::baseSize(a.size()), "CRC-Dictionary", 15), 0);

    // An empty program brings back the declared values and "init"; the saved one restores all.
    ASSERT_EQ(a.setChunk(emptyProgramChunk(), false), 1);
    EXPECT_EQ(a.name(), "init");
    ASSERT_EQ(a.setChunk(bytes, false), 1);
    expectValues(a.registry(), a.values(), saved, true, "same instance");
    EXPECT_EQ(a.plugin->getEngine()->glc, glc + 1.0f); // one higher than before the save
    EXPECT_EQ(a.name(), "Round trip");

    Instance b;
    ASSERT_EQ(b.setChunk(bytes, false), 1);
    expectValues(b.registry(), b.values(), saved, true, "another instance");
    EXPECT_EQ(b.name(), "Round trip");
    // The value list of the chunk buffer follows the loaded parameters.
    const std::vector<uint8_t> again = b.getChunk();
    ASSERT_EQ(again.size(), bytes.size());
    const int32_t n = b.size();
    for (int32_t i = 0; i + 1 < n; ++i)
        EXPECT_EQ(chunk::readBigEndian32(again.data() + chunk::valuesOffset(n) + 4 * i),
                  b.registry().parameters[i]->getStoredValue());
}

// A preset load (isPreset true) restores only the non-global parameters. Global ones keep the
// values set after the save, and the engine counter keeps matching the last parameter.
TEST(PluginChunk, PresetLoadKeepsGlobalParameters) {
    WithoutFactoryData noData;
    Instance a;
    ASSERT_TRUE(a.byId("MasterV") && a.byId("MasterV")->isGlobal);
    a.setPattern(0.1);
    const std::vector<uint8_t> bytes = a.getChunk();
    const std::vector<float> saved = a.values();
    a.setPattern(0.55);
    const std::vector<float> changed = a.values();

    ASSERT_EQ(a.setChunk(bytes, true), 1);
    const std::vector<float> loaded = a.values();
    expectValues(a.registry(), loaded, saved, false, "non-global");
    int globals = 0;
    for (int32_t i = 0; i < a.size(); ++i) {
        if (!a.registry().parameters[i]->isGlobal) continue;
        ++globals;
        EXPECT_EQ(loaded[i], changed[i]) << a.registry().parameters[i]->id();
    }
    EXPECT_GE(globals, 2); // "MasterV" and "GLC" at least
    // The last value in changed is the counter parameter, so the engine counter was not restored
    // from the chunk.
    EXPECT_EQ(a.plugin->getEngine()->glc, changed.back());
}

// Each refused input returns -1 and leaves both the parameter values and the name exactly as they
// were.
TEST(PluginChunk, RefusedChunkChangesNothing) {
    WithoutFactoryData noData;
    Instance a;
    a.setPattern(0.2);
    a.plugin->setProgramNameFull("Keep me");
    std::vector<uint8_t> bytes = a.getChunk();
    a.setPattern(0.7);
    const std::vector<float> before = a.values();

    // One byte short of the fixed part is the smallest truncation that setChunk must refuse.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + chunk::baseSize(a.size()) - 1);
    EXPECT_EQ(a.setChunk(truncated, false), -1);
    std::vector<uint8_t> wrongProduct = bytes;
    // In the header layout spelled out in OldRoutingReachesTheMatrix, byte 16 is the first letter
    // of the product field: 12 vendor letters plus four fill bytes come before it.
    wrongProduct[16] = 'b';
    EXPECT_EQ(a.setChunk(wrongProduct, false), -1);
    EXPECT_EQ(a.plugin->setChunk(nullptr, 500, false), -1);
    EXPECT_EQ(a.plugin->setChunk(bytes.data(), 0, false), -1);
    // Exact equality holds because nothing was loaded, so no value went through a curve and back.
    EXPECT_EQ(a.values(), before);
    EXPECT_EQ(a.name(), "Keep me");
}

// getChunk hands back a pointer into the plug-in's own chunk buffer. Feeding that same pointer to
// setChunk means the source and the buffer the plug-in works in are the same memory.
TEST(PluginChunk, ReadsAChunkInsideItsOwnBuffer) {
    WithoutFactoryData noData;
    Instance a;
    a.setPattern(0.45);
    a.plugin->setProgramNameFull("Self");
    void* data = nullptr;
    const int32_t size = a.plugin->getChunk(&data, false);
    ASSERT_EQ(data, static_cast<const void*>(a.plugin->getChunkBuffer()));
    const std::vector<float> saved = a.values();
    ASSERT_EQ(a.plugin->setChunk(data, size, false), 1);
    expectValues(a.registry(), a.values(), saved, true, "own buffer");
    EXPECT_EQ(a.name(), "Self");
}

// Selects an option whose name is too long for the spare room after the fixed part. Saving must
// then enlarge the buffer, and loading the enlarged chunk must resolve the selection again.
TEST(PluginChunk, DictionaryBeyondTheSpareRoomGrowsTheBuffer) {
    WithoutFactoryData noData;
    Instance a;
    Parameter* choice = nullptr;
    for (Parameter* p : a.registry().parameters)
        if (p->optionCount() >= 2 && !p->isPermutation && !p->isGlobal && p->curve == CurveStepped) {
            choice = p;
            break;
        }
    ASSERT_NE(choice, nullptr);
    // Option 1 gets a name longer than the spare room, and is selected.
    const std::string longName(20000, 'w');
    std::string list;
    for (int k = 0; k < choice->optionCount(); ++k)
        list += (k ? "|" : "") + (k == 1 ? longName : choice->optionName(k));
    choice->setOptions(list.c_str());
    choice->setValue(1.0f);
    a.plugin->setProgramNameFull("Grown");

    const std::vector<uint8_t> bytes = a.getChunk();
    const size_t base = static_cast<size_t>(chunk::baseSize(a.size()));
    // A size beyond base plus kSpareBytes shows that the buffer was grown rather than filled in
    // place.
    ASSERT_GT(bytes.size(), base + chunk::kSpareBytes);
    std::vector<std::string> dictionary;
    // The dictionary is read from 19 bytes past the fixed part to the end of the chunk.
    chunk::readCrcDictionary(dictionary, bytes.data() + base + 19,
                             static_cast<int32_t>(bytes.size() - base - 19));
    EXPECT_EQ(std::count(dictionary.begin(), dictionary.end(), longName), 1);
    EXPECT_EQ(a.name(), "Grown"); // the name moved with the buffer

    // Setting the choice to 0 first proves that the load, not leftover state, brings option 1
    // back.
    choice->setValue(0.0f);
    ASSERT_EQ(a.setChunk(bytes, false), 1);
    EXPECT_EQ(choice->getValue(), 1.0f);
    EXPECT_EQ(a.getChunk().size(), bytes.size());
}

// Builds an old-style chunk by hand. It has a 48-byte header of three 16-byte fields padded with
// '#', then zero-terminated routing ids ended by an empty one, then a 24-byte zero-padded name,
// then one big-endian float per id, in order.
TEST(PluginChunk, OldRoutingReachesTheMatrix) {
    WithoutFactoryData noData;
    Instance a;
    std::vector<uint8_t> bytes;
    const std::string h = "Quorvandelis####Brume###########Program#########";
    bytes.assign(h.begin(), h.end());
    // Each "Mod Matrix DEST += SOURCE" id fills the next matrix slot: the first goes to MM0, the
    // second to MM1, the third to MM2.
    for (const char* id :
         {"Mod Matrix O1-PITCH += LFO2", "Mod Matrix F0-FREQ += SEQ100", "Mod Matrix O0-AMP += EG100", ""})
        bytes.insert(bytes.end(), id, id + std::strlen(id) + 1);
    const std::string name = "Legacy";
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), 24 - name.size(), 0);
    for (float v : {0.5f, 2.0f, 0.25f}) {
        bytes.resize(bytes.size() + 4);
        chunk::writeBigEndian32(bytes.data() + bytes.size() - 4, floatToBits(v));
    }
    ASSERT_EQ(a.setChunk(bytes, false), 1);
    EXPECT_EQ(a.name(), "Legacy");

    // option maps a stepped value to its option name through roundHalfUp; a missing parameter or
    // name yields "?".
    auto option = [&](const char* id) {
        const Parameter* p = a.byId(id);
        const char* selected = p ? p->optionName(roundHalfUp(p->getValue())) : nullptr;
        return std::string(selected ? selected : "?");
    };
    EXPECT_EQ(option("MM0SRC"), "LFO2");
    EXPECT_EQ(a.byId("MM0AMT1")->getValue(), 0.5f);
    EXPECT_EQ(option("MM0DST1"), "O1-PITCH");
    EXPECT_EQ(option("MM1SRC"), "SEQ100");
    EXPECT_EQ(a.byId("MM1AMT1")->getValue(), 2.0f);
    EXPECT_EQ(option("MM1DST1"), "F0-FREQ");
    // A source that no longer exists resolves to nothing; its amount and destination stay.
    EXPECT_EQ(a.byId("MM2SRC")->getValue(), 0.0f);
    EXPECT_EQ(a.byId("MM2AMT1")->getValue(), 25.0f);
    EXPECT_EQ(option("MM2DST1"), "O0-AMP");
    EXPECT_EQ(a.byId("MM3SRC")->getValue(), 0.0f);
    // Collects the messages shown during the load.
    os::takeShownMessages();
}

// Writes chunks into the start-preset file under a module folder set up by the guard. A new
// instance must load the file's non-global values and the start name, and call
// audioMasterUpdateDisplay once.
TEST(PluginChunk, LoadsTheStartPresetFromTheDataFolder) {
    ModuleFolderGuard guard;
    const fs::path file = startPresetFile(guard.real());
    std::vector<uint8_t> bytes;
    std::vector<float> saved;
    {
        // The maker is scoped so that it is gone before the file is written and fresh instances
        // are made.
        Instance maker; // no file yet: the declared values
        EXPECT_EQ(maker.name(), "init");
        maker.setPattern(0.85);
        maker.plugin->setProgramNameFull("Stored name");
        bytes = maker.getChunk();
        saved = maker.values();
    }
    std::vector<float> declared;
    {
        Instance fresh;
        declared = fresh.values();
    }

    // Other bytes may come first, even the start of a vendor field.
    std::vector<uint8_t> withPrefix = {'P', 'R', 'E', 0, 'Q', 'u', 'o', 'r', 'v'};
    withPrefix.insert(withPrefix.end(), bytes.begin(), bytes.end());
    writeFile(file, withPrefix);
    // The counter is static and shared by all instances, so it is reset right before the one
    // construction being counted.
    Instance::updateDisplays = 0;
    Instance loaded;
    EXPECT_EQ(loaded.name(), tolvar_brume::kStartPresetName);
    EXPECT_EQ(Instance::updateDisplays, 1);
    const std::vector<float> values = loaded.values();
    expectValues(loaded.registry(), values, saved, false, "start preset");
    // Global parameters are not taken from the file; they keep the values a fresh instance
    // declares.
    for (int32_t i = 0; i < loaded.size(); ++i) {
        if (loaded.registry().parameters[i]->isGlobal) {
            EXPECT_EQ(values[i], declared[i]) << i;
        }
    }

    // A file without a program, or an empty one, leaves "init" and the declared values.
    for (const std::vector<uint8_t>& content :
         {std::vector<uint8_t>{'n', 'o', 'n', 'e'}, std::vector<uint8_t>{}}) {
        writeFile(file, content);
        Instance plain;
        EXPECT_EQ(plain.name(), "init");
        EXPECT_EQ(plain.values(), declared);
    }
}

// Reads the start preset that the build placed next to the module and strips any bytes before the
// vendor field. It then loads the module through the host and compares its starting state with an
// explicit load of that preset.
TEST(PluginChunk, TheModuleLoadsTheBuildPlacedStartPreset) {
    const fs::path file = startPresetFile(fs::path(BRUME_MODULE_PATH).parent_path());
    std::vector<uint8_t> preset = readFile(file);
    ASSERT_FALSE(preset.empty()) << file << " was not written by the build";
    const uint8_t* found =
        chunk::findInBuffer(preset.data(), chunk::kVendor, static_cast<int32_t>(preset.size()));
    ASSERT_NE(found, nullptr);
    preset.erase(preset.begin(), preset.begin() + (found - preset.data()));

    brume_host::PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(BRUME_MODULE_PATH, &error)) << error;
    host.open();
    // The host's program name is compared with only the first 23 characters of the start name.
    EXPECT_EQ(host.programName(), std::string(tolvar_brume::kStartPresetName).substr(0, 23));
    std::vector<float> atStart;
    for (int32_t i = 0; i < host.numParams(); ++i) atStart.push_back(host.getParameter(i));

    // The same state as loading the file as a preset over the declared values.
    ASSERT_EQ(host.setChunk(emptyProgramChunk()), 1);
    ASSERT_EQ(host.setChunk(preset, true), 1);
    for (int32_t i = 0; i < host.numParams(); ++i) EXPECT_EQ(host.getParameter(i), atStart[i]) << i;
}

// Runs the render program with a preset file that has a 7-byte header before the chunk, saves its
// chunk, and feeds the saved file back in. It also checks the exit codes and messages for bad
// files and arguments, and the help text.
TEST(PluginChunk, RenderProgramRoundTripsAPatchThroughFiles) {
    const fs::path dir =
        fs::temp_directory_path() / ("brume_chunk_render_" + std::to_string(testProcessId()));
    fs::create_directories(dir);
    const fs::path presetFile = dir / "mine.brz";
    const fs::path saved = dir / "saved.brz";
    // Shared output arguments: a wav in the test folder, tempo 1000 and no tail.
    const std::string wav = " --out '" + (dir / "x.wav").string() + "' --tempo 1000 --tail 0";

    std::vector<float> pattern;
    {
        WithoutFactoryData noData;
        Instance maker;
        maker.setPattern(0.65);
        maker.plugin->setProgramNameFull("Through files");
        std::vector<uint8_t> file = {'h', 'e', 'a', 'd', 'e', 'r', 0};
        const std::vector<uint8_t> bytes = maker.getChunk();
        file.insert(file.end(), bytes.begin(), bytes.end());
        writeFile(presetFile, file);
        pattern = maker.values();
    }
    const ProgramRun run = runRenderProgram("--preset '" + presetFile.string() + "' --save-chunk '" +
                                            saved.string() + "'" + wav);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The run reports where the chunk was written, after a label padded to line up with the other
    // output.
    EXPECT_NE(run.output.find("chunk:    " + saved.string()), std::string::npos) << run.output;

    // The saved chunk is itself a preset file.
    const ProgramRun again = runRenderProgram("--preset '" + saved.string() + "' --save-chunk '" +
                                              (dir / "again.brz").string() + "'" + wav);
    ASSERT_EQ(again.exitCode, 0) << again.output;
    {
        WithoutFactoryData noData;
        Instance check;
        // Loading the second run's output here proves the name and non-global values survived two
        // renders. Globals are left out of the comparison.
        ASSERT_EQ(check.setChunk(readFile(dir / "again.brz"), false), 1);
        EXPECT_EQ(check.name(), "Through files");
        expectValues(check.registry(), check.values(), pattern, false, "after two renders");
    }

    // Refusals: a file without a program, a missing file, a place that cannot be written.
    writeFile(dir / "empty.brz", {'n', 'o', 'p', 'e'});
    // Each case pairs arguments with a fragment expected in the output and the exit code.
    const struct {
        std::string arguments;
        const char* message;
        int exitCode; // 2: a bad argument, 1: a file that cannot be used
    } cases[] = {
        {"--preset '" + (dir / "empty.brz").string() + "'" + wav, "holds no Tolvar Brume program", 1},
        {"--preset '" + (dir / "missing.brz").string() + "'" + wav, "cannot open preset file", 1},
        {"--save-chunk '" + (dir / "no/such/folder/x.brz").string() + "'" + wav, "cannot write chunk file",
         1},
        {"--save-chunk", "needs a value", 2},
    };
    for (const auto& c : cases) {
        const ProgramRun refused = runRenderProgram(c.arguments);
        EXPECT_EQ(refused.exitCode, c.exitCode) << c.arguments << "\n" << refused.output;
        EXPECT_NE(refused.output.find(c.message), std::string::npos) << c.arguments << "\n" << refused.output;
    }
    const ProgramRun help = runRenderProgram("--help");
    EXPECT_NE(help.output.find("--preset FILE.brz"), std::string::npos);
    EXPECT_NE(help.output.find("--save-chunk FILE"), std::string::npos);
    // Only reached when no ASSERT above failed; an early failure leaves the folder behind.
    fs::remove_all(dir);
}
