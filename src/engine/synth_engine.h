// The synthesis engine of one plug-in instance: voices, patch value store, arpeggiator machine,
// parameter registry, global effects and modulators, held-note list and output stage.
//
// The engine with everything inside it is one heap object of fixed size, built once by the plug-in;
// nothing is allocated while audio runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "arp/arp_machine.h"
#include "core/relaxed.h"
#include "engine/effects/chorus.h"
#include "engine/effects/delay.h"
#include "engine/effects/distortion.h"
#include "engine/effects/equalizer.h"
#include "engine/effects/limiter.h"
#include "engine/effects/phaser.h"
#include "engine/effects/reverb.h"
#include "engine/modulators/controller_source.h"
#include "engine/modulators/lfo.h"
#include "engine/modulators/step_sequencer.h"
#include "engine/patch_values.h"
#include "engine/voice/voice.h"

class ParameterRegistry;

constexpr int voiceCount = 24;
// The largest magnitude the host receives (+18 dBFS): the output stage holds a sample beyond it at it,
// and turns a sample that is not a number into 0, whatever a patch or a fault made of the mix.
constexpr float outputSafetyBound = 8.0f;
constexpr int effectCount = 7;
constexpr int heldNoteCapacity = 256; // entries of the held-note list

// The play modes, round("PC").
enum PlayMode : int {
    playModePoly = 0,
    playModeLegato = 1,
    playModeMono = 2,
    playModeArp = 3,
};

// Effect indices used by the chain order and by the option texts of "FxOrder".
enum EffectIndex : int {
    effectChorus = 0,
    effectPhaser = 1,
    effectDistortion = 2,
    effectDelay = 3,
    effectReverb = 4,
    effectLimiter = 5,
    effectEqualizer = 6,
};

// Processes effect `effect` in place on frames interleaved stereo frames of mix.
using EffectProcessFn = void (*)(void* context, int effect, float* mix, int frames);

// Frames until the next arpeggiator step for a script answer of ticks, computed in double and clamped
// to 1..INT_MAX (a zero, negative, non-finite or huge answer would otherwise stall or overrun the render).
// tempoMode: ticks of tempo division divisionLength (whole notes) at tempo; else ticks of period seconds.
int32_t arpeggiatorStepFrames(double ticks, bool tempoMode, double divisionLength, double tempo,
                              double period, double sampleRate);

class SynthEngine : public ArpEngine, public MorphTableBuilder {
public:
    SynthEngine();
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Renders frames samples into the host's buffers; accumulate adds instead of replacing. frames may be 0.
    void render(float* left, float* right, int frames, bool accumulate);
    // One MIDI short message at the current position of the render, from any channel. Data bytes are
    // taken modulo 128; statuses other than note on/off, control change, pitch bend and channel pressure
    // are ignored.
    void midiEvent(uint8_t status, uint8_t data1, uint8_t data2);

    // Note handling (audio thread). noteOn appends the key to the held-note list and acts by play mode;
    // a velocity below 1 does nothing, and neither does a note on while the list is full.
    void noteOn(int note, int velocity);
    // Removes the first held entry of note and acts by play mode; a key that is not held does nothing.
    void noteOff(int note);
    // Polyphonic start: a free slot, else the oldest killed, released or sounding voice; then the chord
    // retune of the sounding voices. Also the arpeggiator's note start.
    void startPolyVoice(int8_t note, float velocity);
    // Legato: the first sounding voice glides to note without a new attack.
    void legatoNoteOn(int8_t note, float velocity);
    // Mono: the first voice that is not free restarts on note, taking the legato path of its modules.
    void monoNoteOn(int8_t note, float velocity);
    // Arpeggiator mode: adds the key's octave copies to the held-note list and keeps it sorted.
    void arpNoteOn(int8_t note);
    // Releases every voice playing note; while the sustain pedal is down they are parked instead (note
    // Voice::parkedNote) until the pedal goes up. Also the arpeggiator's note stop: a script's note may be
    // any signed byte (a retuned voice's name), none of which is the parking mark.
    void releaseNote(int8_t note);
    void legatoNoteOff(int8_t note);
    void monoNoteOff(int8_t note);
    void arpNoteOff(int8_t note);
    // The first voice playing note glides to newNote (fractional) without restarting; the voice's note
    // becomes arpNoteByte(newNote), the note "off" matches for that value, whatever byte it is (a value
    // outside 0..127 too: the voice then sounds above or below the keyboard until "off" with that value
    // releases it). Nothing happens when no voice plays note.
    void retuneNote(int8_t note, float newNote, float velocity);
    // The arpeggiator's note functions and its view of the held-note list.
    void arpStartNote(int8_t note, float velocity) override {
        if (note >= 0) startPolyVoice(note, velocity);
    }
    void arpReleaseNote(int8_t note) override { releaseNote(note); }
    void arpRetuneNote(int8_t note, float newNote, float velocity) override {
        retuneNote(note, newNote, velocity);
    }
    const int8_t* arpHeldNotes(int32_t& count) const override {
        count = heldCount;
        return held;
    }
    // Kills the oldest released voices until no more than "PRC" remain released.
    void limitReleasedVoices();
    // Frees every voice, empties the held-note list, zeroes the peaks and, when resetEffects, resets the
    // effects. On the audio thread this acts at once; from any other thread it becomes a request that the
    // next render honours first.
    void reset(bool resetEffects);
    void setSampleRate(float rate);
    // Re-requests the sample maps of the oscillators whose kind is the sample player.
    void reloadSampleMaps();
    // Carries out the sample pool's work until the maps those oscillators hold are loaded, so that the
    // first render after a program load already plays them. Never on the audio thread.
    void waitForSampleMaps();
    // Makes sure the per-voice storage the current kinds need exists: the string lines of an oscillator
    // block that selects the StringModel kind and the buffer of a filter slot that is on with a kind that
    // runs on one, in every voice. Called after each chunk load: a host thread allocates at once; a
    // thread that renders (onAudioThread) only asks the storage worker, which allocates within a few
    // milliseconds. Storage once made stays.
    void ensureKindStorage();
    // Asks the storage worker for the storage the current kinds need (lock-free: after every parameter
    // change, whichever thread makes it).
    void requestKindStorage() { kindStorageRequest.store(kindStorageAsked, std::memory_order_release); }
    // The storage worker's side: allocates the kind storage asked for and builds the morph tables' levels
    // asked for since its last call.
    void answerWorkerRequests();
    // Carries out on the calling thread what the storage worker has been asked for and not done yet (kind
    // storage, morph table levels). Never on a real-time thread: offline renders and tests.
    void finishWorkerRequests();
    // Blocks until the storage worker's thread has answered every request raised before the call. Never
    // on a real-time thread: for tests.
    void waitForWorker();
    // Whether the calling thread has rendered this engine: a host may render on any of a pool of threads,
    // and none of them may allocate or wait.
    bool onAudioThread() const;

