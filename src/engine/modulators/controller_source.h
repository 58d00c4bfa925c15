// MIDI controller sources: pitch bend, modulation wheel, channel pressure and the learned controllers.
//
// Stand-in: the source holds its value without smoothing until its module lands; the signatures are final.
#pragma once

class ParameterRegistry;

class ControllerSource {
public:
    // The controller sources have no parameters: this declares nothing.
    static void declareParameters(int number, const char* label, ParameterRegistry& registry);

    void setPitchBend(int lsb, int msb);
    void setMsb(int value);
    void setLsb(int value);
    void jumpToTarget() { current = target; }
    // Writes (frames + 31) / 32 control values.
    void render(float* out, int frames);

    float current = 0.0f;
    float target = 0.0f;
};
