// A plug-in instance whose module folder is a fresh temporary folder holding the factory skin (linked
// from the build) and a synthetic preset tree, with "APPDATA" pointing at a user folder of its own.
// Preset files are made as a user makes them: a parameter is set and the bytes of getChunk written.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/gui_editor.h"
#include "engine/synth_engine.h"
#include "os/path.h"
#include "plugin/tolvar_brume.h"
#include "test_factory_data.h"
#include "test_portable.h"

class PresetTree {
public:
    // The parameter whose value tells the presets apart (a patch parameter, so loads set it).
    static constexpr const char* kProbe = "EG0AT";

    explicit PresetTree(audioMasterCallback host = nullptr) {
        const std::string skin = os::toRealPath(moduleFolder()) + "/tolvar_brume_data/skin";
        module_ = std::make_unique<ModuleFolderGuard>();
        const std::filesystem::path data = std::filesystem::path(module_->real()) / "tolvar_brume_data";
        std::filesystem::create_directories(data / "patches");
        std::error_code ignored;
        std::filesystem::create_directory_symlink(skin, data / "skin", ignored);
        // Where links need rights the user may not have (Windows), the skin is copied.
        if (ignored)
            std::filesystem::copy(skin, data / "skin", std::filesystem::copy_options::recursive, ignored);
        appData_ = makeTempFolder("brume_appdata_");
        if (const char* old = std::getenv("APPDATA")) oldAppData_ = old;
        setTestEnv("APPDATA", os::toLogicalPath(appData_).c_str());
        plugin.reset(new tolvar_brume(host));
        editor = plugin->getGuiEditor();
        probe = indexOf(kProbe);
    }
    ~PresetTree() {
        plugin.reset();
        setTestEnv("APPDATA", oldAppData_.empty() ? nullptr : oldAppData_.c_str());
        std::error_code ignored;
        if (!appData_.empty()) std::filesystem::remove_all(appData_, ignored);
    }

    int indexOf(const char* id) const {
        const ParameterRegistry& r = *plugin->getEngine()->registry;
        for (int i = 0; i < r.size(); ++i)
            if (std::string(r.at(i)->id()) == id) return i;
        return -1;
    }
    // The real folders of the two trees.
    std::filesystem::path factory() const {
        return std::filesystem::path(module_->real()) / "tolvar_brume_data" / "patches";
    }
    std::filesystem::path user() const {
        return std::filesystem::path(appData_) / "tolvar_brume_userdata" / "patches";
    }
    // The probe value a preset of that number carries.
    static float probeValue(int number) { return 0.05f + 0.01f * static_cast<float>(number); }

    // The bytes of a program whose probe parameter is at probeValue(number).
    std::vector<uint8_t> presetBytes(int number) {
        const float before = plugin->getParameter(probe);
        plugin->setParameter(probe, probeValue(number));
        void* data = nullptr;
        const int32_t size = plugin->getChunk(&data, false);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        plugin->setParameter(probe, before);
        return bytes;
    }
    static void writeBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes,
                           const std::string& prefix = "") {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << prefix;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // relative: "Bank/Category/name.brz" below the factory tree.
    void writePreset(const std::string& relative, int number, const std::string& prefix = "") {
        writeBytes(factory() / relative, presetBytes(number), prefix);
    }
    static std::string readFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    float probeNow() const { return plugin->getParameter(probe); }

    std::unique_ptr<tolvar_brume> plugin;
    GuiEditor* editor = nullptr;
    int probe = -1;

private:
    std::unique_ptr<ModuleFolderGuard> module_;
    std::string appData_;
    std::string oldAppData_; // APPDATA before the tree set it
};
