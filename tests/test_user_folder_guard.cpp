// Keeps the whole test program away from the developer's own user folder: every editor that opens
// creates the user preset folders, so at start the program points "XDG_DATA_HOME" at a fresh
// temporary folder (and clears "APPDATA"); the folder is removed when the program ends. Tests that
// need a user folder of their own set "APPDATA" for their duration.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct UserFolderGuard {
    UserFolderGuard() {
        char pattern[] = "/tmp/brume_userdata_XXXXXX";
        if (const char* made = mkdtemp(pattern)) {
            folder = made;
            setenv("XDG_DATA_HOME", made, 1);
        }
        unsetenv("APPDATA");
    }
    ~UserFolderGuard() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

const UserFolderGuard guard;

} // namespace
