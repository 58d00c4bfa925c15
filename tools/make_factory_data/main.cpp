// make_factory_data: writes the factory data folder that the plug-in reads beside its module.
//
//   make_factory_data DATA_FOLDER
//
// Creates DATA_FOLDER with its subfolders ("patches", "cycles", "samples", "arps", "skin") and writes
// every factory preset and arpeggiator script into it. A preset is made the way a user makes one: a plug-in
// instance is built in this process, its parameters are set by ID, the program is named, and the bytes that
// getChunk answers are the file. So a preset always carries the chunk format of the code it was
// built with.
//
// Each preset's content is one table of (parameter ID, value) pairs. A value is the name of one of
// the parameter's options, or a number in the parameter's own unit (seconds, semitones, matrix
// amount, ...). IDs the plug-in does not declare (yet), and option names it does not know, are
// reported and skipped: the presets are remade by every build, so they fill in as modules land.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arp_scripts.h"
#include "core/data_files.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"
#include "factory_library.h"
#include "factory_samples.h"
#include "os/path.h"
#include "plugin/tolvar_brume.h"

namespace {

struct PresetValue {
    const char* id;
    const char* value; // an option name, or a number in the parameter's unit
};

// "ZX beautiful sync-stutter": an arpeggio (the held keys upward over two octaves, a sixteenth
// each) of a five-copy unison saw from the wave shaper, an
// analog pulse an octave below and an analog double saw a few cents apart, with a breath of noise, a
// soft attack and a long release, through a resonant ladder low pass. A fast envelope plucks the
// filter open and widens the pulse at every note; a square LFO at 1/32 chops the saw and the pulse
// into a stutter whose depth follows the modulation wheel, a slow global LFO sweeps the filter, and a
// dotted-eighth ping-pong delay and a short reverb place it in a room.
constexpr PresetValue kStartPreset[] = {
    // Play mode: the arpeggiator plays the held keys upward over two octaves, a sixteenth each.
    {"PC", "ARP"},
    {"VC", "SER"},
    {"ARMIND", "up"},
    {"ARPTT", "1"},
    {"ARPRAT", "1/16"},
    {"ARPOCT", "2"},
    {"VA", "0.9"},
    // Oscillator 1: a pulse a little narrower than square.
    {"O0On", "1"},
    {"O0STG", "A"},
    {"O0Type", "Wave"},
    {"O0Form", "QZ\\Saw"},
    {"O0S-C", "5"},
    {"O0S-S", "9"},
    {"O0S-W", "0.8"},
    {"O0Amp", "0.3"},
    {"O0Pan", "0.5"},
    {"O0US", "1.5"},

    {"O1On", "1"},
    {"O1STG", "A"},
    {"O1Type", "Analog"},
    {"O1A-T", "PWM"},
    {"O1A-M", "0.32"},
    {"O1Ocs", "-1"},
    {"O1Det", "4"},
    {"O1Amp", "0.3"},
    {"O1Pan", "0.45"},
    {"O1US", "1.5"},

    {"O2On", "1"},
    {"O2STG", "A"},
    {"O2Type", "Analog"},
    {"O2A-T", "DBLSAW"},
    {"O2A-M", "0.4"},
    {"O2Det", "7"},
    {"O2Amp", "0.2"},
    {"O2Pan", "0.6"},
    {"O2US", "1.5"},

    {"O3On", "1"},
    {"O3STG", "A"},
    {"O3Type", "Noise"},
    {"O3N-S", "1"},
    {"O3Amp", "0.03"},

    // The ladder sits about two octaves above the played note (its key track follows three quarters of
    // the keyboard); its gain makes up for the level the resonance takes from the pass band.
    {"F0O", "1"},
    {"F0T", "Ladder"},
    {"F0LT", "4"},
    {"F0LF", "42"},
    {"F0LR", "0.45"},
    {"F0LMx", "1"},
    {"F0LG", "1.5"},
    {"F0Kt", "96"},
    // Envelope 1 (amplitude): a soft attack, a gentle fall to the sustain, a long release.
    {"EG0AT", "0.06"},
    {"EG0DT1", "0.3"},
    {"EG0DL1", "0.85"},
    {"EG0DT2", "1.2"},
    {"EG0S", "0.6"},
    {"EG0RT1", "0.35"},
    {"EG0LVS", "0.35"},
    // Envelope 2 (filter): a faster pluck.
    {"EG1AT", "0.0016"},
    {"EG1DT1", "0.09"},
    {"EG1DL1", "0.2"},
    {"EG1S", "0"},
    {"EG1RT1", "0.1"},
    // LFO 1: the stutter gate. Global LFO 1: the slow sweep.
    {"LF0F", "Square"},
    {"LF0TT", "1"},
    {"LF0RAT", "1/32"},
    {"LF0AT", "0.25"},
    {"LF100F", "Sine"},
    {"LF100TT", "1"},
    {"LF100RAT", "2"},
    // Matrix slot 0: envelope 2 opens the filter and bends the pulse.
    {"MM0SRC", "EG1"},
    {"MM0AMT1", "48"},
    {"MM0DST1", "F0-FREQ"},
    {"MM0AMT2", "24"},
    {"MM0DST2", "O1-MORPH"},
    // Slot 1: the stutter, half deep at rest and deeper with the modulation wheel. A full wheel
    // swings both oscillators' levels (0.3) between 0 and 0.6 with the square: a gate, not a
    // polarity flip.
    {"MM1SRC", "LFO0"},
    {"MM1AMT1", "-30"},
    {"MM1DST1", "O0-AMP"},
    {"MM1AMT2", "-30"},
    {"MM1DST2", "O1-AMP"},
    {"MM1AMTS", "64"},
    {"MM1SCAL", "MODW"},
    // Slot 2: the slow sweep. Slot 3: harder notes are brighter.
    {"MM2SRC", "LFO100"},
    {"MM2AMT1", "18"},
    {"MM2DST1", "F0-FREQ"},
    {"MM3SRC", "VEL"},
    {"MM3AMT1", "20"},
    {"MM3DST1", "F0-FREQ"},
    // Effects: dotted-eighth against quarter delay, a little chorus, a short room.
    {"DlyOn", "1"},
    {"DlyM", "SX"},
    {"DlyTT", "1"},
    {"DlySRL", "1/8 ."},
    {"DlySRR", "1/4"},
    {"DlyFB", "0.38"},
    {"DlyMx", "0.45"},
    // The echoes duck while keys are held and bloom between phrases; the feedback band starts above
    // the bass so the repeats stay clear.
    {"DlyMKD", "0.4"},
    {"DlyMKU", "0.7"},
    {"DlyLP", "0.5"},
    {"DlyHP", "0.08"},
    {"ChFOn", "1"},
    {"ChFM", "0.2"},
    // A small room: short pre-delay, the input band opened from about 200 Hz to 8 kHz, a darker loop
    // and enough dampening for a tail of about a second and a half.
    {"RevOn", "1"},
    {"RevPD", "0.03"},
    {"RevPLP", "0.6"},
    {"RevPHP", "0.03"},
    {"RevLP", "0.55"},
    {"RevHP", "0.02"},
    {"RevD", "0.45"},
    {"Rev", "0.35"},
    {"RevDry", "1"},
};

// "Glass Organ": the factory WAV map on two oscillators, the second an octave up and a little apart.
constexpr PresetValue kGlassOrganPreset[] = {
    {"PC", "POLY"},
    {"O0On", "1"},
    {"O0STG", "A"},
    {"O0Type", "Rompler"},
    {"O0R-S", kGlassOrganMap},
    {"O0Amp", "0.45"},
    {"O0US", "0.2"},
    {"O1On", "1"},
    {"O1STG", "A"},
    {"O1Type", "Rompler"},
    {"O1R-S", kGlassOrganMap},
    {"O1Ocs", "1"},
    {"O1Det", "5"},
    {"O1Amp", "0.18"},
    {"O1Pan", "0.7"},
    {"O1US", "0.2"},
    {"EG0AT", "0.02"},
    {"EG0S", "1"},
    {"EG0RT1", "0.5"},
    {"ChFOn", "1"},
    {"ChFM", "0.25"},
    {"RevOn", "1"},
    {"Rev", "0.4"},
    {"RevDry", "1"},
    // Level: the built-in phrase peaks near -6 dBFS.
    {"VA", "0.8"},
};

// "Ogg Harp": the factory Ogg Vorbis map, plucked, with a quiet echo.
constexpr PresetValue kOggHarpPreset[] = {
    {"PC", "POLY"},        {"O0On", "1"},          {"O0STG", "A"},
    {"O0Type", "Rompler"}, {"O0R-S", kOggHarpMap}, {"O0Amp", "0.6"},
    {"O0US", "0.1"},       {"EG0AT", "0.001"},     {"EG0S", "1"},
    {"EG0RT1", "1.5"},     {"DlyOn", "1"},         {"DlyTT", "1"},
    {"DlySRL", "1/8 ."},   {"DlySRR", "1/4"},      {"DlyFB", "0.3"},
    {"DlyMx", "0.2"},      {"RevOn", "1"},         {"Rev", "0.35"},
    {"RevDry", "1"},       {"VA", "1.2"}, // level: the built-in phrase peaks near -6 dBFS
};

struct Preset {
    const char* path; // relative to the data folder, components joined by '\'
    const char* name;
    const PresetValue* values;
    size_t count;
};

const Preset kPresets[] = {
    {tolvar_brume::kStartPresetPath, tolvar_brume::kStartPresetName, kStartPreset, std::size(kStartPreset)},
    {"patches\\Kelvane - Ambient Voltage\\samples\\Glass Organ.brz", "Glass Organ", kGlassOrganPreset,
     std::size(kGlassOrganPreset)},
    {"patches\\Kelvane - Ambient Voltage\\samples\\Ogg Harp.brz", "Ogg Harp", kOggHarpPreset,
     std::size(kOggHarpPreset)},
};

// The parameter whose ID is exactly id; null when none is declared.
Parameter* findParameterById(const ParameterRegistry& registry, std::string_view id) {
    for (Parameter* p : registry.parameters)
        if (p && p->id_ == id) return p;
    return nullptr;
}

// Sets one parameter from its table text; false when the text is neither an option nor a number.
bool setFromText(Parameter& p, const std::string& text) {
    for (int k = 0; k < p.optionCount(); ++k) {
        if (text == p.optionName(k)) {
            p.setValue(static_cast<float>(k));
            return true;
        }
    }
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(number)) return false;
    p.setValue(static_cast<float>(number));
    return true;
}

