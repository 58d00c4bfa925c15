// Scheduling priority of the calling thread.
#pragma once

namespace os {

// Lowers the calling thread's priority below normal, for background work (the sample loader) that
// must never take processor time from the host's audio thread. Harmless where it is not allowed.
void lowerCurrentThreadPriority();

} // namespace os
