// The worker thread that does for the engines what their audio threads may not: it allocates the
// per-voice storage of kinds chosen while audio runs, and builds the morph tables' levels.
//
// A filter slot's delay line and a string oscillator's lines are allocated when their kind is chosen,
// and a WaveShaper's band-limited levels when an oscillator first plays them. Hosts automate through
// setParameter on the audio thread (or any thread of a pool of them), and a program change loads its
// preset there, where nothing may allocate: the engine then only raises a request, and this one thread
// of the process, shared by every engine, answers it within a few milliseconds. Until then the slot or
// oscillator renders as it does without its storage or level.
#pragma once

class SynthEngine;

namespace storage_worker {

// Registers an engine whose requests the worker answers; the first one starts the thread. Not on the
// audio thread.
void attach(SynthEngine* engine);
// Unregisters an engine, waiting for work for it that is under way; the last one stops the thread.
// Not on the audio thread.
void detach(SynthEngine* engine);
// Wakes the worker and blocks until it has answered every request raised before the call: a whole pass
// over the engines that began after the call has ended. Called by an attached engine, never on a
// real-time thread. Without a running worker thread the pass runs on the calling thread.
void settle();

} // namespace storage_worker
