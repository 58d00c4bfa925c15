// Keeps the whole test program away from the developer's own user folder: every editor that opens
// creates the user preset folders, so at start the program points "XDG_DATA_HOME" at a fresh
// temporary folder (and clears "APPDATA"); the folder is removed when the program ends. Tests that
// need a user folder of their own set "APPDATA" for their duration. On Windows, where only "APPDATA"
// names the user folder, it points at the temporary folder instead.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_portable.h"

namespace {

struct UserFolderGuard {
    UserFolderGuard() {
        folder = makeTempFolder("brume_userdata_");
#ifdef _WIN32
        setTestEnv("APPDATA", folder.empty() ? nullptr : folder.c_str());
#else
        if (!folder.empty()) setTestEnv("XDG_DATA_HOME", folder.c_str());
        setTestEnv("APPDATA", nullptr);
#endif
    }
    ~UserFolderGuard() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

const UserFolderGuard guard;

} // namespace
