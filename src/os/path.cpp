#include "os/path.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "os/find_files.h"

#ifdef _WIN32
#include <sys/stat.h>
#include <windows.h>

#include <vector>

#include "os/wide_win32.h"
#else
#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace os {

namespace {

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& directoryOverride() {
    static std::string folder;
    return folder;
}

#ifndef _WIN32
// Whether the two names are equal without regard to ASCII letter case.
bool equalNoCase(const char* a, const std::string& b) {
    if (std::strlen(a) != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
        if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
        if (ca != cb) return false;
    }
    return true;
}

// The entry of folder whose name equals name without regard to case, the first in the order of
// findFiles; empty when there is none.
std::string findNoCase(const std::string& folder, const std::string& name) {
    std::string best;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return best;
    while (const dirent* entry = readdir(dir)) {
        if (!equalNoCase(entry->d_name, name)) continue;
        if (best.empty() || nameLess(entry->d_name, best)) best = entry->d_name;
    }
    closedir(dir);
    return best;
}

// The address range of a line of /proc/self/maps holds addr: answers the line's file path.
std::string mappedFileOf(const void* addr) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return {};
    const auto target = reinterpret_cast<uintptr_t>(addr);
    std::string found;
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long start = 0, end = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2) continue;
        if (target < start || target >= end || pathAt <= 0) continue;
        found = line + pathAt;
        while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
        break;
    }
    std::fclose(maps);
    return found.empty() || found[0] != '/' ? std::string() : found;
}
#endif

} // namespace

std::string moduleFilePath() {
#ifdef _WIN32
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&moduleFilePath), &module))
        return {};
    // The wide call, so that any folder name comes back whole (the ANSI one turns letters outside
    // the code page into '?'); 32767 characters is the longest path Windows has.
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    return fromWide(buffer.data(), static_cast<int>(length));
#else
    const void* self = reinterpret_cast<const void*>(&moduleFilePath);
    Dl_info info;
    if (dladdr(self, &info) && info.dli_fname && info.dli_fname[0] == '/') return info.dli_fname;
    // A module loaded by a relative path, or the main program (whose name the loader may not
    // know): the kernel's map of this process names the file that holds this code.
    std::string mapped = mappedFileOf(self);
    if (!mapped.empty()) return mapped;
    if (info.dli_fname && info.dli_fname[0]) {
        if (char* resolved = realpath(info.dli_fname, nullptr)) {
            std::string path = resolved;
            std::free(resolved);
            return path;
        }
    }
    return {};
#endif
}

namespace {

// The folder of a module file's real path, in logical form (the text before its last '\'), or the
// override when one is set.
std::string folderOfModule(const std::string& file) {
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (!directoryOverride().empty()) return directoryOverride();
    }
    const std::string logical = toLogicalPath(file);
    const size_t cut = logical.rfind('\\');
    return cut == std::string::npos ? logical : logical.substr(0, cut);
}

} // namespace

std::string moduleDirectory() {
    return folderOfModule(moduleFilePath());
}

std::string resolvedModuleDirectory() {
    std::string file = moduleFilePath();
#ifndef _WIN32
    if (char* resolved = file.empty() ? nullptr : realpath(file.c_str(), nullptr)) {
        file = resolved;
        std::free(resolved);
    }
#endif
    return folderOfModule(file);
}

void setModuleDirectoryOverride(const std::string& logicalFolder) {
    std::lock_guard<std::mutex> lock(overrideMutex());
    directoryOverride() = logicalFolder;
}

std::string toLogicalPath(const std::string& realPath) {
    std::string logical = realPath;
#ifndef _WIN32
    for (char& c : logical)
        if (c == '/') c = '\\';
#endif
    return logical;
}

std::string displayPath(const std::string& logical) {
    std::string shown = logical;
#ifndef _WIN32
    for (char& c : shown)
        if (c == '\\') c = '/';
#endif
    return shown;
}

