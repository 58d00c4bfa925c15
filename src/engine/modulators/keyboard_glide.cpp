#include "engine/modulators/keyboard_glide.h"

void KeyboardGlide::declareParameters(KeyboardGlideParams&, int, const char*, ParameterRegistry&) {}

void KeyboardGlide::noteOn(float k, float, const KeyboardGlideParams& p, Voice& v, bool) {
    params = &p;
    voice = &v;
    key = k;
    current = k;
}

void KeyboardGlide::render(float* out, int frames) {
    const int count = (frames + 31) / 32;
    for (int i = 0; i < count; ++i) out[i] = current;
}
