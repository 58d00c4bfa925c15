// Filter slots: the settings block (three in the patch) and the per-voice running state.
//
// Every voice carries three slots. A slot that is on runs one of eight kinds ("Std", "EQ", "Ladder",
// "Osc", "Delay", "PMDelay", "String", "Dynamics"), most with sub-types, in place on the voice's
// interleaved stereo buffer. Each kind keeps a settings block of its own, so switching the kind keeps
// the other kinds' settings.
//
// All kernels share one frame: the segment is processed in control steps of 32 frames; at the start of
// a step a kernel reads its settings and the step's modulation values once, computes its coefficients
// and output-gain targets, and per frame only runs its recursion and ramps the four output gains.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterRegistry;
class SynthEngine;
struct FilterLoopSet;
struct BiquadGroupBlock;
struct LadderGroupBlock;
namespace filter_math {
struct StereoPair;
template <class P> struct LadderRunOf;
using LadderRun = LadderRunOf<StereoPair>;
} // namespace filter_math

// The kinds, the value of "F%dT".
enum FilterKind : int32_t {
    filterKindStd = 0,
    filterKindEq = 1,
    filterKindLadder = 2,
    filterKindOsc = 3,
    filterKindDelay = 4,
    filterKindPmDelay = 5,
    filterKindString = 6,
    filterKindDynamics = 7,
    filterKindCount = 8,
};

// Frequencies are pitches in semitones above MIDI note 0 (8.175799 Hz); mix is a dry/wet balance
// -1..1 (negative values invert the wet signal); gain is linear; pan runs 0 (left) to 1 (right).
struct FilterStdParams {
    float type = 0.0f; // "F%dST": 0 low pass, 1 band pass, 2 high pass
    float frequency = 60.0f;
    float resonance = 0.5f;
    float mix = 1.0f;
    float gain = 1.0f;
    float pan = 0.5f;
};

struct FilterEqParams {
    float type = 0.0f; // "F%dET": 0 low shelf, 1 peak, 2 high shelf
    float frequency = 60.0f;
    float resonance = 0.5f;
    float boost = 1.0f; // the shelf or peak gain is 2^(6 * boost)
    float gain = 1.0f;
    float pan = 0.5f;
};

struct FilterLadderParams {
    float poles = 0.0f; // "F%dLT": 0..3 four to one poles, 4 one-pole, 5 two-pole without resonance
    float frequency = 0.0f;
    float resonance = 0.0f;
    float mix = 1.0f;
    float gain = 1.0f;
    float pan = 0.5f;
};

struct FilterOscParams {
    float type = 0.0f; // "F%dOT": 0 AM, 1 RM, 2 PM
    float frequency = 0.0f;
    float mix = 1.0f;
    float gain = 1.0f;
    float pan = 0.5f;
};

struct FilterDelayParams {
    float type = 0.0f; // "F%dDT": 0 plain, 1 with feedback
    float frequency = 0.0f;
    float feedback = 0.0f;
    float mix = 1.0f;
    float gain = 1.0f;
    float pan = 0.5f;
};

struct FilterPmDelayParams {
    float frequency = 0.0f;
    float spare = 0.1f; // no parameter; never read
    float magnitude = 0.0f;
    float mix = 1.0f;
    float gain = 1.0f;
    float pan = 0.5f;
};

struct FilterStringParams {
    float frequency = 0.0f;
    float spread = 0.1f;
    float lowPass = 0.8f;
    float damp = 0.0f;
    float crossTalk = 0.05f;
    float pickUp = 0.3f;
    float mix = 1.0f;
    float gain = 1.0f;
    float pan = 0.5f;
};

struct FilterDynamicsParams {
    float type = 0.0f; // "F%dDnT": 0 one detector for both channels, 1 one per channel
    float speed = 0.0f;
    float threshold = 0.0f;
    float mix = 1.0f;
    float gain = 1.0f;
    float pan = 0.5f;
};

// The settings of one slot, shared by all voices.
struct FilterParams {
    float on = 0.0f;       // "F%dO": the slot filters when on
    float keyTrack = 0.0f; // "F%dKt": semitones per 127 keys added to the cutoff row
    float kind = 0.0f;     // "F%dT": FilterKind
    FilterStdParams standard;
    FilterEqParams eq;
    FilterLadderParams ladder;
    FilterOscParams osc;
    FilterDelayParams delay;
    FilterPmDelayParams pmDelay;
    FilterStringParams string;
    FilterDynamicsParams dynamics;
    std::atomic<uint8_t> tabChanged{0}; // change byte of "F%dO" and "F%dT", read by the panel-tab check
};

