// make_skin: writes the factory skin, the three PSD files the editor reads.
//
//   make_skin FONT_FOLDER DATA_FOLDER
//
// DATA_FOLDER is the factory data folder "tolvar_brume_data" that make_factory_data has written; the
// skin goes into its subfolder "skin". The menus' option lists (arpeggiator scripts, sample maps,
// wave cycles) and the presets' names come from that folder alone, whatever lies beside this
// program, so that every build of the skin is sized for the same texts; without the factory data
// there the program fails.
// "tolvar_brume_skin.psd" holds the panel: the background "bg" (1021 x 715), one background per
// named page (the picture shown while that page is selected), the tab bars ("<ID><value>", upper
// half normal, lower half selected) and the layers that place the header's elements and the
// controls and elements of the arranged sections.
// "tolvar_brume_skin_knobs.psd" holds the four knob filmstrips "knob0" to "knob3" (63 frames each)
// and "tolvar_brume_skin_fonts.psd" the bitmap fonts "smallFont", "mediumFont" and "bigFont",
// rasterised here from DejaVu with FreeType.
//
// The panel is laid out from the plug-in's own declaration tree with the editor's layout code, so
// the skin follows the parameters as they are declared (arrange.cpp): every control gets a caption
// (captions.cpp), and the pictures are painted under them (paint.cpp). The build fails when the
// panel breaks a promise to the musician (checks.cpp): a control outside the panel or its page,
// click rectangles on each other, a control without a caption, a text under 4.5:1 contrast or cut
// by its field, a button with no visible picture. Rules every layer keeps: it has a name, no two
// declaration nodes share it, and it has pixels (a layer without pixels would open a group).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/parameter_registry.h"
#include "editor/psd_writer.h"
#include "engine/synth_engine.h"
#include "make_skin.h"
#include "os/path.h"

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Makes dataFolder the engine's factory data (the module folder becomes its parent) and answers whether
// it holds the lists the panel is sized for: presets, arpeggiator scripts, sample maps and wave cycles.
bool useDataFolder(const std::filesystem::path& dataFolder) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(dataFolder, error).lexically_normal();
    const std::filesystem::path named = folder.has_filename() ? folder : folder.parent_path();
    if (error || named.filename() != kDataFolderName) {
        std::fprintf(stderr, "make_skin: %s is not a folder named %s\n", dataFolder.string().c_str(),
                     kDataFolderName);
        return false;
    }
    os::setModuleDirectoryOverride(os::toLogicalPath(named.parent_path().string()));
    forgetModuleFolder();
    const std::pair<const char*, const char*> lists[] = {
        {"patches", "brz"}, {"arps", "txt"}, {"samples", "sfz"}, {"cycles", "wav"}};
    bool complete = true;
    for (const auto& [subfolder, suffix] : lists) {
        std::vector<std::string> files;
        listDataFiles(files, std::string(kDataFolderName) + "\\" + subfolder, suffix);
        if (files.empty()) {
            std::fprintf(stderr, "make_skin: no .%s file in %s: write the factory data there first\n", suffix,
                         (named / subfolder).string().c_str());
            complete = false;
        }
    }
    return complete;
}

} // namespace

int main(int argc, char** argv) {
    using namespace skin;
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_skin FONT_FOLDER DATA_FOLDER\n");
        return 2;
    }
    const std::string fontFolder = argv[1], dataFolder = argv[2];
    if (!useDataFolder(dataFolder)) return 1;
    const std::string skinFolder = (std::filesystem::path(dataFolder) / "skin").string();
    std::filesystem::create_directories(skinFolder);

    Fonts fonts;
    if (!makeFonts(fontFolder, fonts)) return 1;
    // The engine is large (its voices live inside it): keep it off the stack.
    const auto engine = std::make_unique<SynthEngine>();
    const ParameterRegistry& registry = *engine->registry;

    Panel panel;
    if (!arrangePanel(registry, fonts, panel)) return 1;
    Pictures pictures = paintPictures(registry, fonts, panel);
    if (!checkPanel(registry, fonts, panel, pictures, dataFolder)) return 1;
    const PixelImage background = finishPictures(registry, fonts, panel, pictures);

    bool ok = writeFile(skinFolder + "/tolvar_brume_skin.psd",
                        psdlite::writePsd(kPanelWidth, kPanelHeight, panel.layers, background));
    // Knob strips: the side of each class fits its knobs with one pixel around them.
    const int defaultSide[4] = {14, 22, 28, 36};
    std::vector<psdlite::PsdWriteLayer> knobs;
    for (int k = 0; k < 4; ++k) {
        psdlite::PsdWriteLayer layer;
        layer.name = "knob" + std::to_string(k);
        layer.left = k * 40;
        layer.image = knobStrip((panel.knobSide[k] ? panel.knobSide[k] : defaultSide[k]) + 2);
        knobs.push_back(std::move(layer));
    }
    ok = ok && writeFile(skinFolder + "/tolvar_brume_skin_knobs.psd", psdlite::writePsd(160, 63 * 40, knobs));
    std::vector<psdlite::PsdWriteLayer> fontLayers;
    for (const auto& [name, font] : {std::pair<const char*, const Font*>{"smallFont", &fonts.small},
                                     {"mediumFont", &fonts.medium},
                                     {"bigFont", &fonts.big}}) {
        psdlite::PsdWriteLayer layer;
        layer.name = name;
        layer.top = static_cast<int32_t>(fontLayers.size()) * 16;
        layer.image = font->layer;
        fontLayers.push_back(std::move(layer));
    }
    ok =
        ok && writeFile(skinFolder + "/tolvar_brume_skin_fonts.psd", psdlite::writePsd(1021, 48, fontLayers));
    if (!ok) {
        std::fprintf(stderr, "make_skin: cannot write into %s\n", skinFolder.c_str());
        return 1;
    }
    return 0;
}
