// A module installed as a symbolic link to the real file (ln -s .../tolvar_brume.so ~/.vst/), loaded
// through the link: the data folder beside the real file is found, so the plug-in starts with its
// start preset. Linux: the module is copied into a fresh folder (so that the loader maps a new file,
// whatever this process loaded before) beside a link to the build's data folder, and loaded through
// a link in another folder that has no data folder of its own.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/data_files.h"
#include "plugin/tolvar_brume.h"
#include "plugin_host.h"
#include "test_portable.h"

namespace fs = std::filesystem;

TEST(ModuleLink, DataFolderIsFoundBesideTheFileTheLinkNames) {
    const fs::path built(BRUME_MODULE_PATH);
    const fs::path real = makeTempFolder("brume_module_real_"), linked = makeTempFolder("brume_module_link_");
    ASSERT_FALSE(real.empty());
    ASSERT_FALSE(linked.empty());
    fs::copy_file(built, real / built.filename());
    fs::create_directory_symlink(fs::absolute(built.parent_path() / kDataFolderName), real / kDataFolderName);
    fs::create_symlink(real / built.filename(), linked / built.filename());
    {
        brume_host::PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load((linked / built.filename()).string(), &error)) << error;
        host.open();
        EXPECT_EQ(host.programName(), std::string(tolvar_brume::kStartPresetName).substr(0, 23));
    }
    std::error_code ignored;
    fs::remove_all(real, ignored);
    fs::remove_all(linked, ignored);
}

#endif
