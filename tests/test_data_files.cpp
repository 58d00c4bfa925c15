// The module folder and the data-file finder, on a fixture tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/data_files.h"
#include "os/path.h"
#include "test_factory_data.h"

TEST(DataFiles, ModuleFolderIsKeptUntilForgotten) {
    forgetModuleFolder();
    const std::string platform = os::moduleDirectory();
    EXPECT_EQ(moduleFolder(), platform);
    EXPECT_EQ(findModuleFolder(), platform);
    ASSERT_FALSE(platform.empty());
    EXPECT_NE(platform.back(), '\\');

    {
        ModuleFolderGuard guard; // points the platform answer elsewhere and forgets the cache
        const std::string logical = os::toLogicalPath(guard.real());
        std::vector<std::string> seen(8);
        std::vector<std::thread> threads;
        for (std::string& s : seen) threads.emplace_back([&s] { s = moduleFolder(); });
        for (std::thread& t : threads) t.join();
        for (const std::string& s : seen) EXPECT_EQ(s, logical);

        // Cached: a later change of the platform answer is not seen until the cache is dropped.
        os::setModuleDirectoryOverride("\\elsewhere");
        EXPECT_EQ(moduleFolder(), logical);
        forgetModuleFolder();
        EXPECT_EQ(moduleFolder(), "\\elsewhere");
    }
    EXPECT_EQ(moduleFolder(), platform);
}

TEST(DataFiles, EndsWithIgnoresCaseAndNeedsNoDot) {
    const struct {
        const char* name;
        const char* suffix;
        bool match;
    } cases[] = {
        {"drum.WAV", "wav", true}, {"drumwav", "wav", true}, {"drum.wa", "wav", false},
        {"av", "wav", false},      {"", "", true},           {"x", "", true},
        {"a.Sfz", "SFZ", true},    {"a.sfz ", "sfz", false}, {"wav", "wav", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endsWithNoCase(c.name, c.suffix), c.match) << c.name << " " << c.suffix;
}

TEST(DataFiles, ListsFilesFourLevelsDeepInSearchOrder) {
    ModuleFolderGuard guard;
    const std::string data = guard.real() + "/tolvar_brume_data/arps/";
    auto write = [&](const std::string& relative) {
        const std::filesystem::path path = std::filesystem::path(data) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fclose(file);
    };
    write("a.txt");
    write("B.TXT");
    write("xtxt"); // ends in "txt" without a dot
    write("readme");
    write("l1/l2/l3/l4/deep4.txt");    // four levels below: listed
    write("l1/l2/l3/l4/l5/deep5.txt"); // five: not
    write(".hidden/h.txt");            // a dot and a letter: entered
    write("..odd/o.txt");              // two dots: never entered
    write("x.txt/inner.txt");          // a folder is searched, never listed
    write("l1/l2/mid.txt");

    std::vector<std::string> files;
    listDataFiles(files, "tolvar_brume_data\\arps", "txt");
    EXPECT_EQ(files,
              (std::vector<std::string>{".hidden\\h.txt", "a.txt", "B.TXT", "l1\\l2\\l3\\l4\\deep4.txt",
                                        "l1\\l2\\mid.txt", "x.txt\\inner.txt", "xtxt"}));

    // Appends; the empty suffix takes every file; the empty subfolder searches the module folder.
    listDataFiles(files, "tolvar_brume_data\\arps", "");
    EXPECT_EQ(files.size(), 7u + 8u);
    EXPECT_EQ(files[7 + 3], "l1\\l2\\l3\\l4\\deep4.txt");
    std::vector<std::string> top;
    listDataFiles(top, "", "readme");
    EXPECT_EQ(top, (std::vector<std::string>{"tolvar_brume_data\\arps\\readme"}));
    std::vector<std::string> missing;
    listDataFiles(missing, "tolvar_brume_data\\cycles", "wav");
    EXPECT_TRUE(missing.empty());

    // The recursive step with its own depth: 0 lists the folder's own files only.
    std::vector<std::string> flat;
    listDataFilesIn(flat, os::toLogicalPath(data.substr(0, data.size() - 1)), "l1\\l2", "txt", 0);
    EXPECT_EQ(flat, (std::vector<std::string>{"l1\\l2\\mid.txt"}));
}
