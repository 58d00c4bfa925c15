// The plug-in class: the synthesizer's face towards the VST 2 host.
//
// Every host call ends here first. Parameter access goes to the engine's parameter registry; audio
// blocks are cut at the frames of the queued MIDI events and rendered piecewise by the engine;
// program change and bank select go to the editor's preset browser, every other message to the
// engine.
#pragma once

#include <cstdint>

#include "core/midi_queue.h"
#include "vst2/audio_effect.h"

class SynthEngine;
class GuiEditor;

class tolvar_brume : public AudioEffectX {
public:
    static constexpr int32_t kUniqueId = 0x78212124;

    explicit tolvar_brume(audioMasterCallback audioMaster);
    ~tolvar_brume() override;

    void resume() override;
    void setSampleRate(float rate) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    int32_t getProgram() override;
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    int32_t processEvents(VstEvents* events) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;
    int32_t canDo(char* text) override;
    int32_t getPlugCategory() override;

    // Renders one host block, dispatching each queued event at its frame. Inputs are never read.
    virtual void processBlock(float** inputs, float** outputs, int32_t frames, bool accumulate);
    // Copies the whole 64-byte program name into name (65 bytes, always terminated).
    virtual void getProgramNameFull(char name[65]);
    // Stores the first 63 characters of name as the program name.
    virtual void setProgramNameFull(const char* name);

    // One event to its receiver: the preset browser or the engine.
    void dispatchMidiEvent(const QueuedMidiEvent& event);

    SynthEngine* getEngine() const { return engine; }
    GuiEditor* getGuiEditor() const;
    int32_t getQueueCount() const { return queueCount; }
    const uint8_t* getChunkBuffer() const { return chunk; }
    int32_t getChunkBaseSize() const { return chunkBaseSize; }
    int32_t getNameOffset() const { return nameOffset; }

private:
    int32_t registrySize() const;

    QueuedMidiEvent queue[kMidiQueueSize];
    int32_t queueCount = 0;
    SynthEngine* engine = nullptr;
    uint8_t* chunk = nullptr;
    int32_t chunkBaseSize = 0;
    int32_t nameOffset = 0;
};

// Builds one plug-in instance for the entry glue; null when it cannot be built.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
