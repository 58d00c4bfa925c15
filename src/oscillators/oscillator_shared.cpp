#include "oscillators/oscillator_shared.h"

void OscillatorShared::declareParameters(OscillatorShared&, int, const char*, ParameterRegistry&) {}

void OscillatorShared::reloadSampleMap() {}

void OscillatorShared::reset() {}
