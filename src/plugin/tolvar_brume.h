// The plug-in class: the synthesizer's face towards the VST 2 host.
//
// Every host call ends here first. Parameter access goes to the engine's parameter registry; audio
// blocks are cut at the frames of the queued MIDI events and rendered piecewise by the engine;
// program change and bank select go to the editor's preset browser, every other message to the
// engine. The whole program travels as one program chunk (getChunk, setChunk), which is also the
// content of a preset file; the factory start preset is loaded when the object is built.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/program_chunk.h"
#include "editor/editor_host.h"
#include "plugin/midi_queue.h"
#include "vst2/audio_effect.h"

class SynthEngine;
class GuiEditor;

class tolvar_brume : public AudioEffectX, public EditorHost {
public:
    static constexpr int32_t kUniqueId = 0x78212124;
    // The factory start preset, relative to the data folder, and the program name it is given.
    static constexpr char kStartPresetPath[] =
        "patches\\Kelvane - Ambient Voltage\\arps\\ZX beautiful sync-stutter.brz";
    static constexpr char kStartPresetName[] = "ZX beautiful sync-stutter";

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

    // The whole program: answers the byte count and hands the host a pointer to the plug-in's own
    // chunk buffer, valid until the next getChunk or setChunk. Each call raises "GLC" by one first.
    // isPreset is not examined.
    int32_t getChunk(void** data, bool isPreset) override;
    // Loads a program chunk (any accepted version): 1 when loaded, -1 when the chunk is refused, in
    // which case nothing changed. isPreset set means a preset is loaded: global parameters keep
    // their values. Then, on any thread but the audio thread, loads the program's sample maps (the
    // pool's pending work is carried out on the calling thread), so the next render plays them.
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
    // Writes every parameter's stored value into the chunk buffer's value list.
    void storeChunkValues();
    // Gives every parameter the value the chunk buffer's value list holds for it (global ones only
    // when force), refreshes an open editor and reloads the sample maps.
    void applyChunkValues(bool force);

    // Renders one host block, dispatching each queued event at its frame. Inputs are never read.
    virtual void processBlock(float** inputs, float** outputs, int32_t frames, bool accumulate);
    // Copies the whole 64-byte program name into name (65 bytes, always terminated).
    void getProgramNameFull(char name[65]) override;
    // Stores the first 63 characters of name as the program name.
    void setProgramNameFull(const char* name) override;

    // One event to its receiver: the preset browser or the engine.
    void dispatchMidiEvent(const QueuedMidiEvent& event);

    SynthEngine* getEngine() const override { return engine; }
    GuiEditor* getGuiEditor() const;
    int32_t getQueueCount() const { return queueCount; }
    const uint8_t* getChunkBuffer() const { return chunk; }
    int32_t getChunkBaseSize() const { return chunkBaseSize; }
    int32_t getNameOffset() const { return nameOffset; }

private:
    int32_t registrySize() const;
    // setChunk without the wait for the sample maps.
    int32_t applyChunk(void* data, int32_t byteSize, bool isPreset);
    // Loads the factory start preset from the data folder, when it is there.
    void loadStartPreset();

    QueuedMidiEvent queue[kMidiQueueSize];
    int32_t queueCount = 0;
    SynthEngine* engine = nullptr;
    uint8_t* chunk = nullptr;
    int32_t chunkBaseSize = 0;
    int32_t nameOffset = 0;
    size_t chunkCapacity = 0; // bytes allocated for chunk; grows when the sections need more room
    // The chunk reader's working memory, sized once: a program change on the audio thread allocates
    // nothing for it (under chunkMutex).
    chunk::ProgramScratch programScratch;
    // Keeps a getChunk on one thread from reading the buffer while a setChunk on another writes it.
    // Recursive, since the chunk operations call one another. The audio thread never takes it.
    std::recursive_mutex chunkMutex;
};

// Builds one plug-in instance for the entry glue; null when it cannot be built.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
// Sends the text of every message shown to the user to "messages.log" in the user folder (its
// first 64 KB; a box shows it cut shorter). The module's entry calls it; programs built on the
// library directly (tests, fuzzers) keep no log unless they set one.
void useUserMessageLog();
