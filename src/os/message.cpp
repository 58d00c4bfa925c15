#include "os/message.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "os/path.h"

#ifdef _WIN32
#include "os/message_box_win32.h"
#include "os/wide_win32.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace os {

namespace {

constexpr size_t kPathBytes = 1024;
constexpr size_t kCaptionBytes = 64;
// The shown text, the cut mark and the line naming the log.
constexpr size_t kSlotBytes = kMaxShownBytes + 64 + kPathBytes;

struct Slot {
    uint64_t number;
    char text[kSlotBytes];
    char caption[kCaptionBytes];
};

// Everything lives in static storage: showing a message allocates nothing.
struct Queue {
    std::mutex mutex;
    Slot slots[kMaxWaitingMessages];
    int first = 0;
    int count = 0;
    // count, readable without the lock: the editor's idle looks at it on every call.
    std::atomic<int> waiting{0};
    uint64_t nextNumber = 1;
    char logReal[kPathBytes] = {};  // the log's real path, "" for none
    char logShown[kPathBytes] = {}; // as shown to people
};

Queue& queue() {
    static Queue q;
    return q;
}

// The largest n <= limit at which text (length bytes) can be cut between UTF-8 characters.
size_t cutPoint(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Copies text into out (size bytes with the NUL), cut at a character boundary.
void copyCut(char* out, size_t size, const char* text) {
    const size_t n = cutPoint(text, std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

// The text as a box shows it: at most kMaxShownLines lines and kMaxShownBytes bytes (cut at a
// UTF-8 character boundary); a cut text ends in a line saying where the whole text is.
void cutForDisplay(char* out, const char* text, const char* logShown) {
    size_t n = 0;
    int lines = 1;
    while (text[n] && n < kMaxShownBytes) {
        if (text[n] == '\n' && ++lines > kMaxShownLines) break;
        ++n;
    }
    const bool cut = text[n] != 0;
    if (cut)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text, n);
    out[n] = 0;
    if (!cut) return;
    if (logShown[0])
        std::snprintf(out + n, kSlotBytes - n, "%s[...] The %s message is in %s", n ? "\n" : "",
                      std::strlen(text) > kMaxLoggedBytes ? "beginning of the" : "whole", logShown);
    else
        std::snprintf(out + n, kSlotBytes - n, "%s[...]", n ? "\n" : "");
}

#ifdef _WIN32
// Makes the folders of path (it is changed back before returning).
void makeFolders(wchar_t* path) {
    for (wchar_t* p = path + 1; *p; ++p) {
        if (*p != L'\\') continue;
        *p = 0;
        CreateDirectoryW(path, nullptr);
        *p = L'\\';
    }
}
#else
// Makes the folders of path (it is changed back before returning).
void makeFolders(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        mkdir(path, 0777);
        *p = '/';
    }
}
#endif

// Appends "caption: text" and a line break to the log, the text cut after kMaxLoggedBytes bytes
// with a line that says how many were left out.
void appendToLog(char* logReal, const char* caption, const char* text) {
    if (!logReal[0]) return;
    const size_t length = std::strlen(text);
    const size_t kept = cutPoint(text, length, kMaxLoggedBytes);
    char cut[96] = "";
    if (kept < length)
        std::snprintf(cut, sizeof cut, "\n[... %llu more bytes of this message are not logged]",
                      static_cast<unsigned long long>(length - kept));
#ifdef _WIN32
    wchar_t wide[kPathBytes];
    if (!toWideInto(logReal, wide, kPathBytes)) return;
    auto openLog = [&] {
        return CreateFileW(wide, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE file = openLog();
    if (file == INVALID_HANDLE_VALUE &&
        (GetLastError() == ERROR_PATH_NOT_FOUND || GetLastError() == ERROR_FILE_NOT_FOUND)) {
        makeFolders(wide);
        file = openLog();
    }
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > kMaxMessageLogBytes) {
        CloseHandle(file);
        file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
    }
    const std::pair<const char*, size_t> pieces[] = {
        {caption, std::strlen(caption)}, {": ", 2}, {text, kept}, {cut, std::strlen(cut)}, {"\n", 1}};
    for (const auto& [piece, bytes] : pieces) {
        DWORD written = 0;
        WriteFile(file, piece, static_cast<DWORD>(bytes), &written, nullptr);
    }
    CloseHandle(file);
#else
    int fd = open(logReal, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT) {
        makeFolders(logReal);
        fd = open(logReal, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_size > kMaxMessageLogBytes && ftruncate(fd, 0) != 0) {
        close(fd);
        return;
    }
    // One call, so that messages written at once by two threads do not mix.
    iovec pieces[5] = {{const_cast<char*>(caption), std::strlen(caption)},
                       {const_cast<char*>(": "), 2},
                       {const_cast<char*>(text), kept},
                       {cut, std::strlen(cut)},
                       {const_cast<char*>("\n"), 1}};
    if (writev(fd, pieces, 5) < 0) {
        // Nothing more to do: the message is still shown.
    }
    close(fd);
#endif
}

Slot* slotAt(Queue& q, int k) {
    return &q.slots[(q.first + k) % kMaxWaitingMessages];
}

void popFirst(Queue& q) {
    q.first = (q.first + 1) % kMaxWaitingMessages;
    q.waiting.store(--q.count, std::memory_order_release);
}

} // namespace

bool takeMessage(Message& message) {
    uint64_t number = 0;
    if (!peekMessage(message, number)) return false;
    retireMessage(number);
    return true;
}

std::vector<std::string> takeShownMessages() {
    std::vector<std::string> texts;
    Message message;
    while (takeMessage(message)) texts.push_back(std::move(message.text));
    return texts;
}

bool peekMessage(Message& message, uint64_t& number) {
    Queue& q = queue();
    if (q.waiting.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.count == 0) return false;
    const Slot* slot = slotAt(q, 0);
    message.text = slot->text;
    message.caption = slot->caption;
    number = slot->number;
    return true;
}

void retireMessage(uint64_t number) {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.count > 0 && slotAt(q, 0)->number == number) popFirst(q);
}

int waitingMessages() {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.count;
}

void setMessageLog(const std::string& logical) {
    const std::string real = logical.empty() ? std::string() : toRealPath(logical);
    const std::string shown = logical.empty() ? std::string() : displayPath(logical);
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    // A path too long for the buffers gets no log rather than a cut one.
    const bool fits = real.size() < kPathBytes && shown.size() < kPathBytes;
    copyCut(q.logReal, kPathBytes, fits ? real.c_str() : "");
    copyCut(q.logShown, kPathBytes, fits ? shown.c_str() : "");
}

std::string messageLogShown() {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.logShown;
}

} // namespace os

void showMessage(const char* text, const char* caption) {
    if (!text) text = "";
    if (!caption) caption = "";
    os::Queue& q = os::queue();
    char logReal[os::kPathBytes];
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        std::memcpy(logReal, q.logReal, sizeof logReal);
        // When the queue is full the oldest waiting message gives way.
        if (q.count == os::kMaxWaitingMessages) os::popFirst(q);
        os::Slot* slot = os::slotAt(q, q.count++);
        q.waiting.store(q.count, std::memory_order_release);
        slot->number = q.nextNumber++;
        os::cutForDisplay(slot->text, text, q.logShown);
        os::copyCut(slot->caption, os::kCaptionBytes, caption);
        std::fprintf(stderr, "%s: %s\n", caption, slot->text);
    }
    std::fflush(stderr);
    os::appendToLog(logReal, caption, text);
#ifdef _WIN32
    os::startMessageBoxes();
#endif
}