bool isAbsolutePath(const std::string& real) {
    if (real.empty()) return false;
#ifdef _WIN32
    const char c = real[0];
    if (c == '\\' || c == '/') return true;
    return real.size() >= 2 && real[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
#else
    return real[0] == '/';
#endif
}

std::string toRealPath(const std::string& logical) {
#ifdef _WIN32
    return logical;
#else
    const std::string exact = displayPath(logical);
    struct stat info;
    if (exact.empty() || lstat(exact.c_str(), &info) == 0) return exact;

    // Rebuild the path one component at a time, replacing each missing name by its
    // case-insensitive match. Once a component has no match, nothing below it can exist.
    std::string real;
    size_t pos = 0;
    if (exact[0] == '/') {
        real = "/";
        pos = 1;
    }
    bool missing = false;
    while (true) {
        size_t slash = exact.find('/', pos);
        const bool last = slash == std::string::npos;
        if (last) slash = exact.size();
        std::string name = exact.substr(pos, slash - pos);
        if (!missing && !name.empty() && name != "." && name != "..") {
            const std::string candidate = real + name;
            if (lstat(candidate.c_str(), &info) != 0) {
                std::string match = findNoCase(real.empty() ? "." : real, name);
                if (match.empty())
                    missing = true;
                else
                    name = std::move(match);
            }
        }
        real += name;
        if (last) break;
        real += '/';
        pos = slash + 1;
    }
    return real;
#endif
}

FILE* openFile(const std::string& logical, const char* mode) {
    if (!mode) return nullptr;
    const char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') return nullptr;
#ifdef _WIN32
    const std::wstring path = toWide(logical);
    struct _stat info;
    const bool exists = _wstat(path.c_str(), &info) == 0;
    if (exists && (info.st_mode & _S_IFMT) != _S_IFREG) return nullptr;
    if (!exists && kind == 'r') return nullptr;
    return _wfopen(path.c_str(), toWide(mode).c_str());
#else
    const std::string real = toRealPath(logical);
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = (update ? O_RDWR : (kind == 'r' ? O_RDONLY : O_WRONLY)) | O_CLOEXEC | O_NOCTTY;
    if (kind != 'r') flags |= O_CREAT;
    if (kind == 'a') flags |= O_APPEND;
    if (kind == 'w' && std::strchr(mode, 'x')) flags |= O_EXCL;
    // Non-blocking, so that a pipe or device is turned away instead of waiting for a peer;
    // truncation waits until the file is known to be a regular one.
    const int fd = open(real.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (kind == 'w' && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char streamMode[3] = {kind, update ? '+' : '\0', '\0'};
    FILE* file = fdopen(fd, streamMode);
    if (!file) close(fd);
    return file;
#endif
}

bool createDirectory(const std::string& logical) {
#ifdef _WIN32
    if (CreateDirectoryW(toWide(logical).c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && isDirectory(logical);
#else
    const std::string real = toRealPath(logical);
    if (real.empty()) return false;
    if (mkdir(real.c_str(), 0777) == 0) return true;
    return errno == EEXIST && isDirectory(logical);
#endif
}

bool createDirectories(const std::string& logical) {
    if (isDirectory(logical)) return true;
    // Each folder from the top down; those already there (or not creatable, as a drive) are passed.
    for (size_t at = logical.find('\\', 1); at != std::string::npos; at = logical.find('\\', at + 1))
        if (!isDirectory(logical.substr(0, at))) createDirectory(logical.substr(0, at));
    return createDirectory(logical);
}

bool isDirectory(const std::string& logical) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(toWide(logical).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat info;
    return stat(toRealPath(logical).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

bool isRegularFile(const std::string& logical) {
#ifdef _WIN32
    struct _stat info;
    return _wstat(toWide(logical).c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat info;
    return stat(toRealPath(logical).c_str(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}

std::string getEnv(const char* name) {
    if (!name) return {};
#ifdef _WIN32
    // The process's own environment, in UTF-16: the C runtime's narrow copy holds ANSI text, in
    // which a user name outside the code page (and so %APPDATA%) is lost.
    const std::wstring wideName = toWide(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size) return {};
    return fromWide(value.data(), static_cast<int>(length));
#else
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
#endif
}

std::string appDataFolder() {
    std::string folder = getEnv("APPDATA");
#ifndef _WIN32
    if (folder.empty()) folder = getEnv("XDG_CONFIG_HOME");
    if (folder.empty() && !getEnv("HOME").empty()) folder = getEnv("HOME") + "/.config";
#endif
    folder = toLogicalPath(folder);
    while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
    return folder;
}

} // namespace os
