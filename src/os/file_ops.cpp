#include "os/file_ops.h"

#include <atomic>
#include <cerrno>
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

// The reason a file read back does not hold what was written (no system error says so).
constexpr const char* kReadBackDiffers = "The file read back differs from what was written";

// strerror_r comes in two forms: the GNU one answers its text, the XSI one fills the buffer.
[[maybe_unused]] const char* errorTextOf(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* errorTextOf(int, const char* buffer) {
    return buffer;
}

} // namespace

std::string errorText(int errnum) {
    char buffer[256] = {};
#ifdef _WIN32
    if (strerror_s(buffer, sizeof buffer, errnum) != 0) return "Error " + std::to_string(errnum);
    return buffer;
#else
    return errorTextOf(strerror_r(errnum, buffer, sizeof buffer), buffer);
#endif
}

#ifdef _WIN32

namespace {

// The system's text for a Windows error code, without its line end.
std::string windowsErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string result = length && text ? fromWide(text, static_cast<int>(length)) : std::string();
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result.empty() ? "Error " + std::to_string(code) : result;
}

} // namespace

bool writeFileSafely(const std::string& logical, const void* data, size_t size, std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    if (isDirectory(logical)) return fail(errorText(EISDIR));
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
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return fail(windowsErrorText(GetLastError()));
    }
    if (file == INVALID_HANDLE_VALUE) return fail(windowsErrorText(ERROR_FILE_EXISTS));
    DWORD written = 0;
    DWORD failure = ERROR_SUCCESS;
    if (size > MAXDWORD || !WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) ||
        written != size || !FlushFileBuffers(file))
        failure = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    if (!CloseHandle(file) && failure == ERROR_SUCCESS) failure = GetLastError();
    std::string reason;
    if (failure != ERROR_SUCCESS)
        reason = windowsErrorText(failure);
    else if (!holds(_wfopen(temporary.c_str(), L"rb"), data, size))
        reason = kReadBackDiffers;
    else if (!MoveFileExW(temporary.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        reason = windowsErrorText(GetLastError());
    if (reason.empty()) return true;
    DeleteFileW(temporary.c_str());
    return fail(reason);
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
// file). Empty when the links loop or one cannot be read (errno tells why).
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            if (n == 0) errno = ENOENT;
            return {};
        }
        target[n] = 0;
        path = target[0] == '/' ? std::string(target) : folderOf(path) + "/" + target;
    }
    errno = ELOOP;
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

bool writeFileSafely(const std::string& logical, const void* data, size_t size, std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    const std::string real = toRealPath(logical);
    if (real.empty()) return fail(errorText(ENOENT));
    const std::string target = followLinks(real);
    if (target.empty()) return fail(errorText(errno));
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return fail(S_ISDIR(old.st_mode) ? errorText(EISDIR) : std::string("Not a regular file"));

    std::string temporary;
    const int fd = createTemporary(target, 0666, temporary);
    if (fd < 0) return fail(errorText(errno));
    // The old file's permission bits (a new file gets the usual ones, 0666 less the umask).
    int failure = 0;
    if (exists && fchmod(fd, old.st_mode & 07777) != 0) failure = errno;
    errno = 0;
    if (failure == 0 && !(writeAll(fd, data, size) && fsync(fd) == 0)) failure = errno != 0 ? errno : EIO;
    if (close(fd) != 0 && failure == 0) failure = errno;
    std::string reason;
    if (failure != 0)
        reason = errorText(failure);
    else if (!holds(std::fopen(temporary.c_str(), "rb"), data, size))
        reason = kReadBackDiffers;
    else if (std::rename(temporary.c_str(), target.c_str()) != 0)
        reason = errorText(errno);
    if (!reason.empty()) {
        unlink(temporary.c_str());
        return fail(reason);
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
