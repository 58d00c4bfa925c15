#include "plugin/tolvar_brume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "core/program_chunk.h"
#include "editor/gui_editor.h"
#include "editor/preset_browser.h"
#include "engine/synth_engine.h"
#include "os/float_mode.h"
#include "os/message.h"
#include "os/path.h"
#include "samplepool/sample_pool.h"

namespace {
// Copies text into a host buffer of its documented size, always terminated.
void copyText(char* out, const char* text, size_t size) {
    std::strncpy(out, text, size - 1);
    out[size - 1] = 0;
}

// Bytes of a name that fit in `limit` bytes without splitting a UTF-8 character: when the byte
// after the cut continues a character begun before it, the cut moves back to that character's
// first byte. Bytes that are not UTF-8 (a Latin-1 name) are cut where the limit falls.
size_t namePrefixLength(const char* name, size_t length, size_t limit) {
    if (length <= limit) return length;
    auto continuation = [&](size_t i) { return (static_cast<uint8_t>(name[i]) & 0xC0) == 0x80; };
    if (!continuation(limit)) return limit;
    size_t start = limit;
    while (start > 0 && limit - start < 3 && continuation(start - 1)) --start;
    if (start == 0) return limit;
    const uint8_t lead = static_cast<uint8_t>(name[start - 1]);
    const size_t sequence = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The lead byte and the continuation bytes up to the cut form less than its character.
    return sequence > limit - start + 1 ? start - 1 : limit;
}
} // namespace

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    // No exception may travel into the host: a failed build answers null.
    try {
        return new tolvar_brume(audioMaster);
    } catch (...) {
        return nullptr;
    }
}

tolvar_brume::tolvar_brume(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, 0) {
    queueCount = 0;
    acquireSamplePool();
    engine = nullptr;
    editor = nullptr;
    if (audioMaster) {
        setNumInputs(0);
        setNumOutputs(2);
        canProcessReplacing(true);
        isSynth(true);
        programsAreChunks(true);
        setUniqueID(kUniqueId);
    }
    try {
        engine = new SynthEngine();
        const int32_t n = registrySize();
        numParams = n - 1; // the last parameter, "GLC", stays hidden from the host
        cEffect.numParams = n - 1;
        chunkBaseSize = chunk::baseSize(n);
        chunkCapacity = static_cast<size_t>(chunkBaseSize) + chunk::kSpareBytes;
        chunk = new uint8_t[chunkCapacity]();
        chunk::writeLayout(chunk, *engine->registry, "init");
        nameOffset = chunk::nameOffset(n);
        programScratch.reserve(n);
        setEditor(new GuiEditor(this));
    } catch (...) {
        delete engine;
        delete[] chunk;
        releaseSamplePool();
        throw;
    }
    moduleFolder();
    loadStartPreset();
}

void useUserMessageLog() {
    const std::string userData = userDataFolder();
    os::setMessageLog(userData.empty() ? std::string()
                                       : userData + "\\" + kUserFolderName + "\\messages.log");
}

void tolvar_brume::loadStartPreset() {
    // Without the file (or without a chunk in it) the plug-in keeps "init" and the declared values.
    try {
        const std::string path = moduleFolder() + "\\" + kDataFolderName + "\\" + kStartPresetPath;
        FILE* file = os::openFile(path, "rb");
        if (!file) return;
        std::vector<uint8_t> bytes;
        long length = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
        if (length > 0 && length < INT32_MAX && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.assign(static_cast<size_t>(length) + 1, 0); // ends in a NUL
            length = static_cast<long>(std::fread(bytes.data(), 1, static_cast<size_t>(length), file));
        }
        std::fclose(file);
        if (length <= 0) return;
        const int32_t size = static_cast<int32_t>(length);
        const uint8_t* found = chunk::findInBuffer(bytes.data(), chunk::kVendor, size);
        if (!found) return;
        setChunk(const_cast<uint8_t*>(found), size - static_cast<int32_t>(found - bytes.data()), true);
        setProgramNameFull(kStartPresetName);
        updateDisplay();
    } catch (...) {
        // Not enough memory for the file: start with the declared values.
    }
}

tolvar_brume::~tolvar_brume() {
    // A window still open (or left by a failed open) refers to the engine: close it before the
    // engine goes.
    if (editor) editor->close();
    delete engine;
    engine = nullptr;
    delete[] chunk;
    chunk = nullptr;
    releaseSamplePool();
}

int32_t tolvar_brume::registrySize() const {
    return engine && engine->registry ? engine->registry->size() : 0;
}

GuiEditor* tolvar_brume::getGuiEditor() const {
    return static_cast<GuiEditor*>(editor);
}

void tolvar_brume::resume() {
    AudioEffectX::resume();
}

void tolvar_brume::setSampleRate(float rate) {
    // NaN and infinity are no usable rate; anything below 1 Hz is raised to 1.
    if (!std::isfinite(rate) || rate < 1.0f) rate = 1.0f;
    AudioEffectX::setSampleRate(rate);
    engine->setSampleRate(rate);
}

