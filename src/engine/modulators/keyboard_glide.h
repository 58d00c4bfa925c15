// Keyboard and glide source of a voice ("KBD0").
//
// The voice's key (note / 127) as a control-rate signal that glides from the previously started
// note's key to the new one: exponentially (EXP), in a fixed time (C.TIME) or at a fixed speed
// (C.SPEED). The voice's key tracking of pitch and cutoff reads it every segment.
#pragma once

#include <cstdint>

class ParameterRegistry;
class Voice;

struct KeyboardGlideParams {
    float glideOn = 0.0f;             // "Kbd%dOn"
    float mode = 0.0f;                // "Kbd%dM": 0 EXP, 1 C.TIME, 2 C.SPEED
    float resetDetached = 1.0f;       // "Kbd%dR": no glide between detached notes
    float glideTime = 0.00005f;       // "Kbd%dG": seconds (its lowest value once declared)
    float velocitySensitivity = 0.0f; // "Kbd%dVS": 0..1
};

class KeyboardGlide {
public:
    static constexpr int32_t modeExp = 0;
    static constexpr int32_t modeConstantTime = 1;
    static constexpr int32_t modeConstantSpeed = 2;

    // Declares the parameters and panel nodes of keyboard number with the text label ("1").
    static void declareParameters(KeyboardGlideParams& p, int number, const char* label,
                                  ParameterRegistry& registry);

    // Aims the glide at key (note / 127). Without legato the glide starts from the engine's last
    // started key. The mode and its step are fixed here, for the whole glide.
    void noteOn(float key, float velocity, const KeyboardGlideParams& p, Voice& voice, bool legato);
    // The key the glide aims at (not its present position).
    float currentPitch() const { return key; }
    // Writes (frames + 31) / 32 control values.
    void render(float* out, int frames);

    const KeyboardGlideParams* params = nullptr;
    Voice* voice = nullptr;
    float current = 0.0f;   // the glide's present key
    float target = 0.0f;    // the key it moves to
    float key = 0.0f;       // the key last given to it
    float step = 1.0f;      // EXP: the per-step coefficient; linear modes: the per-step increment
    int32_t mode = modeExp; // the mode taken at the last noteOn
};
