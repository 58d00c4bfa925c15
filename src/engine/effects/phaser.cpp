#include "engine/effects/phaser.h"

void Phaser::declareParameters(PhaserParams&, ParameterRegistry&) {}

void Phaser::reset(SynthEngine& e, PhaserParams& p) {
    engine = &e;
    params = &p;
}

void Phaser::process(float*, const float*, int) {}