void tolvar_brume::processReplacing(float** inputs, float** outputs, int32_t frames) {
    processBlock(inputs, outputs, frames, false);
}

void tolvar_brume::setParameter(int32_t index, float value) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(registrySize())) return;
    engine->registry->parameters[index]->setNormalized(value);
    // Whichever thread this is (hosts automate on their audio threads), nothing is allocated here.
    engine->requestKindStorage();
    if (editor) getGuiEditor()->updateParameter(index);
}

float tolvar_brume::getParameter(int32_t index) {
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(registrySize())) return 0.0f;
    return engine->registry->parameters[index]->getNormalized();
}

int32_t tolvar_brume::getProgram() {
    return curProgram;
}

void tolvar_brume::setProgram(int32_t) {}

void tolvar_brume::setProgramName(char*) {}

void tolvar_brume::getProgramName(char* name) {
    if (!name) return;
    std::lock_guard<std::recursive_mutex> lock(chunkMutex);
    const char* field = reinterpret_cast<const char*>(chunk + nameOffset);
    const void* end = std::memchr(field, 0, chunk::kNameSize);
    const size_t stored = end ? static_cast<const char*>(end) - field : chunk::kNameSize;
    const size_t length = namePrefixLength(field, stored, 23);
    std::memcpy(name, field, length);
    std::memset(name + length, 0, 24 - length);
}

void tolvar_brume::getParameterLabel(int32_t index, char* text) {
    if (!text) return;
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(registrySize()))
        engine->registry->parameters[index]->getUnitText(text);
    else
        *text = 0;
}

void tolvar_brume::getParameterDisplay(int32_t index, char* text) {
    if (!text) return;
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(registrySize()))
        engine->registry->parameters[index]->getShortDisplay(text);
    else
        *text = 0;
}

void tolvar_brume::getParameterName(int32_t index, char* text) {
    if (!text) return;
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(registrySize()))
        engine->registry->parameters[index]->getShortId(text);
    else
        *text = 0;
}

bool tolvar_brume::getProgramNameIndexed(int32_t, int32_t, char* text) {
    if (!text) return false;
    getProgramName(text);
    return true;
}

