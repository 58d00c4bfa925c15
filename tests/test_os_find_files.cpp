/*
 * Tests os::findFiles and its helpers. Each test builds files in an OsTempDir and lists them
 * through logical paths with '\' separators. The tests cover the fixed listing order that
 * os::nameLess gives, which entries appear for links, hidden and odd names, case-blind patterns on
 * both the name and the folder part, and the matching rules of os::wildcardMatch on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "os/find_files.h"
#include "test_os_temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Keeps the names in listing order, so each comparison checks the order as well as the contents.
std::vector<std::string> names(const std::vector<os::DirEntry>& entries) {
    std::vector<std::string> out;
    for (const os::DirEntry& e : entries) out.push_back(e.name);
    return out;
}

} // namespace

// Names compare upper-cased first, with bytes breaking ties. "A" (0x41) comes before "a" (0x61)
// and "aB" before "ab"; "Zed" comes before "_x" because '_' (0x5F) is above 'Z' (0x5A).
TEST(OsFindFiles, FixedOrderByUpperCaseThenBytes) {
    OsTempDir dir;
#ifdef _WIN32
    // The Windows file system keeps one of several names that differ in letter case only.
    const std::vector<std::string> made = {"b", "A", "_x", "Zed", "aB"};
    const std::vector<std::string> listed = {"A", "aB", "b", "Zed", "_x"};
#else
    const std::vector<std::string> made = {"b", "A", "a", "_x", "Zed", "aB", "ab"};
    const std::vector<std::string> listed = {"A", "a", "aB", "ab", "b", "Zed", "_x"};
#endif
    for (const std::string& name : made) dir.writeFile(name);
    EXPECT_EQ(names(os::findFiles(dir.logical() + "\\*.*")), listed);
    // A bare "*" lists the same entries as "*.*".
    EXPECT_EQ(names(os::findFiles(dir.logical() + "\\*")), listed);

    // Sorting with os::nameLess needs no file system, so this order is the same on every platform.
    const std::vector<std::string> expected = {"A", "a", "aB", "ab", "b", "Zed", "_x"};

    std::vector<std::string> sorted = {"_x", "ab", "Zed", "b", "aB", "a", "A"};
    std::sort(sorted.begin(), sorted.end(), os::nameLess);
    EXPECT_EQ(sorted, expected);
}

// Symbolic links and names holding '\\' exist on POSIX file systems only.
#ifndef _WIN32
TEST(OsFindFiles, FoldersLinksAndSkippedNames) {
    OsTempDir dir;
    dir.writeFile("file.txt");
    dir.makeDir("Folder");
    dir.makeDir(".hidden");
    dir.writeFile("back\\slash");
    dir.writeFile("pipe|name");
    fs::create_symlink(dir.real() + "/Folder", dir.real() + "/linkToFolder");
    fs::create_symlink(dir.real() + "/file.txt", dir.real() + "/linkToFile");
    // The broken link is absent from the listing, and each working link is reported with its
    // target's folder flag. The names holding '\' or '|' are left out as well.
    fs::create_symlink(dir.real() + "/gone", dir.real() + "/brokenLink");

    const std::vector<os::DirEntry> entries = os::findFiles(dir.logical() + "\\*.*");
    std::vector<std::pair<std::string, bool>> got;
    for (const os::DirEntry& e : entries) got.emplace_back(e.name, e.isFolder);
    // ".hidden" sorts first ('.' is below the letters); "." and ".." never appear.
    const std::vector<std::pair<std::string, bool>> expected = {{".hidden", true},
                                                                {"file.txt", false},
                                                                {"Folder", true},
                                                                {"linkToFile", false},
                                                                {"linkToFolder", true}};
    EXPECT_EQ(got, expected);
}
#endif

TEST(OsFindFiles, PatternsMatchWithoutRegardToCase) {
    OsTempDir dir;
    // The listing is not recursive: "inner.brz" only shows up when Sub itself is listed. "*.*"
    // also matches names without a dot ("noext") and folders ("Sub").
    for (const char* name : {"Lead.BRZ", "pad.brz", "pad.brz.bak", "bass.txt", "noext", "a1.wav", "a10.wav"})
        dir.writeFile(name);
    dir.writeFile("Sub/inner.brz");
    const std::string base = dir.logical();
    const struct {
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {"*.brz", {"Lead.BRZ", "pad.brz"}},
        {"*.BRZ*", {"Lead.BRZ", "pad.brz", "pad.brz.bak"}},
        {"a?.wav", {"a1.wav"}},
        {"a*.wav", {"a1.wav", "a10.wav"}},
        {"PAD.BRZ", {"pad.brz"}},
        {"*ext", {"noext"}},
        {"s*", {"Sub"}},
        {"*.*", {"a1.wav", "a10.wav", "bass.txt", "Lead.BRZ", "noext", "pad.brz", "pad.brz.bak", "Sub"}},
        {"x*", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(os::findFiles(base + "\\" + c.pattern)), c.expected) << c.pattern;
    // The folder part is matched without regard to case as well.
    EXPECT_EQ(names(os::findFiles(base + "\\SUB\\*.*")), std::vector<std::string>{"inner.brz"});
}

// A folder part that names a plain file gives an empty listing, the same as a missing folder.
TEST(OsFindFiles, MissingFolderGivesNothing) {
    OsTempDir dir;
    dir.writeFile("file");
    EXPECT_TRUE(os::findFiles(dir.logical() + "\\missing\\*.*").empty());
    EXPECT_TRUE(os::findFiles(dir.logical() + "\\file\\*.*").empty());
}

// '?' takes exactly one character and '*' takes any run, empty included. Brackets match only
// themselves, without regard to case. "*.txt" must end the name, so "x.txt.gz" fails.
TEST(OsFindFiles, WildcardTable) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "", true},          {"*.*", "noDot", true},
        {"?", "", false},         {"?", "a", true},
        {"??", "a", false},       {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYc", true}, {"a*b*c", "acb", false},
        {"*.txt", "x.TXT", true}, {"*.txt", "x.txt.gz", false},
        {"*a", "bbb", false},     {"**a", "ba", true},
        {"[a]", "[A]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}