// Alias conversions of older programs' stored values.
uint32_t aliasSame(uint32_t stored);
uint32_t aliasInvert(uint32_t stored); // the float 1 - x
// An old mode's short-name hash to the hash of its kind's name; 0 (which selects "Std") for any other.
uint32_t mapOldFilterMode(uint32_t stored);

// The output-gain law of every kernel: gain and mix as given (mix unbounded), pan limited to 0..1,
// left (1 - pan²) × gain, right (1 - (1 - pan)²) × gain, dry share 1 - |mix|, wet share mix.
void panMixGains(float gain, float mix, float pan, float& dryLeft, float& dryRight, float& wetLeft,
                 float& wetRight);

// The delay lines (or oscillator table) of one slot, FilterSlot::bufferFloats floats; null until
// allocated. Copying a slot copies them.
class FilterSlotBuffer {
public:
    FilterSlotBuffer() = default;
    ~FilterSlotBuffer();
    FilterSlotBuffer(const FilterSlotBuffer& other);
    FilterSlotBuffer& operator=(const FilterSlotBuffer& other);

    // The floats, or null while none are allocated. Audio thread (acquire: a pointer seen is filled).
    float* get() const { return floats.load(std::memory_order_acquire); }
    // Allocates zeroed floats when there are none. Not on the audio thread. Answers whether they exist.
    bool allocate();

private:
    std::atomic<float*> floats{nullptr};
};

class FilterSlot {
public:
    static constexpr int bufferFloats = 32768;
    static constexpr int lineFrames = 16384; // frames of a stereo delay line, floats of a mono one
    static constexpr int rowValues = 16;     // values per modulation row

    // A kernel: the arguments of render.
    using Kernel = void (FilterSlot::*)(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                        float* stereo, int frames);

    // Declares the parameters, aliases and panel nodes of slot n (0..2) with its label s ("1".."3").
    static void declareParameters(FilterParams& p, int n, const char* s, ParameterRegistry& registry);
    static void declareStd(FilterStdParams& p, int n, const char* s, ParameterRegistry& registry);
    static void declareEq(FilterEqParams& p, int n, const char* s, ParameterRegistry& registry);
    static void declareLadder(FilterLadderParams& p, int n, const char* s, ParameterRegistry& registry);
    static void declareOsc(FilterOscParams& p, int n, const char* s, ParameterRegistry& registry);
    static void declareDelay(FilterDelayParams& p, int n, const char* s, ParameterRegistry& registry);
    static void declarePmDelay(FilterPmDelayParams& p, int n, const char* s, ParameterRegistry& registry);
    static void declareString(FilterStringParams& p, int n, const char* s, ParameterRegistry& registry);
    static void declareDynamics(FilterDynamicsParams& p, int n, const char* s, ParameterRegistry& registry);

    // The kernel of a kind and sub-type; null for a pair outside the tables.
    static Kernel kernelFor(int kind, int subType);
    // The rounded sub-type field of kind in p (0 for the kinds without sub-types).
    static int subTypeOf(const FilterParams& p, int kind);

    // Builds the process-wide tables the kernels read, so that no voice builds them while playing.
    FilterSlot();

    // Whether a kind runs on the slot's buffer (Osc, Delay, PmDelay, String).
    static bool kindUsesBuffer(int kind);
    // Allocates the buffer when the slot is on and its kind runs on one and it is missing. Never on the
    // audio thread (the engine's storage worker or the thread that sets parameters); a buffer once made
    // stays.
    void ensureKindStorage(const FilterParams& p);
    // Whether the slot is on with a kind that runs on a buffer it does not have yet. Lock-free.
    bool lacksKindStorage(const FilterParams& p) const;

    // Note start: a new note (reset) clears the running state; a legato continuation keeps it.
    void start(bool reset);
    // Processes frames interleaved stereo frames in place (a kind whose buffer is not there yet leaves
    // them as they are, dry, and asks the engine's storage worker for it); modRows points at the slot's five
    // destination rows (FREQ, RES, MIX, GAIN, PAN, 16 values each).
    void render(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo, int frames);
    // Renders count slots with the same settings p at once (the same slot of several voices: slots[g] on
    // stereo[g] with the rows modRows[g]), as render would one after another. The resonant Ladder kinds
    // run in groups through the slots' group loops (filter_loops.h) where their build has them: every
    // slot then computes exactly what the ramped loop computes for it alone, which for a step without a
    // ramp agrees with the steady loops within float rounding. The Std kinds run in groups the same way
    // and compute exactly what each slot computes alone. Every other kind renders slot by slot.
    static void renderGroup(SynthEngine& engine, const FilterParams& p, FilterSlot* const* slots,
                            const float* const* modRows, float* const* stereo, int count, int frames);
    // Slots per group in renderGroup's resonant Ladder loops (0 where the slot's build has none).
    int ladderGroupSize() const;
    // Slots per group in renderGroup's Std loops (0 where the slot's build has none).
    int biquadGroupSize() const;

