// Messages to the user.
#pragma once

#include <string>
#include <vector>

// The program's message box: the text, under a caption (callers pass "Tolvar Brume"). On
// Windows a message box with one OK button; elsewhere it never blocks: it writes
// "caption: text" to the standard error stream. Either way the text is also recorded, for
// tests. A null text or caption counts as empty. Not for the audio thread (it locks and
// allocates).
void showMessage(const char* text, const char* caption);

namespace os {

// The texts shown since the last call, oldest first; the record is emptied. Only the latest
// 256 texts are kept, so a program that never asks does not grow without bound.
std::vector<std::string> takeShownMessages();

} // namespace os
