#include "engine/filters/filter_slot.h"

void FilterSlot::declareParameters(FilterParams&, int, const char*, ParameterRegistry&) {}

void FilterSlot::start(bool) {}

void FilterSlot::render(SynthEngine&, const FilterParams&, const float*, float*, int) {}
