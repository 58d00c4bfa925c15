// The plug-in side of the VST 2 interface as C++ classes.
//
// AudioEffect owns the AEffect descriptor a host holds and turns the host's dispatcher calls into
// virtual operations; AudioEffectX adds the 2.x operations. A plug-in derives from AudioEffectX and
// overrides what it supports; every slot it leaves alone answers as hosts expect from a plug-in
// that does not implement it. AEffEditor is the base of a plug-in's editor window.
#pragma once

#include "vst2/aeffect.h"

#include <atomic>
#include <cstdint>

class AudioEffect;

// The base of a plug-in editor: the window lives between open and close.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // Writes the editor's size into *rect; false when there is none.
    virtual bool getRect(ERect** rect);
    // Opens the window inside the host's parent window.
    virtual bool open(void* parent);
    virtual void close();
    virtual void idle() {}
    virtual bool isOpen() { return systemWindow != nullptr; }
    // Key events and knob mode; false or 0 when not handled.
    virtual bool onKeyDown(VstKeyCode&) { return false; }
    virtual bool onKeyUp(VstKeyCode&) { return false; }
    virtual bool setKnobMode(int32_t) { return false; }

    AudioEffect* getEffect() { return effect; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr; // the host's parent window while open
};

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    // Deletes the editor.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Executes one host opcode; answers 0 for opcodes it does not know. effClose deletes the object
    // (through the descriptor's dispatcher, once the host's calls still under way have returned).
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual float getSampleRate() { return sampleRate; }
    virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
    virtual void setBlockSize(int32_t newBlockSize) { blockSize = newBlockSize; }

    // Renders sampleFrames frames into outputs, replacing their contents.
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, int32_t /*sampleFrames*/) {
    }

    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    // Sets the parameter, then tells the host so it can record the change.
    virtual void setParameterAutomated(int32_t index, float value);

    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgram(int32_t program) { curProgram = program; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) {
        if (name) *name = 0;
    }
    virtual void getParameterLabel(int32_t /*index*/, char* label) {
        if (label) *label = 0;
    }
    virtual void getParameterDisplay(int32_t /*index*/, char* text) {
        if (text) *text = 0;
    }
    virtual void getParameterName(int32_t /*index*/, char* text) {
        if (text) *text = 0;
    }

    // Hands the host a pointer to the plug-in's state and answers its size in bytes.
    virtual int32_t getChunk(void** /*data*/, bool /*isPreset*/ = false) { return 0; }
    // Restores state from byteSize bytes.
    virtual int32_t setChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/ = false) { return 0; }

    // Setup helpers, called by the plug-in's constructor.
    virtual void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    virtual void canProcessReplacing(bool state = true);
    virtual void canDoubleReplacing(bool state = true);
    virtual void programsAreChunks(bool state = true);
    virtual void setInitialDelay(int32_t delay) { cEffect.initialDelay = delay; }
    // Installs the editor (owned from now on) and sets or clears the has-editor flag.
    virtual void setEditor(AEffEditor* newEditor);

    virtual AEffect* getAeffect() { return &cEffect; }
    virtual AEffEditor* getEditor() { return editor; }
    virtual int32_t getBlockSize() { return blockSize; }

    // Host calls; each is a harmless no-op when there is no host callback.
    // The host's VST version (audioMasterVersion); 0 without a callback.
    virtual int32_t getMasterVersion();
    // The unique ID of the plug-in the host is loading (shell plug-ins); 0 without a callback.
    virtual int32_t getCurrentUniqueId();
    virtual void masterIdle();

    // Whether the host still holds an instance of this module: one built and not yet closed
    // (effClose). When none is left, the host may unload the module as soon as it gets control.
    static bool anyInstanceOpen();

protected:
    // Sends one opcode to the host; 0 when there is no callback.
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    audioMasterCallback audioMaster; // the host's callback, may be null
    AEffEditor* editor = nullptr;    // owned; deleted by the destructor
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t numPrograms;
    int32_t numParams;
    int32_t curProgram = 0;
    AEffect cEffect; // the descriptor handed to the host; cEffect.object is this

private:
    // effClose through the descriptor. A host may close the plug-in from inside a call of its own
    // that is still running in the plug-in (a callback the editor makes while it handles a click, a
    // system dialog's message loop inside the editor's idle): the object then ends when the last of
    // those calls returns, and from the close on neither calls the host nor takes its calls.
    intptr_t hostClose();

    std::atomic<int> calls_{0};        // host calls under way through the descriptor's dispatcher
    std::atomic<bool> closing_{false}; // the host has closed the plug-in

    // The descriptor's entry points: each finds the object through cEffect.object.
    static intptr_t BRUME_VSTCALL dispatchEffectClass(AEffect* e, int32_t opcode, int32_t index,
                                                      intptr_t value, void* ptr, float opt);
    static void BRUME_VSTCALL processClass(AEffect* e, float** inputs, float** outputs, int32_t frames);
    static void BRUME_VSTCALL processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                                    int32_t frames);
    static void BRUME_VSTCALL processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                                          int32_t frames);
    static void BRUME_VSTCALL setParameterClass(AEffect* e, int32_t index, float value);
    static float BRUME_VSTCALL getParameterClass(AEffect* e, int32_t index);
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
        : AudioEffect(audioMaster, numPrograms, numParams) {}

    // The 2.x opcodes; everything else goes to AudioEffect::dispatcher.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    // A synth asks the host for MIDI events whenever it is switched on.
    void resume() override;

    // Receives the events of the next block; answers 1 when they were taken.
    virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) {
        return false;
    }
    virtual bool getInputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    // Synth when the is-synth flag is set, unknown otherwise.
    virtual int32_t getPlugCategory();
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    // 1: can do, -1: cannot, 0: does not know.
    virtual int32_t canDo(char* /*text*/) { return 0; }
    virtual int32_t getVstVersion() { return kVstVersion; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }

    // Further 2.x operations hosts call; the defaults say "not supported".
    virtual bool string2parameter(int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool getParameterProperties(int32_t /*index*/, VstParameterProperties* /*p*/) { return false; }
    virtual bool setBypass(bool /*onOff*/) { return false; }
    virtual int32_t getGetTailSize() { return 0; }
    virtual intptr_t vendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/, float /*opt*/) {
        return 0;
    }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual int32_t setTotalSampleToProcess(int32_t value) { return value; }
    virtual bool setProcessPrecision(int32_t /*precision*/) { return false; }
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }

    // Setup helpers.
    virtual void isSynth(bool state = true);
    virtual void noTail(bool state = true);

    // Host calls; each is a harmless no-op (answering 0, false or null) without a host callback.
    // The host's transport; filter holds the kVst*Valid bits wanted. Null when the host has none.
    virtual VstTimeInfo* getTimeInfo(int32_t filter);
    // Asks the host to send MIDI events (the deprecated but still honoured audioMasterWantMidi).
    virtual void wantEvents(int32_t filter = 1);
    // Tells the host to re-read names, programs and parameter displays.
    virtual bool updateDisplay();
    virtual bool ioChanged();
    virtual bool sizeWindow(int32_t width, int32_t height);
    virtual bool beginEdit(int32_t index);
    virtual bool endEdit(int32_t index);
    virtual bool sendVstEventsToHost(VstEvents* events);
    virtual double updateSampleRate();
    virtual int32_t updateBlockSize();
    // 1 when the host says it can do text, -1 when it cannot, 0 when it does not know.
    virtual int32_t canHostDo(char* text);
    virtual bool getHostVendorString(char* text);
    virtual bool getHostProductString(char* text);
    virtual int32_t getHostVendorVersion();
};
