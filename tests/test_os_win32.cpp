// Windows: the module's own file and folder, and the data folder found beside a DLL wherever the
// host loads it from (not beside the host's program).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "editor/preset_browser.h"
#include "os/file_ops.h"
#include "os/find_files.h"
#include "os/path.h"
#include "parameter_lookup.h"
#include "plugin_host.h"
#include "test_factory_data.h"
#include "test_os_temp_dir.h"
#include "test_portable.h"
#include "test_preset_peak.h"

namespace fs = std::filesystem;

TEST(OsWin32, ModuleFileAndFolder) {
    // The tests link the code statically: the module is this program.
    char own[4096];
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
    EXPECT_EQ(os::moduleFilePath(), std::string(own, length));
    const std::string folder = os::moduleDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    EXPECT_EQ(folder, os::moduleFilePath().substr(0, os::moduleFilePath().rfind('\\')));
    EXPECT_TRUE(os::isDirectory(folder));
    EXPECT_TRUE(os::isRegularFile(os::moduleFilePath()));
}

namespace {

// A path as the program's own text (UTF-8), whatever the letters of its folders.
std::string utf8Path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Folder names with letters outside a Western system's ANSI code page, beside a plain one.
const char8_t* const kFolderNames[] = {u8"with data", u8"Плагины", u8"音源プラグイン"};

} // namespace

TEST(OsWin32, TheDllFindsItsDataFolderBesideItself) {
    const fs::path built = fs::path(siblingProgram("brume-render", "")).parent_path();
    ASSERT_TRUE(fs::exists(built / "tolvar_brume.dll"));
    OsTempDir dir;
    {
        // Beside a copy without data: the declared values, though the program's folder has data.
        const fs::path lonely = fs::path(dir.real()) / "alone";
        fs::create_directories(lonely);
        fs::copy_file(built / "tolvar_brume.dll", lonely / "tolvar_brume.dll");
        brume_host::PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load((lonely / "tolvar_brume.dll").string(), &error)) << error;
        host.open();
        EXPECT_EQ(host.programName(), "init");
    }
    // Beside a copy with data, in a folder of any name: the start preset, the sample maps (listed
    // and played) and the skin (the editor shows its panel).
    for (const char8_t* name : kFolderNames) {
        const fs::path folder = fs::path(dir.real()) / fs::path(name);
        const std::string label = utf8Path(folder);
        fs::create_directories(folder);
        fs::copy_file(built / "tolvar_brume.dll", folder / "tolvar_brume.dll");
        fs::copy(built / "tolvar_brume_data", folder / "tolvar_brume_data", fs::copy_options::recursive);
        brume_host::PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load(utf8Path(folder / "tolvar_brume.dll"), &error)) << error;
        host.open();
        // The start preset (its name as the host reads it: the first 23 bytes).
        EXPECT_EQ(host.programName(), "ZX beautiful sync-stutt") << label;
        EXPECT_TRUE(brume_host::setParameterByText(host, "O0R-S", "Brume Ogg Harp\\ogg harp.sfz", &error))
            << label << ": " << error;
        EXPECT_EQ(host.dispatch(effEditOpen), 1) << label;
        host.dispatch(effEditClose);
        EXPECT_GT(
            firstBlockPeakOfPreset(
                host, folder / "tolvar_brume_data/patches/Kelvane - Ambient Voltage/samples/Ogg Harp.brz"),
            1e-3f)
            << label;
    }
}

// The user's presets live under %APPDATA%, which holds the user's name: with letters outside the
// ANSI code page, the folders are made, a preset is written and the browser finds it again.
TEST(OsWin32, UserPresetsUnderAnAppDataFolderOfAnyName) {
    OsTempDir dir;
    struct Restore {
        const std::string appData = os::getEnv("APPDATA");
        ~Restore() { setTestEnv("APPDATA", appData.empty() ? nullptr : appData.c_str()); }
    } restore;
    for (const char8_t* name : kFolderNames) {
        const fs::path appData = fs::path(dir.real()) / fs::path(name) / "AppData";
        fs::create_directories(appData);
        setTestEnv("APPDATA", utf8Path(appData).c_str());
        EXPECT_EQ(os::appDataFolder(), utf8Path(appData));
        const std::string root = userPatchesRoot(true);
        ASSERT_EQ(root, utf8Path(appData) + "\\tolvar_brume_userdata\\patches");
        const std::string category = root + "\\user\\init";
        ASSERT_TRUE(os::createDirectory(root + "\\user") && os::createDirectory(category));
        const std::string preset = category + "\\Мой звук.brz", bytes = "preset bytes";
        ASSERT_TRUE(os::writeFileSafely(preset, bytes.data(), bytes.size()));
        const fs::path file =
            appData / "tolvar_brume_userdata/patches/user/init" / fs::path(u8"Мой звук.brz");
        EXPECT_TRUE(fs::is_regular_file(file)) << utf8Path(file);
        const std::vector<BankRecord> banks = scanPresetTrees("", root);
        ASSERT_EQ(banks.size(), 1u);
        ASSERT_EQ(banks[0].categories.size(), 1u);
        ASSERT_EQ(banks[0].categories[0].programs.size(), 1u);
        EXPECT_EQ(banks[0].categories[0].programs[0].name, "Мой звук");
        FILE* read = os::openFile(preset, "rb");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(osReadAll(read), bytes);
        EXPECT_TRUE(os::removeFile(preset));
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST(OsWin32, DirectorySearchKeepsTheFixedOrder) {
    OsTempDir dir;
    for (const char* name : {"b.txt", "_x.txt", "A.TXT", "aB.txt", "Zed.txt"}) dir.writeFile(name);
    dir.makeDir("Sub");
    std::vector<std::string> names;
    for (const os::DirEntry& e : os::findFiles(dir.logical() + "\\*")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "aB.txt", "b.txt", "Sub", "Zed.txt", "_x.txt"}));
    EXPECT_TRUE(os::findFiles(dir.logical() + "\\missing\\*").empty());
}

#endif
