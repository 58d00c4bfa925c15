// Windows message boxes that never hold up the caller: each text is queued for a thread of the
// box's own, which shows the boxes one after another. A message may come from the audio thread (a
// patch loaded by program change names what it misses); a modal box there would stop the sound.
#pragma once

#ifdef _WIN32

namespace os {

// Queues a box with one OK button and returns at once. At most 16 boxes wait; later ones are
// dropped (the text is still recorded by showMessage).
void postMessageBox(const char* text, const char* caption);

// Boxes on screen or waiting.
int pendingMessageBoxes();

// Drops the waiting boxes and closes the one on screen; waits up to timeoutMs for the box thread to
// be idle and answers whether it is (tests; a host never needs it).
bool dismissMessageBoxes(int timeoutMs);

} // namespace os

#endif
