// MIDI controller sources: pitch bend, modulation wheel, channel pressure and the learned controllers.
//
// Each source holds a target set by MIDI and a current value that follows it with a one-pole smoother at
// the control rate (one value per 32 frames) whenever the modulation matrix reads the source.
#pragma once

class ParameterRegistry;

class ControllerSource {
public:
    // The controller sources have no parameters: this declares nothing.
    static void declareParameters(int number, const char* label, ParameterRegistry& registry);

    // target = ((msb << 7 | lsb) - 8192) / 8192: -1 .. 8191/8192.
    void setPitchBend(int lsb, int msb);
    // Replaces the upper 7 bits of the 14-bit target (a plain 7-bit controller lands here: v / 128).
    void setMsb(int value);
    // Replaces the lower 7 bits of the 14-bit target.
    void setLsb(int value);
    void jumpToTarget() { current = target; }
    // Writes (frames + 31) / 32 control values, each one smoothing step towards the target.
    void render(float* out, int frames);

    float current = 0.0f;
    float target = 0.0f;
};
