// The oscillator block: one oscillator's settings, shared by the 24 voices (four blocks in the patch).
//
// Every float is the value of one parameter ("O%d..." with the oscillator's number); the 24 voices'
// per-voice oscillators read them while rendering. The declarer builds the parameters and the panel
// nodes of one oscillator: the block switch, the common parameters and the parameters of each kind.
//
// Every block holds the process-wide wave-cycle set while it lives (the first block built creates it,
// the last one destroyed frees it) and owns the WaveShaper's morph tables; the form parameter offers
// the set's cycles.
//
// The sample player's map choice "O%dR-S" and the pool handle it holds live in the block's
// SampleMapBinding.
//
// Threads: the floats are written by whichever thread sets parameters and read by the audio thread
// without locks. The three change bytes are raised by the parameter writes and cleared by their readers.
#pragma once

#include <atomic>
#include <cstdint>

#include "oscillators/morph_table.h"
#include "oscillators/rompler.h"

class ParameterRegistry;

class OscillatorShared {
public:
    // The oscillator kinds, the values of "O%dType".
    static constexpr int kindWaveShaper = 0;
    static constexpr int kindNoise = 1;
    static constexpr int kindAnalog = 2;
    static constexpr int kindStringModel = 3;
    static constexpr int kindRompler = 4;

    // The number of shape parameters per shape set.
    static constexpr int shapeParameterCount = 12;

    OscillatorShared();
    ~OscillatorShared();
    OscillatorShared(const OscillatorShared&) = delete;
    OscillatorShared& operator=(const OscillatorShared&) = delete;

    // Declares oscillator n's parameters and panel nodes (n 0..3, s its one-character number "1".."4").
    static void declareParameters(OscillatorShared& block, int n, const char* s, ParameterRegistry& registry);
    // The groups of declareParameters, in the order it calls them; each builds its own panel nodes.
    static void declareCommonParameters(OscillatorShared& block, int n, const char* s,
                                        ParameterRegistry& registry);
    static void declareWaveShaperParameters(OscillatorShared& block, int n, const char* s,
                                            ParameterRegistry& registry);
    static void declareNoiseParameters(OscillatorShared& block, int n, const char* s,
                                       ParameterRegistry& registry);
    static void declareAnalogParameters(OscillatorShared& block, int n, const char* s,
                                        ParameterRegistry& registry);
    static void declareStringParameters(OscillatorShared& block, int n, const char* s,
                                        ParameterRegistry& registry);

    // Re-requests the sample map when the block's kind is the sample player. Without mayWait (audio
    // thread) a busy binding is left alone: the next note start tries again.
    void reloadSampleMap(bool mayWait = true);
    // Drops the morph tables; run when the engine honours a reset request. The sample map stays held:
    // the editor asks for a reset before each preset it loads, and the reset may be honoured while the
    // load waits for the new program's map (or after it), which must then still be there for the first
    // note. A map no longer selected is given back by the next request, as ever.
    void reset();

    // Fields, in this order. The initial values are those before the parameters are declared; the
    // declaration snaps each to its parameter's range and grid.
    float on = 0.0f;            // "O%dOn"
    float type = 0.0f;          // "O%dType": kindWaveShaper .. kindRompler
    float keyTrack = 127.0f;    // "O%dKt": semitones per 127 keys of the played key
    float loKey = 0.0f;         // "O%dLo": the oscillator sounds for lo < note <= hi
    float hiKey = 0.0f;         // "O%dHi"
    float ampKeyTrackLo = 0.0f; // "O%dAmpKTL"
    float ampKeyTrackHi = 0.0f; // "O%dAmpKTH"
    float ampKeyTrack = 0.0f;   // "O%dAmpKT": gain change at and above the high key
    float form = 0.0f;          // "O%dForm": the wave cycle number

    // The WaveShaper's shape parameters; entry 0 of each pair belongs to shape set 0 ("O%dShpTb" ...),
    // entry 1 to shape set 1 ("O%dShpTb1" ...).
    float timeBend[2] = {};         // "O%dShpTb"
    float timeMirror[2] = {};       // "O%dShpTm"
    float timeWrap[2] = {};         // "O%dShpTw"
    float ampMirror[2] = {};        // "O%dShpAm"
    float ampWrap[2] = {};          // "O%dShpAw"
    float ampBitReduce[2] = {};     // "O%dShpAb"
    float ampOctave[2] = {};        // "O%dShpAo"
    float ampOctavePhase[2] = {};   // "O%dShAop"
    float ampHighPass[2] = {};      // "O%dShpAh"
    float ampLowPass[2] = {};       // "O%dShpAl"
    float ampClip[2] = {};          // "O%dShpAc"
    float fundamentalBoost[2] = {}; // "O%dShFfb"

    float phaseMode = 0.0f;       // "O%dShFcp1": Keep, Copy, Reset
    float shapeMorph = 0.0f;      // "O%dShpMrp"
    float amplitude = 0.25f;      // "O%dAmp"
    float pan = 0.5f;             // "O%dPan"
    float octaves = 0.0f;         // "O%dOcs"
    float semitones = 0.0f;       // "O%dSemi"
    float detune = 0.0f;          // "O%dDet": cents
    float startPhase = 0.0f;      // "O%dPhase": periods
    float freePhase = 0.0f;       // "O%dFree": random start offset, +- periods
    float unstable = 4.0f;        // "O%dUS": drift range in semitones
    float unstableSpeed = 0.001f; // "O%dUSS": drift walk coefficient
    float harmonics = 182.0f;     // "O%dHMCS"
    float stage = 0.0f;           // "O%dSTG": stage A..G (0..6) at which the oscillator joins the voice path
    float noiseStereo = 0.0f;     // "O%dN-S"
    float analogType = 0.0f;      // "O%dA-T": PWM, DBLSAW
    float analogMorph = 0.0f;     // "O%dA-M"
    float stringSpread = 0.0f;    // "O%dS-Fs"
    float stringLowPass = 0.0f;   // "O%dS-Lp"
    float stringDamp = 0.0f;      // "O%dS-Dmp"
    float stringCrossTalk = 0.0f; // "O%dS-Ct"
    float stringPickUp = 0.0f;    // "O%dS-Pu"
    SampleMapBinding sampleMap;   // "O%dR-S" and the map held in the sample pool
    float superPhase = 0.1f;      // "O%dS-P": phase spread of the unison copies, periods
    float superFree = 0.5f;       // "O%dS-F": random phase offset of each copy, +- periods
    float superCount = 2.0f;      // "O%dS-C": unison copies 1..16
    float superSpread = 2.8f;     // "O%dS-S": detune of the copies, cents
    float superWide = 0.8f;       // "O%dS-W": stereo width of the copies

    std::atomic<uint8_t> shapeChanged{1};   // change byte of the shape parameters, "O%dForm", "O%dShFcp1"
    std::atomic<uint8_t> displayChanged{1}; // change byte of "O%dPhase", "O%dFree", "O%dS-C", "O%dS-P",
                                            // "O%dS-F" and "O%dShpMrp"
    std::atomic<uint8_t> tabChanged{0};     // change byte of "O%dOn" and "O%dType"

    MorphTable morphTable; // the WaveShaper's band-limited tables
};
