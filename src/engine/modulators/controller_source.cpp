#include "engine/modulators/controller_source.h"

void ControllerSource::declareParameters(int, const char*, ParameterRegistry&) {}

void ControllerSource::setPitchBend(int, int) {}
void ControllerSource::setMsb(int) {}
void ControllerSource::setLsb(int) {}

void ControllerSource::render(float* out, int frames) {
    const int count = (frames + 31) / 32;
    current = target;
    for (int i = 0; i < count; ++i) out[i] = current;
}
