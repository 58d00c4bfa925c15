// The patch value store: the settings shared by the 24 voices, the modulation matrix and the
// preallocated buffers through which one voice after another is rendered.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>

#include "engine/filters/filter_slot.h"
#include "engine/modulators/envelope.h"
#include "engine/modulators/keyboard_glide.h"
#include "engine/modulators/lfo.h"
#include "engine/modulators/step_sequencer.h"
#include "engine/voice/shaper.h"
#include "oscillators/oscillator_shared.h"

class SynthEngine;

// Segment and control-rate geometry shared by the engine, the voices and the modules.
constexpr int maxSegmentFrames = 512;                             // frames of one render segment at most
constexpr int controlInterval = 32;                               // frames per control value
constexpr int controlValues = maxSegmentFrames / controlInterval; // 16 control values per segment
constexpr int stereoBufferFloats = 2 * maxSegmentFrames;          // interleaved stereo, 512 frames

// Modulation matrix geometry.
constexpr int matrixSlots = 36;
constexpr int modSourceCount = 31;        // sources 0..30 ("EG0" .. "SEQ100")
constexpr int voiceSourceCount = 19;      // sources 0..18 belong to a voice
constexpr int globalSourceCount = 12;     // sources 19..30 are shared by all voices
constexpr int modDestinationCount = 62;   // destinations 0..61 ("O0-AMP" .. "PHS-SPD")
constexpr int voiceDestinationCount = 57; // destinations 0..56 belong to a voice
constexpr int globalDestinationCount = 5; // destinations 57..61 are global

// Source indices.
enum ModSource : int {
    srcEg0 = 0,         // "EG0".."EG7": 0..7
    srcLfo0 = 8,        // "LFO0".."LFO3": 8..11
    srcSeq0 = 12,       // "SEQ0"
    srcKbd0 = 13,       // "KBD0"
    srcVelocity = 14,   // "VEL"
    srcKeyTrack0 = 15,  // "O0CKT".."O3CKT": 15..18
    srcPitchWheel = 19, // "PITCHW"
    srcModWheel = 20,   // "MODW"
    srcPressure = 21,   // "PRESSURE"
    srcCcA = 22,        // "CC-A".."CC-D": 22..25
    srcLfo100 = 26,     // "LFO100".."LFO103": 26..29
    srcSeq100 = 30,     // "SEQ100"
};

// Destination indices: oscillator k has 8k + 0..7, filter slot f 32 + 5f + 0..4, shaper s 47 + 2s + 0..1.
enum ModDestination : int {
    // "O0-AMP", "O0-PAN", "O0-HARM", "O0-MORPH", "O0-PITCH", "O0-SPREAD", "O0-WIDE", "O0-UNSTABLE"
    dstOscillator0 = 0,
    dstOscPitch = 4,     // offset of the pitch row inside an oscillator's eight
    dstFilter0 = 32,     // "F0-FREQ", "F0-RES", "F0-MIX", "F0-GAIN", "F0-PAN"
    dstShaper0 = 47,     // "S0-DRV", "S0-GAIN"
    dstLfo0Speed = 53,   // "LFO0-SPD".."LFO3-SPD": 53..56
    dstLfo100Speed = 57, // "LFO100-SPD".."LFO103-SPD": 57..60
    dstPhaserSpeed = 61, // "PHS-SPD"
};

// Control-rate values of one modulation source for one segment: value j covers frames 32j..32j+31.
// A first value of FLT_MAX marks the slot as not yet computed in this segment.
struct ModSourceSlot {
    float values[controlValues] = {};

    void markNotComputed() { values[0] = FLT_MAX; }
    bool computed() const { return values[0] != FLT_MAX; }
};

// One compiled matrix slot. Indices are -1 for "none".
struct ModMatrixEntry {
    int32_t source = 0;
    float amount1 = 0.0f;
    int32_t destination1 = -1;
    float amount2 = 0.0f;
    int32_t destination2 = -1;
    float scaleDepth = 0.0f;
    int32_t scaleSource = -1;
};

// Matrix kernels over count control values (count at most 16). x is an amount (up to +-127); with a
// scale source, depth is B = "MM%dAMTS" / 127 and the amount becomes x * (1 - B + B * scale[i]): B = 1
// multiplies it by the scale source, 0 ignores the scale source, -1 multiplies it by 2 - scale.
inline void modKernelSet(float* row, float x, const float* src, int count) {
    for (int i = 0; i < count; ++i) row[i] = x * src[i];
}
inline void modKernelAdd(float* row, float x, const float* src, int count) {
    for (int i = 0; i < count; ++i) row[i] += x * src[i];
}
inline void modKernelAddTwo(float* row1, float a, float* row2, float b, const float* src, int count) {
    for (int i = 0; i < count; ++i) {
        row1[i] += a * src[i];
        row2[i] += b * src[i];
    }
}
inline void modKernelScaled(float* row, float x, float depth, const float* scale, const float* src,
                            int count) {
    for (int i = 0; i < count; ++i) row[i] += (x - x * depth + x * depth * scale[i]) * src[i];
}
inline void modKernelScaledTwo(float* row1, float a, float* row2, float b, float depth, const float* scale,
                               const float* src, int count) {
    for (int i = 0; i < count; ++i) {
        const float s = src[i], sc = scale[i];
        row1[i] += (a - a * depth + a * depth * sc) * s;
        row2[i] += (b - b * depth + b * depth * sc) * s;
    }
}

