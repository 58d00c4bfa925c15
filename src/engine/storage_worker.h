// The worker thread that allocates the per-voice storage of kinds chosen on the audio thread.
//
// A filter slot's delay line and a string oscillator's lines are allocated when their kind is chosen.
// Hosts automate through setParameter on the audio thread, and a program change loads its preset
// there, where nothing may allocate: the engine then only raises a request, and this one thread of the
// process, shared by every engine, answers it within a few milliseconds. Until then the slot or
// oscillator renders as it does without its storage.
#pragma once

class SynthEngine;

namespace storage_worker {

// Registers an engine whose requests the worker answers; the first one starts the thread. Not on the
// audio thread.
void attach(SynthEngine* engine);
// Unregisters an engine, waiting for an allocation for it that is under way; the last one stops the
// thread. Not on the audio thread.
void detach(SynthEngine* engine);

} // namespace storage_worker
