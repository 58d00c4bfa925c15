// The few system services the tests need, for Linux and Windows alike: a process id for unique
// names, fresh temporary folders, running a program through a pipe, and loading the module.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include "os/wide_win32.h"
#else
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

inline int testProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

// Creates a new empty folder in the system's temporary folder, its name starting with prefix;
// answers its real path, or an empty text when none could be made.
inline std::string makeTempFolder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937 pick(seed());
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += letters[pick() % (sizeof letters - 1)];
        const std::filesystem::path path = base / name;
        if (std::filesystem::create_directory(path, error)) return path.string();
    }
    return {};
}

// Runs a shell command line and answers its pipe (its standard output), or null.
inline FILE* openCommandPipe(const std::string& command) {
#ifdef _WIN32
    return _popen(command.c_str(), "rb");
#else
    return popen(command.c_str(), "r");
#endif
}

// Starts a command through open (openCommandPipe, or a stand-in in tests), trying again when the
// start itself fails: under wine, starting a process fails now and then (about once in 2,300 starts:
// wine cannot map its shared user data) for no fault of the program started. Answers the pipe, or
// null after `tries` failed starts with the last start's error in *error.
template <typename Open>
FILE* openCommandPipeRetrying(Open open, const std::string& command, int tries, std::string* error) {
    for (int attempt = 1; attempt <= tries; ++attempt) {
        errno = 0;
        if (FILE* pipe = open(command)) return pipe;
        *error = std::string(std::strerror(errno)) + " (errno " + std::to_string(errno) +
#ifdef _WIN32
                 ", Windows error " + std::to_string(GetLastError()) +
#endif
                 ", " + std::to_string(attempt) + " tries)";
        if (attempt < tries) std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
    return nullptr;
}

// Closes a pipe from openCommandPipe and answers the program's exit code (-1 when it did not exit).
inline int closeCommandPipe(FILE* pipe) {
#ifdef _WIN32
    return _pclose(pipe);
#else
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// A command line for openCommandPipe: the program, quoted, then the arguments as they are. The
// Windows shell takes a line that starts with a quote and holds more quotes only when the whole
// line is quoted once more.
inline std::string shellCommand(const std::string& program, const std::string& arguments) {
#ifdef _WIN32
    return "\"\"" + program + "\" " + arguments + "\"";
#else
    return "'" + program + "' " + arguments;
#endif
}

// A program built beside the test program (the render program), by its base name.
inline std::string siblingProgram(const std::string& name, const std::string& builtPath) {
#ifdef _WIN32
    // The build's path is a Linux one under wine; the test program's own folder is the same folder.
    char own[4096];
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
    std::string folder(own, length);
    const size_t cut = folder.find_last_of("\\/");
    (void)builtPath;
    return (cut == std::string::npos ? std::string() : folder.substr(0, cut + 1)) + name + ".exe";
#else
    (void)name;
    return builtPath;
#endif
}

// The built module, loaded as a host would; null when it cannot be.
inline void* loadTestModule(const char* path) {
#ifdef _WIN32
    return reinterpret_cast<void*>(LoadLibraryA(path));
#else
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

inline void* findTestSymbol(void* module, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

inline void closeTestModule(void* module) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// Sets (value non-null) or removes (null) an environment variable of this process; name and value
// are UTF-8.
inline void setTestEnv(const char* name, const char* value) {
#ifdef _WIN32
    // The C runtime keeps its own copy of the environment; both are kept the same.
    const std::wstring wideName = os::toWide(name), wideValue = value ? os::toWide(value) : std::wstring();
    _wputenv_s(wideName.c_str(), wideValue.c_str());
    SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Whether a peer plug-in of another Debian package (a Linux .so) is there to load: never in a
// Windows build.
inline bool linuxPeerUsable(const char* path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return std::filesystem::exists(path);
#endif
}
