#include "os/message.h"

#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include "os/message_box_win32.h"
#endif

namespace {

constexpr size_t kMaxRecorded = 256;

std::mutex& recordMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& recorded() {
    static std::vector<std::string> texts;
    return texts;
}

} // namespace

void showMessage(const char* text, const char* caption) {
    if (!text) text = "";
    if (!caption) caption = "";
    {
        std::lock_guard<std::mutex> lock(recordMutex());
        std::vector<std::string>& texts = recorded();
        if (texts.size() >= kMaxRecorded) texts.erase(texts.begin());
        texts.emplace_back(text);
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
#ifdef _WIN32
    os::postMessageBox(text, caption);
#endif
}

namespace os {

std::vector<std::string> takeShownMessages() {
    std::lock_guard<std::mutex> lock(recordMutex());
    std::vector<std::string> texts;
    texts.swap(recorded());
    return texts;
}

} // namespace os
