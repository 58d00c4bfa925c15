#include "engine/modulators/lfo.h"

void Lfo::declareParameters(LfoParams& p, int number, const char*, ParameterRegistry&, SynthEngine&) {
    p.globalLfo = number >= 100 ? 1 : 0;
}

void Lfo::restart(const LfoParams& p, SynthEngine& e) {
    params = &p;
    engine = &e;
    phase = 0;
}

void Lfo::release() {}

void Lfo::render(float* out, const float*, int frames) {
    const int count = (frames + 31) / 32;
    for (int i = 0; i < count; ++i) out[i] = 0.0f;
}
