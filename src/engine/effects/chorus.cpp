#include "engine/effects/chorus.h"

void Chorus::declareParameters(ChorusParams&, ParameterRegistry&) {}

void Chorus::reset(SynthEngine& e, ChorusParams& p) {
    engine = &e;
    params = &p;
}

void Chorus::process(float*, int) {}