    // MorphTableBuilder: the storage worker builds the oscillator blocks' levels; the render builds
    // them itself when workOnRenderThread is set.
    bool renderMayBuild() const override { return workOnRenderThread.load(std::memory_order_relaxed); }
    void buildAsked(OscillatorShared& block) override;

    // Panel page selectors and the module tab flags: the editor re-lays the panel when one changed.
    bool tabsChanged() const;
    void clearTabsChanged();
    // tabsChanged and clearTabsChanged in one step: a flag set in between is never lost.
    bool takeTabsChanged();

    // Output stage.
    void masterHighPassClip(float* left, float* right, int frames);
    void copyToOutput(float* left, float* right, const float* mix, int frames, float& peakL, float& peakR,
                      float gain) const;
    void mixToOutput(float* left, float* right, const float* mix, int frames, float& peakL, float& peakR,
                     float gain) const;
    static void addStereoBuffer(float* dst, const float* src, int count);

    // The effect chain of one segment: for position k = 0..6, send k (when used) is added to mix, then
    // effect order[k] runs on mix; send 7 (H) is added after the last effect.
    static void runEffectChain(float* mix, const float (*sends)[stereoBufferFloats], const uint8_t* sendUsed,
                               const uint8_t* order, int frames, EffectProcessFn process, void* context);

    float glc = 0.0f; // value of the hidden last parameter "GLC"
    Voice voices[voiceCount];
    // Read by the editor's displays while the audio thread writes them.
    Relaxed<int32_t> voiceHighWater = 0;       // slots at or above it are free
    Relaxed<float> peakL = 0.0f, peakR = 0.0f; // output peak followers (the level display)
    float clipStateL = 0.0f, clipStateR = 0.0f;
    float masterHighPassClipOn = 0.0f; // "MHpClp": the clip stage runs when above 0.5
    float masterVolume = 1.0f;         // "MasterV": linear gain 0..2
    float mix[stereoBufferFloats] = {};
    PatchValues patch{this};

    DelayParams delayParams;
    ReverbParams reverbParams;
    LimiterParams limiterParams;
    DistortionParams distortionParams;
    EqualizerParams equalizerParams;
    PhaserParams phaserParams;
    ChorusParams chorusParams;
    Delay delay;
    Reverb reverb;
    Limiter limiter;
    Distortion distortion;
    Equalizer equalizer;
    Phaser phaser;
    Chorus chorus;