class PatchValues {
public:
    explicit PatchValues(SynthEngine* engine);
    ~PatchValues() = default;
    PatchValues(const PatchValues&) = delete;
    PatchValues& operator=(const PatchValues&) = delete;

    // Compiles the active matrix slots into the entry list and orders it; clears matrixDirty first,
    // so a cell written while the compile runs marks the matrix dirty again. At a segment start (the
    // engine) it zeroes every source slot and destination row. During a segment (a voice's render, for a
    // cell written since the segment started) the global sources and the global rows that both lists
    // use keep what the segment's earlier voices made of them, so the voices after the compile keep the
    // segment's global modulation; a global row only one of the lists uses starts from 0.
    void compileModMatrix(bool duringSegment = false);
    // One ordering step: swaps entries min(i, j) and max(i, j) when the later one feeds the earlier.
    void orderModMatrix(int i, int j);

    // Rows of the control-rate destination buffers, addressed by destination index 0..61.
    float* destinationRow(int destination) {
        return destination < voiceDestinationCount ? voiceDestinations[destination]
                                                   : globalDestinations[destination - voiceDestinationCount];
    }

    SynthEngine* engine;

    // Matrix cells, one float per slot and column ("MM%dSRC" .. "MM%dSCAL").
    float matrixSource[matrixSlots] = {};       // "MM%dSRC": 0 none, k = source k - 1
    float matrixAmount1[matrixSlots] = {};      // "MM%dAMT1": -127..127
    float matrixDestination1[matrixSlots] = {}; // "MM%dDST1": 0 none, k = destination k - 1
    float matrixAmount2[matrixSlots] = {};      // "MM%dAMT2"
    float matrixDestination2[matrixSlots] = {}; // "MM%dDST2"
    float matrixScaleDepth[matrixSlots] = {};   // "MM%dAMTS": -127..127
    float matrixScaleSource[matrixSlots] = {};  // "MM%dSCAL": 0 none, k = source k - 1

    // The compiled matrix, in application order.
    ModMatrixEntry compiled[matrixSlots];
    int32_t compiledCount = 0;

    std::atomic<uint8_t> matrixDirty{0}; // change flag of every matrix cell
    uint8_t destinationUsed[modDestinationCount] = {};
    uint8_t sourceUsed[modSourceCount] = {};

    float voiceConfig = 0.0f;  // "VC": 0 SER, 1 PAR, 2 PAR2
    float sendTargets[7] = {}; // "fxSend%c": 0 none, 1..8 send buffer A..H
    float sendClears[7] = {};  // "fxSend%cC"
    float chordRetuneStrength = 0.0f;
    float playMode = 0.0f;     // "PC": 0 POLY, 1 LEGATO, 2 MONO, 3 ARP
    float releaseCount = 0.0f; // "PRC"

    OscillatorShared oscillators[4];
    FilterParams filters[3];
    ShaperParams shapers[3];
    float voiceAmplitude = 0.0f; // "VA"
    EnvelopeParams envelopes[8];
    LfoParams lfos[4];
    StepSequencerParams sequencer;
    KeyboardGlideParams keyboard;

    float mainStage[stereoBufferFloats] = {};
    float secondStage[stereoBufferFloats] = {};
    float sends[8][stereoBufferFloats] = {}; // send buffers A..H
    uint8_t sendUsed[8] = {};                // cleared by the engine at every segment

    ModSourceSlot globalSources[globalSourceCount]; // sources 19..30
    ModSourceSlot voiceSources[voiceSourceCount];   // sources 0..18, refilled for every voice
    // Destination rows 57..61, then 0..56: each block is contiguous in destination order, so a module
    // reads its consecutive rows from one pointer (a shaper's drive row is followed by its gain row).
    float globalDestinations[globalDestinationCount][controlValues] = {};
    float voiceDestinations[voiceDestinationCount][controlValues] = {};

    // Voices rendered as a group (Voice::renderGroup) first run their modulation and first stage one
    // after another, then the rest of their paths side by side; each keeps here what the next voice's
    // modulation would overwrite in the shared buffers: its stage buffer, its filter and shaper rows
    // (destinations 32..52) and its amplitude envelope.
    static constexpr int voiceGroupMost = 4;
    static constexpr int laneRowCount = dstLfo0Speed - dstFilter0;
    struct VoiceLane {
        float stage[stereoBufferFloats] = {};
        float rows[laneRowCount][controlValues] = {};
        float envelope[controlValues] = {};
    };
    VoiceLane voiceLanes[voiceGroupMost];
};