std::filesystem::path toFilePath(const std::filesystem::path& root, std::string_view logical) {
    std::filesystem::path path = root;
    size_t start = 0;
    while (start <= logical.size()) {
        const size_t cut = std::min(logical.find('\\', start), logical.size());
        path /= std::string(logical.substr(start, cut - start));
        start = cut + 1;
    }
    return path;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

bool writePreset(tolvar_brume& plugin, const std::string& path, const char* name, const Settings& values,
                 const std::filesystem::path& root) {
    ParameterRegistry& registry = *plugin.getEngine()->registry;
    // Start from the declared values, whatever the instance loaded when it was built.
    registry.resetAll(true);
    int set = 0;
    std::string skipped;
    for (const auto& [id, value] : values) {
        Parameter* p = findParameterById(registry, id);
        if (p && setFromText(*p, value)) {
            ++set;
            continue;
        }
        skipped += skipped.empty() ? "" : ", ";
        skipped += p ? id + "=" + value : id;
    }
    plugin.setProgramNameFull(name);

    void* bytes = nullptr;
    const int32_t size = plugin.getChunk(&bytes, true);
    const std::filesystem::path file = toFilePath(root, path);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (size <= 0 || !bytes || !out ||
        !out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size)) || !out.flush()) {
        std::fprintf(stderr, "make_factory_data: cannot write '%s'\n", file.string().c_str());
        return false;
    }
    std::printf("make_factory_data: %s: %d of %zu values set\n", name, set, values.size());
    if (!skipped.empty())
        std::printf("make_factory_data: %s: not declared yet, skipped: %s\n", name, skipped.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "Usage: make_factory_data DATA_FOLDER\n"
                     "Writes the factory data folder (%s) with its presets.\n",
                     kDataFolderName);
        return argc == 2 ? 0 : 2;
    }
    const std::filesystem::path root(argv[1]);
    std::error_code error;
    // Every build writes the whole library again: a program renamed or removed since the last build
    // must not linger in the browser.
    std::filesystem::remove_all(root / "patches", error);
    for (const char* sub : kDataSubfolders) {
        std::filesystem::create_directories(root / sub, error);
        if (error) {
            std::fprintf(stderr, "make_factory_data: cannot create '%s': %s\n", (root / sub).string().c_str(),
                         error.message().c_str());
            return 1;
        }
    }

    if (!writeArpScripts(root / "arps")) return 1;

    std::vector<std::string> maps;
    if (!writeFactorySampleMaps(root, maps) || !writeFactoryCycles(root)) {
        std::fprintf(stderr, "make_factory_data: cannot write the factory samples\n");
        return 1;
    }

    // The instance is built without factory data, so that an earlier build's presets play no part: its
    // module folder is a staging folder that holds only empty stand-ins of the sample maps, so that the
    // sample player offers the maps' paths (loading one finds no regions).
    const std::filesystem::path staging = std::filesystem::absolute(root, error) / "staging.tmp";
    std::filesystem::remove_all(staging, error);
    for (const std::string& map : maps) {
        const std::filesystem::path standIn = toFilePath(staging / kDataFolderName / "samples", map);
        std::filesystem::create_directories(standIn.parent_path(), error);
        std::ofstream(standIn, std::ios::binary).put('\n');
    }
    // The staging folder also holds the factory scripts, so that presets can choose them by name.
    std::filesystem::create_directories(staging / kDataFolderName / "arps", error);
    if (!writeArpScripts(staging / kDataFolderName / "arps")) return 1;
    os::setModuleDirectoryOverride(os::toLogicalPath(staging.string()));
    struct RemoveStaging {
        std::filesystem::path path;
        ~RemoveStaging() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeStaging{staging};
    std::unique_ptr<AudioEffect> effect(createEffectInstance(nullptr));
    if (!effect) {
        std::fprintf(stderr, "make_factory_data: cannot build a plug-in instance\n");
        return 1;
    }
    tolvar_brume& plugin = static_cast<tolvar_brume&>(*effect);
    for (const Preset& preset : kPresets) {
        Settings values;
        for (size_t i = 0; i < preset.count; ++i)
            values.emplace_back(preset.values[i].id, preset.values[i].value);
        if (!writePreset(plugin, preset.path, preset.name, values, root)) return 1;
    }
    // The library: "patches\\bank\\category\\name.brz", the layout the preset browser scans.
    for (const LibraryProgram& program : libraryPrograms()) {
        const std::string path =
            std::string("patches\\") + program.bank + "\\" + program.category + "\\" + program.name + ".brz";
        if (!writePreset(plugin, path, program.name, expandSettings(program.settings), root)) return 1;
    }
    return 0;
}