    float sampleRate = 44100.0f;
    // The Std and EQ filters' lowest pitch, semitones: -24, higher at rates above 48 kHz, where lower
    // frequencies would make their designs unstable (set with the rate).
    float biquadPitchFloor = -24.0f;
    float arpIndex = 0.0f;       // "ARMIND"
    float arpTimeOrTempo = 0.0f; // "ARPTT": 0 period "ARPPRD", 1 tempo division "ARPRAT"
    float arpRate = 0.0f;        // "ARPRAT"
    float arpPeriod = 0.0f;      // "ARPPRD"
    float arpOctaves = 0.0f;     // "ARPOCT"
    ArpMachine arp;
    int32_t arpCountdown = 0;           // frames until the next arpeggiator step
    int8_t held[heldNoteCapacity] = {}; // held keys (sorted with octave copies in ARP mode)
    int32_t heldCount = 0;
    int32_t lastHeldIndex = 0;
    float lastKey = 0.0f;
    ParameterRegistry* registry = nullptr;
    uint8_t sustain = 0;
    LfoParams globalLfoParams[4];
    StepSequencerParams globalSeqParams;
    ControllerSource controllers[7]; // pitch bend, modulation wheel, pressure, learned A..D
    Lfo globalLfos[4];
    StepSequencer globalSeq;
    std::atomic<int32_t> learnPending{-1}; // controller slot 0..3 waiting to learn, -1 none
    float learned[4] = {};                 // "CC-%c": index into the controller list
    int32_t firstLearnParameter = 0;       // registry index of "CC-A"
    float fxOrder = 0.0f;                  // "FxOrder": permutation index 0..5039
    float fxOrderApplied = -1.0f;
    uint8_t order[effectCount] = {0, 1, 2, 3, 4, 5, 6};
    // Voices render in groups where the patch allows (Voice::groupSize); off, one at a time. For tests
    // and measurements that compare the two.
    std::atomic<bool> groupVoices{true};
    float matTab = 0.0f;    // "MATTAB"
    float egTab = 0.0f;     // "EGTAB"
    float egNum = 0.0f;     // "EGNUM"
    float stagesTab = 0.0f; // "STAGES"
    std::atomic<uint8_t> tabsChangedFlag{0};
    std::atomic<uint8_t> killRequest{0}; // change flag of "PC"
    float tempo = 120.0f;                // host tempo in beats per minute
    float songPosition = 0.0f;           // host position in quarter notes, modulo 128
    // The host renders offline (faster than real time): sample-player note starts wait for loading maps.
    std::atomic<bool> offlineProcessing{false};
    // The render carries out the storage worker's work itself (a morph table level or kind storage still
    // to come) instead of playing on without it, so that it sounds the same however the threads run: set
    // while the host renders offline (a thread that is not real-time), and for an engine that renders
    // without a host (tests and tools).
    std::atomic<bool> workOnRenderThread{true};

    // Peak-follower decay per frame and per group of four frames; they halve a peak in 0.2 s.
    float decayPerSample = 0.99f;
    float decayPerFourSamples = 0.99f;

    // Render statistics: segments rendered so far and the length of the last one.
    uint64_t segmentCount = 0;
    int32_t lastSegmentFrames = 0;

private:
    static constexpr uint8_t resetRequested = 1;
    static constexpr uint8_t resetEffectsRequested = 2;

    void resetNow(bool resetEffects);
    // Records the calling thread among the threads that render (at most renderThreadSlots of them; past
    // that every thread counts as one).
    void noteRenderThread();
    // Whether a voice lacks storage that the current kinds run on.
    bool lacksKindStorage() const;
    void allocateKindStorage();
    void resetEffects();
    // Resets one effect (EffectIndex) as the engine's reset does.
    void resetEffect(int effect);
    // Whether effect (EffectIndex) works on the signal with its current settings.
    bool effectActive(int effect) const;
    // An effect's memory (delay lines, filter states) holds what the effects before it made of the
    // signal. Moving one of those after it would process that memory again (order changes back and
    // forth could compound their gains without bound), so such an effect starts from silence; every
    // other effect keeps its state across the change of order. An effect that is off processes nothing:
    // moving it past another feeds no memory through it, and its own frozen memory feeds nothing, so
    // neither resets anything.
    void resetReorderedEffects(const uint8_t* previous, const uint8_t* next);
    void renderSegment(float* left, float* right, int frames, bool accumulate);
    void controlChange(int controller, int value);
    void appendHeld(int note);
    // Index of the first held entry equal to note, -1 when there is none.
    int findHeld(int note) const;
    void removeHeld(int index);
    // The slot a polyphonic start takes: the first free slot below the high-water mark, the next slot
    // above it, or the voice to steal.
    int chooseVoice() const;
    void retuneChord(float velocity);
    static void processEffect(void* context, int effect, float* mix, int frames);

    std::atomic<uint8_t> resetRequest{0};
    // The kind storage asked for (kindStorageAsked) and being allocated (kindStorageAllocating): a render
    // that does the worker's work sees the worker's allocation under way and waits for it rather than
    // play that block without the storage. A request raised meanwhile stays.
    static constexpr uint8_t kindStorageAsked = 1;
    static constexpr uint8_t kindStorageAllocating = 2;
    std::atomic<uint8_t> kindStorageRequest{0};
    // The thread that rendered last: a reset there acts at once.
    std::atomic<std::thread::id> lastRenderThread{};
    static constexpr int renderThreadSlots = 32;
    std::atomic<std::thread::id> renderThreads[renderThreadSlots] = {};
    std::atomic<bool> renderThreadsFull{false};
};