    // Kernels (filter_biquad.cpp, filter_ladder.cpp, filter_modulation.cpp, filter_string_dynamics.cpp).
    void renderStdLowPass(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                          int frames);
    void renderStdBandPass(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                           int frames);
    void renderStdHighPass(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                           int frames);
    void renderEqLowShelf(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                          int frames);
    void renderEqPeak(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                      int frames);
    void renderEqHighShelf(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                           int frames);
    void renderLadder4(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                       int frames);
    void renderLadder3(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                       int frames);
    void renderLadder2(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                       int frames);
    void renderLadder1(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                       int frames);
    void renderLadderOnePole(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                             int frames);
    void renderLadderTwoPole(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                             int frames);
    void renderOscAm(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                     int frames);
    void renderOscRm(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                     int frames);
    void renderOscPm(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                     int frames);
    void renderDelay(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                     int frames);
    void renderDelayFeedback(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                             int frames);
    void renderPmDelay(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                       int frames);
    void renderString(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                      int frames);
    void renderPeakLimiter(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                           int frames);
    void renderPeakLimiterSplit(SynthEngine& engine, const FilterParams& p, const float* modRows,
                                float* stereo, int frames);

    // Running state. Every field has a defined value from construction.
    float smoothedFrequency = 0.0f; // the kind's frequency after per-step smoothing
    float coef[5] = {};             // b0 b1 b2 a1 a2; ladder tune and feedback; one-pole coefficient
    float state[8] = {};            // four states per channel, left then right
    float oldCoef[5] = {};          // kept while a coefficient crossfade runs
    float oldState[8] = {};
    float ladderOut[2] = {};    // last ladder output per channel (its feedback source)
    uint32_t phase = 0;         // 2^32 = one cycle
    int64_t phaseIncrement = 0; // per frame; 0..2^32 - 1
    int32_t writeIndex = 0;     // of the interleaved delay line
    int64_t delayLength = 0;    // frames, 18 fraction bits (up to 16383 frames)
    float lastPitch = 0.0f;     // of the previous control step (low-pass crossfade test)
    float lastBandwidth = 0.0f; // the same
    float dynamics[4] = {};     // peak left, gain left, peak right, gain right
    float dryLeft = 0.0f, wetLeft = 0.0f, dryRight = 0.0f, wetRight = 0.0f;
    uint8_t firstBlock = 1;         // until a kernel has run its first step since the last reset
    int32_t currentKind = -1;       // kind that ran last; -1 none
    FilterSlotBuffer bufferStorage; // delay lines or an oscillator table, allocated for the kinds that use it
    float* buffer = nullptr;        // bufferStorage as the running kernel sees it (set by render)
    float pmPrevious[2] = {};       // previous interpolated delay output per channel
    float pmIntegrator[2] = {};     // leaky integrator per channel
    int64_t pmPreviousDelay = 0;    // previous modulated delay, 18 fraction bits
    int32_t stringWriteIndex = 0;
    int32_t stringPeriod[2] = {}; // string delay per channel, 16 fraction bits
    int32_t stringPickup[2] = {}; // pick-up delay per channel, 16 fraction bits
    float stringSign[2] = {1.0f, -1.0f};
    float stringDrift[2] = {}; // random pitch drift per channel, semitones
    float stringLoop[2] = {};  // loop filter state per channel
    // The Std coefficients of the last step this slot computed, with their inputs (pitch, bandwidth and
    // sample rate as bits, the shape; -1 none). The coefficients are a function of those inputs alone, so
    // a step whose inputs match this slot's or, in a group, the previous slot's takes them as they are.
    struct StdMemo {
        uint32_t pitch = 0, bandwidth = 0, rate = 0;
        int32_t shape = -1;
        float coef[5] = {};
    };
    StdMemo stdMemo;
    // The resonant Ladder's cutoff terms of the last step this slot computed (the tuning factor and the
    // feedback's cutoff shape), with their inputs (pitch and sample rate as bits; known false: none yet).
    // The terms are a function of those inputs alone, so a step with the same inputs takes them as they
    // are: a held note whose cutoff rows have settled skips the power and the exponential.
    struct LadderMemo {
        uint32_t pitch = 0, rate = 0;
        bool known = false;
        float tune = 0.0f, shape = 0.0f;
    };
    LadderMemo ladderMemo;
    // The per-frame loops of the hot kinds (filter_loops.h): the process's instruction path's build, set
    // at construction; a test may point it at another build.
    const FilterLoopSet* loops = nullptr;

private:
    // Output-gain increments of one control step.
    struct GainRamp {
        float dryLeft, wetLeft, dryRight, wetRight;
    };
    // The output gains' levels that a step ramps to.
    struct GainLevels {
        float dryLeft, wetLeft, dryRight, wetRight;
    };

