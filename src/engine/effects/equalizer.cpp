#include "engine/effects/equalizer.h"

void Equalizer::declareParameters(EqualizerParams&, ParameterRegistry&) {}

void Equalizer::reset(SynthEngine& e, EqualizerParams& p) {
    engine = &e;
    params = &p;
}

void Equalizer::process(float*, int) {}
