#include "engine/effects/reverb.h"

void Reverb::declareParameters(ReverbParams&, ParameterRegistry&) {}

void Reverb::reset(SynthEngine& e, ReverbParams& p) {
    engine = &e;
    params = &p;
}

void Reverb::process(float*, int) {}
