// Messages to the user.
//
// showMessage is the program's message box: a text under a caption (callers pass "Tolvar Brume").
// It never waits for the user and allocates nothing, so it may run on the audio thread (a patch
// loaded there names what it misses):
//   - the text is appended to the message log, a text file a person can read (setMessageLog):
//     whole up to kMaxLoggedBytes bytes, beyond that cut there with a line that says how many
//     bytes were left out, so that the log stays bounded whatever one message holds; the shown
//     copy is written to the standard error stream;
//   - a copy cut for display (at most kMaxShownLines lines and kMaxShownBytes bytes, with a line
//     that says where the whole text is) waits in a queue of kMaxWaitingMessages until it is
//     shown: on Windows in a message box of a thread of its own (os/message_box_win32.h), elsewhere
//     in the open editor window, by the kit's own dialog (takeMessage). When the queue is full, the
//     oldest waiting message gives way. A shown message is gone from memory.
// A null text or caption counts as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

void showMessage(const char* text, const char* caption);

namespace os {

constexpr size_t kMaxShownBytes = 1024;
constexpr int kMaxShownLines = 20;
constexpr int kMaxWaitingMessages = 16;
// The log is started afresh when it has grown past this size; a message adds at most
// kMaxLoggedBytes bytes of its text (and its caption and the line that tells of a cut).
constexpr long kMaxMessageLogBytes = 1L << 20;
constexpr size_t kMaxLoggedBytes = 64 * 1024;

// Whether the system shows the messages by itself (Windows' message boxes). Where it does not, the
// editor takes them (takeMessage) and shows them in its window.
#ifdef _WIN32
constexpr bool kSystemShowsMessages = true;
#else
constexpr bool kSystemShowsMessages = false;
#endif

struct Message {
    std::string text;
    std::string caption;
};

// Takes the oldest waiting message; false when none waits.
bool takeMessage(Message& message);
// Takes every waiting message, oldest first, and answers their texts (tests).
std::vector<std::string> takeShownMessages();

// The oldest waiting message and its number, left in the queue (the Windows box thread shows it
// and retires it when its box closes); false when none waits.
bool peekMessage(Message& message, uint64_t& number);
// Removes message number when it is still waiting.
void retireMessage(uint64_t number);
// The number of messages waiting (the one on screen on Windows included).
int waitingMessages();

// The message log's path (logical form; the folders missing on it are made at the first
// message). Empty: no log.
void setMessageLog(const std::string& logical);
// The log's path as shown to people, or "" when there is none.
std::string messageLogShown();

} // namespace os
