// Keyboard and glide source of a voice ("KBD0").
//
// Stand-in: the key is followed without glide until its module lands; the signatures are final.
#pragma once

class ParameterRegistry;
class Voice;

struct KeyboardGlideParams {};

class KeyboardGlide {
public:
    // Declares the parameters and panel nodes of keyboard number with the text label ("1").
    static void declareParameters(KeyboardGlideParams& p, int number, const char* label,
                                  ParameterRegistry& registry);

    void noteOn(float key, float velocity, const KeyboardGlideParams& p, Voice& voice, bool legato);
    float currentPitch() const { return key; }
    // Writes (frames + 31) / 32 control values.
    void render(float* out, int frames);

    const KeyboardGlideParams* params = nullptr;
    Voice* voice = nullptr;
    float current = 0.0f;
    float key = 0.0f;
};
