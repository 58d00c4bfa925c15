#include "engine/modulators/envelope.h"

void Envelope::declareParameters(EnvelopeParams&, int, const char*, ParameterRegistry&) {}

void Envelope::noteOn(float, float, const EnvelopeParams& p, SynthEngine&, bool) {
    params = &p;
    stage = 0;
    level = 1.0f;
}

void Envelope::release() {
    stage = stageEnded;
    level = 0.0f;
}

void Envelope::fastRelease() {
    release();
}

void Envelope::render(float* out, int frames) {
    const int count = (frames + 31) / 32;
    for (int i = 0; i < count; ++i) out[i] = level;
}
