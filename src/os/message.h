// Messages to the user.
#pragma once

#include <string>
#include <vector>

// The program's message box: the text, under a caption (callers pass "Tolvar Brume"). It never
// blocks: it writes "caption: text" to the standard error stream and, on Windows, queues a
// message box with one OK button for a thread of its own (os/message_box_win32.h). The text is
// also recorded, for tests. A null text or caption counts as empty. It locks briefly and
// allocates; it may run on the audio thread (a patch loaded there names what it misses), but
// nothing there waits for the user.
void showMessage(const char* text, const char* caption);

namespace os {

// The texts shown since the last call, oldest first; the record is emptied. Only the latest
// 256 texts are kept, so a program that never asks does not grow without bound.
std::vector<std::string> takeShownMessages();

} // namespace os
