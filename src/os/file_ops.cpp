#include "os/file_ops.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os/path.h"

#ifdef _WIN32
#include <windows.h>

#include "os/wide_win32.h"
#else
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace os {

namespace {

// Whether the open file holds exactly size bytes of data; closes it.
bool holds(FILE* file, const void* data, size_t size) {
    if (!file) return false;
    std::vector<unsigned char> back(size + 1);
    const bool same = std::fread(back.data(), 1, size + 1, file) == size &&
                      (size == 0 || std::memcmp(back.data(), data, size) == 0);
    std::fclose(file);
    return same;
}

} // namespace

#ifdef _WIN32

bool writeFileSafely(const std::string& logical, const void* data, size_t size) {
    if (isDirectory(logical)) return false;
    const std::wstring target = toWide(logical);
    // A new file beside the target, created exclusively under the first free name.
    static std::atomic<unsigned> counter{0};
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(counter.fetch_add(1, std::memory_order_relaxed)) + L".tmp";
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = size <= MAXDWORD && WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
              written == size && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    ok = ok && holds(_wfopen(temporary.c_str(), L"rb"), data, size);
    ok = ok &&
         MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(temporary.c_str());
    return ok;
}

#else

namespace {

// The folder part of a real path ("." for a bare name).
std::string folderOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

// The file a path finally names: symbolic links are followed (a link to a missing file names that
// file). Empty when the links loop.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return {};
        target[n] = 0;
        path = target[0] == '/' ? std::string(target) : folderOf(path) + "/" + target;
    }
    return {};
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Flushes a folder's entries (a rename in it) to the disk.
bool syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// A new file beside path, created exclusively: "<path>.<process>-<count>.tmp", the first such name
// that no file has. Answers its descriptor (-1 on failure) and its name.
int createTemporary(const std::string& path, mode_t mode, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path + "." + std::to_string(static_cast<long>(getpid())) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

bool writeFileSafely(const std::string& logical, const void* data, size_t size) {
    const std::string target = followLinks(toRealPath(logical));
    if (target.empty()) return false;
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;

    std::string temporary;
    const int fd = createTemporary(target, 0666, temporary);
    if (fd < 0) return false;
    // The old file's permission bits (a new file gets the usual ones, 0666 less the umask).
    bool ok = !exists || fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, data, size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && holds(std::fopen(temporary.c_str(), "rb"), data, size);
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename reaches the disk with the folder's entries.
    syncFolder(folderOf(target));
    return true;
}

#endif

bool removeFile(const std::string& logical) {
#ifdef _WIN32
    return DeleteFileW(toWide(logical).c_str()) != 0;
#else
    const std::string real = toRealPath(logical);
    return !real.empty() && std::remove(real.c_str()) == 0;
#endif
}

} // namespace os
