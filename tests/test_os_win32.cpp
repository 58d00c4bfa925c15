// Windows: the module's own file and folder, and the data folder found beside a DLL wherever the
// host loads it from (not beside the host's program).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "os/find_files.h"
#include "os/path.h"
#include "plugin_host.h"
#include "test_os_temp_dir.h"
#include "test_portable.h"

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

TEST(OsWin32, TheDllFindsItsDataFolderBesideItself) {
    const fs::path built = fs::path(siblingProgram("brume-render", "")).parent_path();
    ASSERT_TRUE(fs::exists(built / "tolvar_brume.dll"));
    OsTempDir dir;
    const fs::path lonely = fs::path(dir.real()) / "alone";
    const fs::path withData = fs::path(dir.real()) / "with data";
    fs::create_directories(lonely);
    fs::create_directories(withData);
    fs::copy_file(built / "tolvar_brume.dll", lonely / "tolvar_brume.dll");
    fs::copy_file(built / "tolvar_brume.dll", withData / "tolvar_brume.dll");
    fs::copy(built / "tolvar_brume_data", withData / "tolvar_brume_data", fs::copy_options::recursive);

    {
        // Beside the copy without data: the declared values, though the program's folder has data.
        brume_host::PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load((lonely / "tolvar_brume.dll").string(), &error)) << error;
        host.open();
        EXPECT_EQ(host.programName(), "init");
    }
    {
        brume_host::PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load((withData / "tolvar_brume.dll").string(), &error)) << error;
        host.open();
        // The start preset (its name as the host reads it: the first 23 bytes).
        EXPECT_EQ(host.programName(), "ZX beautiful sync-stutt");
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
