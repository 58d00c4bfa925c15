#include "engine/synth_engine.h"

#include <cstring>

#include "core/parameter.h"
#include "core/parameter_registry.h"

SynthEngine::SynthEngine() {
    registry = new ParameterRegistry();
    // The hidden last parameter: no control, linear -500..1500, global, no change flag.
    glc = 0.0f;
    registry->add(new Parameter(-1, -1, "GLC", "", &glc, 0, 500.0f, 1000.0f, nullptr));
    registry->parameters.back()->isGlobal = 1;
    registry->endDeclaration();
}

SynthEngine::~SynthEngine() {
    delete registry;
}

void SynthEngine::render(float* left, float* right, int frames, bool accumulate) {
    if (accumulate || frames <= 0) return;
    std::memset(left, 0, sizeof(float) * static_cast<size_t>(frames));
    std::memset(right, 0, sizeof(float) * static_cast<size_t>(frames));
}

void SynthEngine::midiEvent(uint8_t, uint8_t, uint8_t) {}

void SynthEngine::setSampleRate(float rate) {
    sampleRate = rate;
}
