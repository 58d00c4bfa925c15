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

class OscillatorShared;
class SynthEngine;

namespace storage_worker {

// Registers an engine whose requests the worker answers; the first one starts the thread. Not on the
// audio thread.
void attach(SynthEngine* engine);
// Unregisters an engine, waiting for work for it that is under way; the last one stops the thread.
// Not on the audio thread.
void detach(SynthEngine* engine);
// Answers the engine's requests on the calling thread, the worker standing aside meanwhile (a pass it
// has begun ends first): for a thread that is not real-time and needs the work done now (an offline
// render). Called by an attached engine.
void answerNow(SynthEngine* engine);
// The same for the morph table levels of one oscillator block of an attached engine.
void buildNow(OscillatorShared& block);
// Wakes the worker and blocks until it has answered every request raised before the call: a whole pass
// over the engines that began after the call has ended (without a running worker thread the pass runs
// here). For tests, which wait for the work rather than for a clock. Called by an attached engine.
void waitForPass();

} // namespace storage_worker
