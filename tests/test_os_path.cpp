/*
 * Checks, on a POSIX system, the layer that maps the program's logical paths ('\' separators) to
 * real ones ('/' separators) and works on them. Where a logical name has no exact match, each
 * folder is listed and a name differing only in case is used instead; opening, creating and kind
 * queries all go through that mapping. OsTempDir gives each test a fresh folder in both forms, and
 * osReadAll reads a stream and closes it. Module location, its override and environment lookup are
 * checked too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "os/find_files.h"
#include "os/path.h"
#include "test_os_temp_dir.h"

namespace fs = std::filesystem;

TEST(OsModule, FilePathIsTheFileHoldingTheCode) {
    // The tests link the code statically, so the module is this test program.
    const std::string path = os::moduleFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    // fs::equivalent compares file identity, so a path reached through links still matches
    // /proc/self/exe.
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

TEST(OsModule, DirectoryIsLogicalAndReachesTheModuleFile) {
    const std::string folder = os::moduleDirectory();
    ASSERT_FALSE(folder.empty());
    // The logical form starts at the root separator, has no trailing '\' and holds no '/'.
    EXPECT_EQ(folder[0], '\\');
    EXPECT_NE(folder.back(), '\\');
    EXPECT_EQ(folder.find('/'), std::string::npos);
    // Mapped back to its real form, the folder is the parent of the module file.
    EXPECT_EQ(os::toRealPath(folder), fs::path(os::moduleFilePath()).parent_path().string());
    EXPECT_TRUE(os::isDirectory(folder));
    const std::string name = fs::path(os::moduleFilePath()).filename().string();
    EXPECT_TRUE(os::isRegularFile(folder + "\\" + name));
}

TEST(OsModule, OverrideReplacesTheDirectoryUntilCleared) {
    OsTempDir dir;
    dir.writeFile("tolvar_brume_data/x.brz", "preset");
    const std::string original = os::moduleDirectory();

    // While an override is set, moduleDirectory returns it unchanged, and files below it open
    // through it.
    os::setModuleDirectoryOverride(dir.logical());
    EXPECT_EQ(os::moduleDirectory(), dir.logical());
    FILE* file = os::openFile(os::moduleDirectory() + "\\tolvar_brume_data\\x.brz", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(osReadAll(file), "preset");

    // An empty override clears it, so the computed folder comes back.
    os::setModuleDirectoryOverride("");
    EXPECT_EQ(os::moduleDirectory(), original);
}

TEST(OsPath, LogicalAndRealFormsSwapSeparators) {
    EXPECT_EQ(os::toLogicalPath("/usr/lib/vst"), "\\usr\\lib\\vst");
    EXPECT_EQ(os::toLogicalPath("/"), "\\");
    EXPECT_EQ(os::toRealPath("\\usr\\lib"), "/usr/lib");
    EXPECT_EQ(os::toRealPath(""), "");
    // The root folder's logical form is the empty text; names are appended after a '\'.
    EXPECT_EQ(os::toRealPath(std::string() + "\\tmp"), "/tmp");
}

// A name typed in the save dialog is saved in the folder it shows, a whole path where it points.
TEST(OsPath, AbsolutePathsNameTheirFileFromTheTop) {
    // The empty text, plain names, and names with '/' or '\' that do not start at a root or drive
    // are relative.
    for (const char* relative : {"", "Pad v1.2", "AC/DC Lead", "sub\\x.brz", ".\\x"})
        EXPECT_FALSE(os::isAbsolutePath(relative)) << relative;
#ifdef _WIN32
    // On Windows a drive letter with either slash, a server share, or a leading '\' or '/' makes a
    // path absolute.
    for (const char* absolute : {"C:\\x.brz", "c:/x", "\\\\server\\share\\x", "\\x", "/x"})
        EXPECT_TRUE(os::isAbsolutePath(absolute)) << absolute;
#else
    EXPECT_TRUE(os::isAbsolutePath("/home/someone/x.brz"));
    // On POSIX a drive-letter path is only a name, so it is relative.
    EXPECT_FALSE(os::isAbsolutePath("C:\\x.brz"));
#endif
}

TEST(OsPath, MissingNamesMatchWithoutRegardToCase) {
    OsTempDir dir;
    dir.writeFile("subdir/file.txt", "lower");
    dir.writeFile("SUB/a", "upper");
    dir.writeFile("sub/b", "lower");
    dir.writeFile("Exact/c");
    dir.writeFile("exact/d");
    const std::string base = dir.logical();

    // Opening through a name in other letters reaches the lower-case file and reads its contents.
    FILE* file = os::openFile(base + "\\SubDir\\File.TXT", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(osReadAll(file), "lower");

    const struct {
        std::string logical, real;
    } cases[] = {
        {"\\SubDir\\File.TXT", "/subdir/file.txt"},
        {"\\subdir\\file.txt", "/subdir/file.txt"},
        {"\\Sub", "/SUB"},          // two matches: the first in listing order
        {"\\exact\\D", "/exact/d"}, // an exact folder name wins over an earlier match
        {"\\SUBDIR\\Missing\\File.txt", "/subdir/Missing/File.txt"},
        {"\\NoSuch\\SubDir", "/NoSuch/SubDir"},
        {"\\subdir\\.\\..\\SubDir\\FILE.txt", "/subdir/./../subdir/file.txt"},
    };
    // Once a part is missing, it and all later parts are kept as typed: "\NoSuch\SubDir" stays
    // "/NoSuch/SubDir" though "subdir" exists one level up. "." and ".." are kept, and matching
    // goes on in the folder they lead to.
    for (const auto& c : cases) EXPECT_EQ(os::toRealPath(base + c.logical), dir.real() + c.real) << c.logical;
}

TEST(OsPath, ReadingOpensRegularFilesOnly) {
    OsTempDir dir;
    dir.writeFile("file.bin", "data");
    dir.makeDir("folder");
    // A named pipe; opening it must be refused without waiting for a writer.
    ASSERT_EQ(mkfifo((dir.real() + "/pipe").c_str(), 0600), 0);
    // A link to a regular file is followed and opens like the file itself.
    fs::create_symlink(dir.real() + "/file.bin", dir.real() + "/link");
    const std::string base = dir.logical();

    FILE* file = os::openFile(base + "\\FILE.BIN", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(osReadAll(file), "data");
    file = os::openFile(base + "\\link", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(osReadAll(file), "data");

    EXPECT_EQ(os::openFile(base + "\\folder", "rb"), nullptr);
    EXPECT_EQ(os::openFile(base + "\\pipe", "rb"), nullptr); // answers at once, no writer needed
    EXPECT_EQ(os::openFile(base + "\\pipe", "wb"), nullptr);
    // A device node is not a regular file, so even reading is refused.
    EXPECT_EQ(os::openFile("\\dev\\null", "rb"), nullptr);
    EXPECT_EQ(os::openFile(base + "\\missing", "rb"), nullptr);
    // An unknown mode string or a null mode fails rather than opening anything.
    EXPECT_EQ(os::openFile(base + "\\file.bin", "zz"), nullptr);
    EXPECT_EQ(os::openFile(base + "\\file.bin", nullptr), nullptr);
}

TEST(OsPath, WritingCreatesTruncatesAndAppends) {
    OsTempDir dir;
    dir.writeFile("Presets/old.brz", "0123456789");
    dir.makeDir("folder");
    const std::string base = dir.logical();

    FILE* file = os::openFile(base + "\\PRESETS\\New.brz", "wb"); // parent matched, name kept
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    std::fclose(file);
    // The file lands in the folder as it is really spelled, with the new name kept as typed.
    EXPECT_TRUE(fs::is_regular_file(dir.real() + "/Presets/New.brz"));

    file = os::openFile(base + "\\presets\\OLD.brz", "wb"); // an existing file in another case
    ASSERT_NE(file, nullptr);
    std::fputs("ab", file);
    std::fclose(file);
    file = os::openFile(base + "\\Presets\\old.brz", "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("cd", file);
    std::fclose(file);
    // "wb" cut the ten bytes to "ab" and "ab" then added "cd", giving "abcd".
    EXPECT_EQ(osReadAll(os::openFile(base + "\\Presets\\old.brz", "rb")), "abcd");

    file = os::openFile(base + "\\Presets\\old.brz", "r+b"); // update keeps the content
    ASSERT_NE(file, nullptr);
    std::fputs("X", file);
    std::fclose(file);
    // "r+b" writes over the first byte only: "abcd" becomes "Xbcd".
    EXPECT_EQ(osReadAll(os::openFile(base + "\\Presets\\old.brz", "rb")), "Xbcd");

    EXPECT_EQ(os::openFile(base + "\\folder", "wb"), nullptr);
    // A missing parent folder is not created, so the open fails.
    EXPECT_EQ(os::openFile(base + "\\nofolder\\x.brz", "wb"), nullptr);
    // The 'x' flag refuses a file that already exists.
    EXPECT_EQ(os::openFile(base + "\\Presets\\old.brz", "wxb"), nullptr); // exclusive create
}

TEST(OsPath, CreateDirectoryLikeTheWindowsCall) {
    OsTempDir dir;
    dir.makeDir("User");
    dir.writeFile("file");
    const std::string base = dir.logical();

    EXPECT_TRUE(os::createDirectory(base + "\\Fresh"));
    EXPECT_TRUE(os::isDirectory(base + "\\Fresh"));
    // A folder that is already there counts as success.
    EXPECT_TRUE(os::createDirectory(base + "\\Fresh")); // already there
    EXPECT_TRUE(os::createDirectory(base + "\\USER"));  // there in another case: nothing new made
    // Only the existing "User" folder remains; no second folder differing in case is made.
    EXPECT_FALSE(fs::exists(dir.real() + "/USER"));
    EXPECT_TRUE(os::createDirectory(base + "\\user\\Bank")); // parent matched without case
    EXPECT_TRUE(fs::is_directory(dir.real() + "/User/Bank"));
    // A regular file of that name makes creation fail, as does a missing parent or the empty path.
    EXPECT_FALSE(os::createDirectory(base + "\\file"));
    EXPECT_FALSE(os::createDirectory(base + "\\missing\\child"));
    EXPECT_FALSE(os::createDirectory(""));
}

TEST(OsPath, KindOfPath) {
    OsTempDir dir;
    dir.writeFile("Folder/File.txt");
    fs::create_symlink(dir.real() + "/Folder", dir.real() + "/folderLink");
    fs::create_symlink(dir.real() + "/gone", dir.real() + "/broken");
    const std::string base = dir.logical();
    const struct {
        const char* name;
        bool folder, regular;
    } cases[] = {
        {"\\Folder", true, false},
        {"\\folder", true, false},
        {"\\FOLDER\\file.TXT", false, true},
        {"\\folderLink", true, false},
        {"\\folderlink\\File.txt", false, true},
        {"\\broken", false, false},
        {"\\nothing", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::isDirectory(base + c.name), c.folder) << c.name;
        EXPECT_EQ(os::isRegularFile(base + c.name), c.regular) << c.name;
    }
}

TEST(OsPath, GetEnv) {
    ::setenv("BRUME_OS_TEST_VARIABLE", "C:\\Users\\x", 1);
    // The value comes back exactly, backslashes included.
    EXPECT_EQ(os::getEnv("BRUME_OS_TEST_VARIABLE"), "C:\\Users\\x");
    ::unsetenv("BRUME_OS_TEST_VARIABLE");
    // An unset variable and a null name both give the empty text.
    EXPECT_EQ(os::getEnv("BRUME_OS_TEST_VARIABLE"), "");
    EXPECT_EQ(os::getEnv(nullptr), "");
}
