#include "engine/effects/delay.h"

void Delay::declareParameters(DelayParams&, ParameterRegistry&, SynthEngine&) {}

void Delay::reset(SynthEngine& e, DelayParams& p) {
    engine = &e;
    params = &p;
}

void Delay::process(float*, int) {}