bool tolvar_brume::getOutputProperties(int32_t index, VstPinProperties* properties) {
    if (static_cast<uint32_t>(index) >= 2u || !properties) return false;
    std::snprintf(properties->label, sizeof(properties->label), "Brume %s", index == 0 ? "L" : "R");
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

int32_t tolvar_brume::processEvents(VstEvents* events) {
    queueCount = appendMidiEvents(queue, queueCount, events);
    return 1;
}

void tolvar_brume::processBlock(float**, float** outputs, int32_t frames, bool accumulate) {
    // An empty (or nonsensical negative) block keeps the queue for the next one.
    if (frames <= 0) return;
    // Decaying effect tails never stall in the denormal range; the host's own mode returns with us.
    const os::ScopedFlushDenormals flushDenormals;

    if (const VstTimeInfo* time = getTimeInfo(kVstPpqPosValid | kVstTempoValid)) {
        // Keep the previous values when the host hands over something unusable.
        if (std::isfinite(time->tempo) && time->tempo > 0.0) engine->tempo = static_cast<float>(time->tempo);
        if (std::isfinite(time->ppqPos))
            engine->songPosition = static_cast<float>(std::fmod(time->ppqPos, 128.0));
    }

    // Offline rendering runs faster than real time: the sample player may then wait for its maps.
    const bool offline = callHost(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline;
    engine->offlineProcessing.store(offline, std::memory_order_relaxed);
    // A real-time render leaves the storage worker's work to it; an offline one does it itself, so that it
    // plays what it asks for.
    engine->workOnRenderThread.store(offline, std::memory_order_relaxed);

    float* left = outputs[0];
    float* right = outputs[1];
    splitBlock(
        queue, queueCount, frames,
        [&](int32_t span) {
            engine->render(left, right, span, accumulate);
            left += span;
            right += span;
        },
        [&](const QueuedMidiEvent& event) { dispatchMidiEvent(event); });
    queueCount = 0;
}

void tolvar_brume::dispatchMidiEvent(const QueuedMidiEvent& event) {
    GuiEditor* gui = getGuiEditor();
    switch (routeMidiEvent(event, gui != nullptr)) {
    // Data bytes are masked to 7 bits before the preset browser counts with them.
    case MidiRoute::SelectProgram: gui->selectProgram(event.data1 & 0x7F); break;
    case MidiRoute::SelectBank: gui->selectBank(event.data2 & 0x7F); break;
    case MidiRoute::SelectCategory: gui->selectCategory(event.data2 & 0x7F); break;
    case MidiRoute::Engine: engine->midiEvent(event.status, event.data1, event.data2); break;
    }
}

void tolvar_brume::getProgramNameFull(char name[65]) {
    if (!name) return;
    std::lock_guard<std::recursive_mutex> lock(chunkMutex);
    std::memset(name, 0, 65);
    std::memcpy(name, chunk + nameOffset, chunk::kNameSize);
}

void tolvar_brume::setProgramNameFull(const char* name) {
    if (!name) return;
    std::lock_guard<std::recursive_mutex> lock(chunkMutex);
    char* field = reinterpret_cast<char*>(chunk + nameOffset);
    std::memset(field, 0, chunk::kNameSize);
    std::memcpy(field, name, namePrefixLength(name, std::strlen(name), chunk::kNameSize - 1));
}

bool tolvar_brume::getEffectName(char* name) {
    if (!name) return false;
    copyText(name, "Brume", kVstMaxEffectNameLen + 1);
    return true;
}

bool tolvar_brume::getVendorString(char* text) {
    if (!text) return false;
    copyText(text, "Tolvar", kVstMaxVendorStrLen + 1);
    return true;
}

bool tolvar_brume::getProductString(char* text) {
    if (!text) return false;
    copyText(text, "Tolvar Brume", kVstMaxProductStrLen + 1);
    return true;
}

int32_t tolvar_brume::getVendorVersion() {
    return 1000;
}

int32_t tolvar_brume::canDo(char* text) {
    if (!text) return 0;
    if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
    return -1;
}

int32_t tolvar_brume::getPlugCategory() {
    return kPlugCategSynth;
}

int32_t tolvar_brume::getChunk(void** data, bool) {
    if (!data) return 0;
    // No exception may travel into the host: without memory for the sections the answer is 0.
    try {
        std::lock_guard<std::recursive_mutex> lock(chunkMutex);
        engine->glc += 1.0f;
        storeChunkValues();
        const std::vector<uint8_t> section = chunk::writeCrcDictionary(*engine->registry);
        const size_t total = static_cast<size_t>(chunkBaseSize) + section.size();
        if (total > static_cast<size_t>(INT32_MAX)) return 0;
        if (total > chunkCapacity) {
            // A dictionary beyond the spare room: a larger buffer takes the base chunk over.
            uint8_t* larger = new uint8_t[total]();
            std::memcpy(larger, chunk, static_cast<size_t>(chunkBaseSize));
            delete[] chunk;
            chunk = larger;
            chunkCapacity = total;
        }
        std::memcpy(chunk + chunkBaseSize, section.data(), section.size());
        *data = chunk;
        return static_cast<int32_t>(total);
    } catch (...) {
        return 0;
    }
}

int32_t tolvar_brume::setChunk(void* data, int32_t byteSize, bool isPreset) {
    const int32_t answer = applyChunk(data, byteSize, isPreset);
    // A host that renders right after loading a program (an export that starts at once) hears its
    // sample maps from the first note, also when it does not report offline rendering: the thread
    // that loaded the program loads them here, after the chunk lock is left, however busy the machine
    // is. On the audio thread (a program change) it answers at once.
    if (answer == 1) engine->waitForSampleMaps();
    return answer;
}

int32_t tolvar_brume::applyChunk(void* data, int32_t byteSize, bool isPreset) {
    try {
        std::lock_guard<std::recursive_mutex> lock(chunkMutex);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // A chunk inside our own buffer (say, what getChunk handed out) would be overwritten while
        // it is read: read a copy.
        std::vector<uint8_t> copy;
        const auto at = reinterpret_cast<uintptr_t>(bytes);
        const auto own = reinterpret_cast<uintptr_t>(chunk);
        if (bytes && byteSize > 0 && at < own + chunkCapacity && own < at + static_cast<uint32_t>(byteSize)) {
            copy.assign(bytes, bytes + byteSize);
            bytes = copy.data();
        }
        const bool force = !isPreset;
        if (chunk::readProgram(*engine->registry, bytes, byteSize, force, chunk + nameOffset,
                               programScratch) < 0)
            return -1;
        // Every parameter is written a second time from its own stored value: the values stay,
        // and every change flag is raised again.
        storeChunkValues();
        applyChunkValues(force);
        return 1;
    } catch (...) {
        return -1;
    }
}

void tolvar_brume::storeChunkValues() {
    std::lock_guard<std::recursive_mutex> lock(chunkMutex);
    chunk::storeValues(chunk, *engine->registry);
}

void tolvar_brume::applyChunkValues(bool force) {
    std::lock_guard<std::recursive_mutex> lock(chunkMutex);
    const ParameterRegistry& registry = *engine->registry;
    const uint8_t* values = chunk + chunk::valuesOffset(registry.size());
    for (int32_t i = 0; i < registry.size(); ++i)
        registry.parameters[static_cast<size_t>(i)]->setStoredValue(chunk::readBigEndian32(values + 4 * i),
                                                                    force);
    GuiEditor* gui = getGuiEditor();
    if (gui && gui->isOpen()) {
        gui->updateParameter(-1);
        char name[65];
        getProgramNameFull(name);
        char text[sizeof name + 2];
        std::snprintf(text, sizeof text, "*%s*", name);
        gui->setProgramText(text);
    }
    engine->reloadSampleMaps();
    engine->ensureKindStorage();
}
