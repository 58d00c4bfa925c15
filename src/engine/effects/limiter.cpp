#include "engine/effects/limiter.h"

void Limiter::declareParameters(LimiterParams&, ParameterRegistry&) {}

void Limiter::reset(SynthEngine& e, LimiterParams& p) {
    engine = &e;
    params = &p;
}

void Limiter::process(float*, int) {}
