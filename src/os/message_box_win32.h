// Windows message boxes that never hold up the caller: the messages that showMessage queues
// (os/message.h) are shown by a thread of the box's own, one after another. A message may come
// from the audio thread (a patch loaded there names what it misses); a modal box there would stop
// the sound.
#pragma once

#ifdef _WIN32

namespace os {

// Makes sure the box thread runs while messages wait; returns at once.
void startMessageBoxes();

// Messages on screen or waiting.
int pendingMessageBoxes();

// Drops the waiting messages and closes the box on screen; waits up to timeoutMs for the box thread
// to end and answers whether it did (tests; a host never needs it).
bool dismissMessageBoxes(int timeoutMs);

} // namespace os

#endif
