// The user's data folder: the one APPDATA names, in logical form without a trailing '\'.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os/path.h"

namespace {

// Sets (or, with null, removes) an environment variable for the scope, restoring it afterwards.
class EnvGuard {
public:
    // Copies the old value into old_ before set() runs, since the pointer getenv returns need not
    // survive a later change to the same variable.
    EnvGuard(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        set(value);
    }
    // A variable that was absent before the guard is removed again rather than set to an empty
    // value.
    ~EnvGuard() { set(had_ ? old_.c_str() : nullptr); }

private:
    void set(const char* value) {
#ifdef _WIN32
        // _putenv_s with an empty value removes the variable, so null and "" both unset it here.
        _putenv_s(name_, value ? value : "");
#else
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
#endif
    }
    // Not owned: the caller's string must outlive the guard.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

} // namespace

TEST(OsAppData, TheFolderAppDataNames) {
#ifdef _WIN32
    EnvGuard appData("APPDATA", "C:\\Users\\someone\\AppData\\Roaming\\");
    EXPECT_EQ(os::appDataFolder(), "C:\\Users\\someone\\AppData\\Roaming");
#else
    {
        EnvGuard appData("APPDATA", "/home/someone/appdata/");
        EXPECT_EQ(os::appDataFolder(), "\\home\\someone\\appdata");
    }
    // This guard and the later ones live to the end of the test, so each later case runs with the
    // earlier variables removed.
    EnvGuard appData("APPDATA", nullptr);
    {
        EnvGuard config("XDG_CONFIG_HOME", "/home/someone/conf");
        EXPECT_EQ(os::appDataFolder(), "\\home\\someone\\conf");
    }
    EnvGuard config("XDG_CONFIG_HOME", nullptr);
    {
        EnvGuard home("HOME", "/home/someone");
        EXPECT_EQ(os::appDataFolder(), "\\home\\someone\\.config");
    }
    EnvGuard home("HOME", nullptr);
    EXPECT_EQ(os::appDataFolder(), "");
#endif
}
