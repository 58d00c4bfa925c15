#include "engine/modulators/step_sequencer.h"

void StepSequencer::declareParameters(StepSequencerParams&, int, const char*, ParameterRegistry&,
                                      SynthEngine&) {}

void StepSequencer::restart(const StepSequencerParams& p, SynthEngine& e) {
    params = &p;
    engine = &e;
}

void StepSequencer::render(float* out, int frames) {
    const int count = (frames + 31) / 32;
    for (int i = 0; i < count; ++i) out[i] = value;
}
