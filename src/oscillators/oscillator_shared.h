// The oscillator block: one oscillator's settings shared by the 24 voices (four in the patch).
//
// Stand-in: the block holds the fields the engine and the voice already read; the wave tables, the
// sample-map binding and the parameters join when the oscillator module lands. The signatures are final.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterRegistry;

class OscillatorShared {
public:
    OscillatorShared() = default;
    ~OscillatorShared() = default;
    OscillatorShared(const OscillatorShared&) = delete;
    OscillatorShared& operator=(const OscillatorShared&) = delete;

    // Declares oscillator n's parameters and panel nodes (n 0..3, s its one-character number "1".."4").
    static void declareParameters(OscillatorShared& block, int n, const char* s, ParameterRegistry& registry);

    // Re-requests the sample map when the block's kind is the sample player.
    void reloadSampleMap();
    // Drops the morph tables and the sample map; run when the engine honours a reset request.
    void reset();

    float on = 0.0f;    // "O%dOn"
    float type = 0.0f;  // "O%dType"
    float stage = 0.0f; // "O%dSTG": stage A..G (0..6) at which the oscillator joins the voice path
    std::atomic<uint8_t> shapeChanged{1};
    std::atomic<uint8_t> displayChanged{1};
    std::atomic<uint8_t> tabChanged{0}; // change byte of "O%dOn" and "O%dType"
};
