#include "engine/voice/shaper.h"

void Shaper::declareParameters(ShaperParams&, int, const char*, ParameterRegistry&) {}

void Shaper::start(const ShaperParams& p, Voice& v, bool) {
    params = &p;
    voice = &v;
}

void Shaper::render(float*, const float*, int) {}
