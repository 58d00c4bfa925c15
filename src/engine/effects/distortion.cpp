#include "engine/effects/distortion.h"

void Distortion::declareParameters(DistortionParams&, ParameterRegistry&) {}

void Distortion::reset(SynthEngine& e, DistortionParams& p) {
    engine = &e;
    params = &p;
}

void Distortion::process(float*, int) {}