    void resetForKind(int kind);
    // Whether the running values that carry over between steps (states, ramped coefficients and gains,
    // memories) are finite.
    bool stateFinite() const;
    // A new note's start, with the PMDelay and String memories cleared too: for a state that has turned
    // non-finite.
    void restart();
    // Before a render of kind: a state that has turned non-finite starts over, then a change of kind
    // resets for the new one. Shared by render and renderGroup.
    void prepare(int kind);
    // The step's smoothed frequency parameter (the first step after a reset takes it as it is).
    float smoothFrequency(float parameter);
    // The four output gains' targets from the kind's settings and the step's rows; set at once when
    // direct, else ramped over 32 frames (the answer holds the increments).
    GainRamp gainTargets(float mix, float gain, float pan, const float* modRows, int k, bool direct);
    static GainLevels gainLevels(float mix, float gain, float pan, const float* modRows, int k);
    // The increments that ramp the gains from their values to levels over 32 frames.
    GainRamp rampTo(const GainLevels& levels) const;
    void rampGains(const GainRamp& ramp);

    // The shared biquad kinds.
    enum class BiquadShape { lowPass, bandPass, highPass };
    enum class EqShape { lowShelf, peak, highShelf };
    void renderStd(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                   int frames, BiquadShape shape);
    void renderEq(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo, int frames,
                  EqShape shape);
    void runBiquad(float* stereo, int count, const GainRamp& ramp);
    void runBiquadGain(float* stereo, int count, const GainRamp& ramp);
    void runBiquadCrossfade(float* stereo, int count, const GainRamp& ramp, float start, float step);
    // One Std control step from frame begin up to its loop: the coefficients, the gain ramp and whether
    // the step crossfades (copying the filter to the old one when it does).
    bool stdStepBegin(SynthEngine& engine, const FilterParams& p, const float* modRows, int begin,
                      BiquadShape shape, GainRamp& ramp);
    // Its parts: the step's inputs as a memo key (and whether it crossfades), and, given the coefficients
    // of those inputs, the rest.
    bool stdStepInputs(SynthEngine& engine, const FilterParams& p, const float* modRows, int begin,
                       BiquadShape shape, StdMemo& key);
    void stdStepEnd(const FilterParams& p, const float* modRows, int begin, const StdMemo& computed,
                    GainRamp& ramp);
    // The slot's state into lanes 2g, 2g + 1 of a Std group's block and back from them; and a step's
    // values into them, as stdStepEnd takes them but with the gains' levels for the loop to ramp to.
    void biquadLanesIn(BiquadGroupBlock& block, int g) const;
    void biquadLanesOut(const BiquadGroupBlock& block, int g);
    void biquadStepLanes(BiquadGroupBlock& block, int step, int g, const FilterParams& p,
                         const float* modRows, int begin, const StdMemo& computed, bool fade);
    template <BiquadShape Shape>
    static void renderStdGroup(SynthEngine& engine, const FilterParams& p, FilterSlot* const* slots,
                               const float* const* modRows, float* const* stereo, int count, int frames);

    template <int Tap>
    void renderLadder(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                      int frames);
    template <int Tap>
    static void renderLadderGroup(SynthEngine& engine, const FilterParams& p, FilterSlot* const* slots,
                                  const float* const* modRows, float* const* stereo, int count, int frames);
    // One control step of the resonant Ladder from frame begin: the step's run from the slot's state and
    // rows (true when its coefficients ramp), and afterwards the slot's state from the run.
    bool ladderStepBegin(SynthEngine& engine, const FilterParams& p, const float* modRows, int begin,
                         filter_math::LadderRun& r);
    void ladderStepEnd(const filter_math::LadderRun& r);
    // The part of a step's start that does not depend on the signal: the targets of the tune, the
    // feedback and the gains.
    void ladderStepTargets(SynthEngine& engine, const FilterParams& p, const float* modRows, int begin,
                           float& tune, float& feedback, GainLevels& gains);
    // The slot's state into lanes 2g, 2g + 1 of a Ladder group's block, and back from them.
    void ladderLanesIn(LadderGroupBlock& block, int g) const;
    void ladderLanesOut(const LadderGroupBlock& block, int g);
    template <bool TwoPole>
    void renderLadderPlain(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                           int frames);
    template <bool Ring>
    void renderOscAmplitude(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                            int frames);
    // One Osc step's start: the phase increment's target and the table on a first step.
    int64_t oscStep(SynthEngine& engine, const FilterParams& p, const float* modRows, int k,
                    const float* table);
    template <bool Feedback>
    void renderDelayLine(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                         int frames);
    template <bool Split>
    void renderLimiter(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo,
                       int frames);
};
