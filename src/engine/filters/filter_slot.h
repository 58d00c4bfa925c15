// Filter slots: the settings block (three in the patch) and the per-voice running state.
//
// Stand-in: the slot passes audio through until its module lands; the signatures are final.
#pragma once

#include <atomic>
#include <cstdint>

class ParameterRegistry;
class SynthEngine;

struct FilterParams {
    float on = 0.0f;                    // "F%dO": the slot filters when on
    float keyTrack = 0.0f;              // "F%dKt": semitones per 127 keys added to the cutoff row
    std::atomic<uint8_t> tabChanged{0}; // change byte of "F%dO" and "F%dT", read by the panel-tab check
};

class FilterSlot {
public:
    // Declares the parameters, aliases and panel nodes of slot n (0..2) with its label s ("1".."3").
    static void declareParameters(FilterParams& p, int n, const char* s, ParameterRegistry& registry);

    void start(bool reset);
    // Processes frames interleaved stereo frames in place; modRows points at the slot's five destination
    // rows.
    void render(SynthEngine& engine, const FilterParams& p, const float* modRows, float* stereo, int frames);
};
