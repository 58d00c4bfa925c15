/*
 * Hosts one VST 2 effect per PluginHost: load opens a module and calls its entry, or attach adopts
 * an existing descriptor, and either one records the effect and host pair in a process-wide
 * registry so the single static hostCallback can route each plug-in request to the right instance.
 * The wrappers expect the usual order: load or attach, open, setSampleRate and setBlockSize,
 * resume, startProcess, then blocks; close undoes it with stopProcess, suspend and effClose.
 * processBlock runs the plug-in on buffers that ensureBuffers owns and then advances the sample
 * and quarter-note clock that fillTimeInfo reports. The callback answers host queries and counts
 * automation, edits and other notices in atomics that callers can read afterwards.
 */
#include "plugin_host.h"

#include "core/numeric.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include "os/wide_win32.h"
#else
#include <dlfcn.h>
#endif

namespace brume_host {

namespace {

// The module's VSTPluginMain or main: it takes the host callback and returns the effect
// descriptor, or null.
typedef AEffect*(BRUME_VSTCALL* EntryProc)(audioMasterCallback);

// Which host owns which effect, so the shared callback finds its host. The lock is only contended
// when several hosts run at once.
std::mutex registryMutex;
// Each host has at most one entry: load and attach both call unload, which unregisters, before
// they append. Lookup is a linear scan.
std::vector<std::pair<AEffect*, PluginHost*>> registry;

// The host whose module entry runs on this thread: the plug-in calls back before it has handed
// out its descriptor, so the effect pointer cannot identify the host yet.
thread_local PluginHost* loadingHost = nullptr;

// A null effect returns at once, so hostCallback falls back to loadingHost. The lock is held only
// for the scan, not while the host answers, so a plug-in that calls back again from inside an
// answer does not block on the registry.
PluginHost* findHost(AEffect* effect) {
    if (!effect) return nullptr;
    std::lock_guard<std::mutex> lock(registryMutex);
    for (const auto& entry : registry)
        if (entry.first == effect) return entry.second;
    return nullptr;
}

// snprintf writes at most capacity - 1 characters and always ends them with a NUL, so a long text
// is cut rather than overrun; a null ptr writes nothing.
void copyText(void* ptr, const char* text, size_t capacity) {
    if (!ptr) return;
    std::snprintf(static_cast<char*>(ptr), capacity, "%s", text);
}

// What this host can do, as plug-ins ask through audioMasterCanDo.
int32_t hostCanDo(const char* text) {
    // A null text answers 0. Matching is exact and case-sensitive; 1 means the host can do it, and
    // 0 means it cannot.
    if (!text) return 0;
    static const char* const supported[] = {"sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
                                            "receiveVstEvents", "receiveVstMidiEvent", "startStopProcess"};
    for (const char* s : supported)
        if (std::strcmp(text, s) == 0) return 1;
    return 0;
}

// Returns an opaque handle (an HMODULE or a dlopen handle), or null with a message in *error.
// RTLD_NOW resolves every symbol during the load, so a missing symbol fails here rather than
// partway through processing; RTLD_LOCAL keeps the plug-in's symbols out of other modules'
// lookups.
void* openModule(const std::string& path, std::string* error) {
#if defined(_WIN32)
    // The path is UTF-8, as everywhere in the program: a module in a folder of any name loads.
    HMODULE module = LoadLibraryW(os::toWide(path).c_str());
    if (!module && error)
        *error = "cannot load module '" + path + "' (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
#else
    // The module stays mapped after unload: code of a plug-in may still run from threads or exit
    // handlers it left behind, and leak reports can still name its functions.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module && error) {
        // dlerror answers the last error and clears it; it may be null, which the message covers.
        const char* why = dlerror();
        *error = "cannot load module '" + path + "': " + (why ? why : "unknown error");
    }
    return module;
#endif
}

// Null when the module does not export the symbol. On Windows the FARPROC is converted through
// void* to the entry type.
EntryProc findEntry(void* module, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<EntryProc>(
        reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name)));
#else
    return reinterpret_cast<EntryProc>(dlsym(module, name));
#endif
}

// A null module is ignored, so unload may call this after attach or when nothing was loaded. On
// other platforms RTLD_NODELETE keeps the code mapped after dlclose.
void closeModule(void* module) {
    if (!module) return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

} // namespace

PluginHost::PluginHost() = default;

// Unloading stops processing, suspends, sends effClose, unregisters and frees the module, in that
// order.
PluginHost::~PluginHost() {
    unload();
}

// unload comes first, so a host never holds two effects. VSTPluginMain is tried before the older
// main export.
bool PluginHost::load(const std::string& path, std::string* error) {
    unload();
    std::string message;
    void* module = openModule(path, &message);
    if (!module) {
        if (error) *error = message;
        return false;
    }
    EntryProc entry = findEntry(module, "VSTPluginMain");
    if (!entry) entry = findEntry(module, "main");
    if (!entry) {
        closeModule(module);
        if (error) *error = "module '" + path + "' exports neither VSTPluginMain nor main";
        return false;
    }
    // Set only for the duration of the entry call: callbacks made during it (such as
    // audioMasterVersion) reach this host even though the effect is not registered yet. Because it
    // is thread_local, loads running on other threads do not see it.
    loadingHost = this;
    AEffect* effect = entry(&PluginHost::hostCallback);
    loadingHost = nullptr;
    if (!effect) {
        closeModule(module);
        if (error) *error = "the entry of module '" + path + "' returned no effect";
        return false;
    }
    if (effect->magic != kEffectMagic) {
        // Not a descriptor we can talk to: nothing of it may be called, not even effClose.
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(effect->magic));
        closeModule(module);
        if (error) *error = "module '" + path + "' returned an effect with the bad magic " + buf;
        return false;
    }
    // The host's state changes only after every check passes; on any failure the module is closed
    // and the host stays unloaded.
    module_ = module;
    effect_ = effect;
    path_ = path;
    opened_ = false;
    resumed_ = false;
    processing_ = false;
    {
        // From here on, findHost identifies this host by its effect pointer, and loadingHost is no
        // longer needed.
        std::lock_guard<std::mutex> lock(registryMutex);
        registry.emplace_back(effect, this);
    }
    return true;
}

// module_ stays null, so unload frees no module here, but close still sends effClose to the
// attached effect.
bool PluginHost::attach(AEffect* effect, std::string* error) {
    unload();
    if (!effect) {
        if (error) *error = "no effect to attach";
        return false;
    }
    if (effect->magic != kEffectMagic) {
        if (error) *error = "the effect has a bad magic";
        return false;
    }
    effect_ = effect;
    path_.clear();
    opened_ = false;
    resumed_ = false;
    processing_ = false;
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.emplace_back(effect, this);
    return true;
}

// Removes every entry of this host and does nothing when none remains, so close and unload may
// both call it.
void PluginHost::unregister() {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [this](const auto& entry) { return entry.second == this; }),
                   registry.end());
}

// Processing is stopped before the plug-in is suspended, and suspended before effClose.
// Unregistering afterwards means later callbacks for this effect go to answerWithoutHost.
void PluginHost::close() {
    if (!effect_) return;
    if (processing_) stopProcess();
    if (resumed_) suspend();
    effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
    unregister();
    effect_ = nullptr;
    opened_ = false;
}

// The module is freed only after effClose, so the plug-in's code is not unmapped while it is still
// being closed.
void PluginHost::unload() {
    close();
    unregister();
    closeModule(module_);
    module_ = nullptr;
    path_.clear();
}

// With no effect, every dispatcher call answers 0.
intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (!effect_) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// The counts are read from the descriptor on each call, because a plug-in may change them
// (audioMasterIOChanged).
int32_t PluginHost::numInputs() const {
    return effect_ ? effect_->numInputs : 0;
}
int32_t PluginHost::numOutputs() const {
    return effect_ ? effect_->numOutputs : 0;
}
int32_t PluginHost::numParams() const {
    return effect_ ? effect_->numParams : 0;
}
int32_t PluginHost::numPrograms() const {
    return effect_ ? effect_->numPrograms : 0;
}
int32_t PluginHost::flags() const {
    return effect_ ? effect_->flags : 0;
}
int32_t PluginHost::uniqueID() const {
    return effect_ ? effect_->uniqueID : 0;
}
int32_t PluginHost::version() const {
    return effect_ ? effect_->version : 0;
}
int32_t PluginHost::initialDelay() const {
    return effect_ ? effect_->initialDelay : 0;
}

// opened_ records only that effOpen was sent; the plug-in's answer is not checked.
void PluginHost::open() {
    if (!effect_) return;
    dispatch(effOpen);
    opened_ = true;
}

// sampleRate_ is stored even when there is no effect, because the clock, time info and
// audioMasterGetSampleRate all read it.
void PluginHost::setSampleRate(float rate) {
    sampleRate_ = rate;
    // As hosts do: the rate changes only while the plug-in is suspended.
    const bool wasResumed = resumed_;
    if (wasResumed) suspend();
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    if (wasResumed) resume();
}

// Buffers only grow, since ensureBuffers keeps the larger of frames and their current size. A
// frames value of 0 or less allocates nothing.
void PluginHost::setBlockSize(int32_t frames) {
    blockSize_ = frames;
    const bool wasResumed = resumed_;
    if (wasResumed) suspend();
    dispatch(effSetBlockSize, 0, frames);
    if (frames > 0) ensureBuffers(frames);
    if (wasResumed) resume();
}

void PluginHost::resume() {
    if (!effect_) return;
    dispatch(effMainsChanged, 0, 1);
    resumed_ = true;
}

void PluginHost::suspend() {
    if (!effect_) return;
    dispatch(effMainsChanged, 0, 0);
    resumed_ = false;
}

// processing_ becomes true only when an effect exists; close checks it to decide whether to send
// effStopProcess.
intptr_t PluginHost::startProcess() {
    processing_ = effect_ != nullptr;
    return dispatch(effStartProcess);
}

intptr_t PluginHost::stopProcess() {
    processing_ = false;
    return dispatch(effStopProcess);
}

// With a capacity of 256, the buffer has 257 zeroed bytes. The result is the text up to the first
// NUL.
std::string PluginHost::text(int32_t opcode, int32_t index, size_t capacity) {
    // Plug-ins overrun the documented lengths now and then: the buffer is generous, and its last
    // byte stays NUL whatever they write below it.
    std::vector<char> buf(capacity + 1, 0);
    dispatch(opcode, index, 0, buf.data());
    buf[capacity] = 0;
    return std::string(buf.data());
}

std::string PluginHost::effectName() {
    return text(effGetEffectName, 0, 256);
}
std::string PluginHost::vendorString() {
    return text(effGetVendorString, 0, 256);
}
std::string PluginHost::productString() {
    return text(effGetProductString, 0, 256);
}
std::string PluginHost::programName() {
    return text(effGetProgramName, 0, 256);
}
std::string PluginHost::parameterName(int32_t index) {
    return text(effGetParamName, index, 256);
}
std::string PluginHost::parameterDisplay(int32_t index) {
    return text(effGetParamDisplay, index, 256);
}
std::string PluginHost::parameterLabel(int32_t index) {
    return text(effGetParamLabel, index, 256);
}

// The program index goes in the index argument and the category in value. *answered reports a
// nonzero result, because otherwise an empty name and an unsupported opcode would look alike.
std::string PluginHost::programNameIndexed(int32_t category, int32_t index, bool* answered) {
    std::vector<char> buf(257, 0);
    const intptr_t result = dispatch(effGetProgramNameIndexed, index, category, buf.data());
    buf[256] = 0;
    if (answered) *answered = result != 0;
    return std::string(buf.data());
}

int32_t PluginHost::vendorVersion() {
    return static_cast<int32_t>(dispatch(effGetVendorVersion));
}
int32_t PluginHost::vstVersion() {
    return static_cast<int32_t>(dispatch(effGetVstVersion));
}
int32_t PluginHost::plugCategory() {
    return static_cast<int32_t>(dispatch(effGetPlugCategory));
}

int32_t PluginHost::canDo(const char* text) {
    return static_cast<int32_t>(dispatch(effCanDo, 0, 0, const_cast<char*>(text)));
}

bool PluginHost::getOutputProperties(int32_t index, VstPinProperties* properties) {
    return dispatch(effGetOutputProperties, index, 0, properties) != 0;
}

bool PluginHost::getInputProperties(int32_t index, VstPinProperties* properties) {
    return dispatch(effGetInputProperties, index, 0, properties) != 0;
}

int32_t PluginHost::getProgram() {
    return static_cast<int32_t>(dispatch(effGetProgram));
}
void PluginHost::setProgram(int32_t program) {
    dispatch(effSetProgram, 0, program);
}

// These two call the descriptor's function pointers directly, not the dispatcher; a missing
// pointer makes setParameter do nothing and getParameter answer 0.
void PluginHost::setParameter(int32_t index, float value) {
    if (effect_ && effect_->setParameter) effect_->setParameter(effect_, index, value);
}

float PluginHost::getParameter(int32_t index) {
    if (effect_ && effect_->getParameter) return effect_->getParameter(effect_, index);
    return 0.0f;
}

// isPreset 1 asks for the current program and 0 for the whole bank. A size of 0 or less, or a null
// pointer, gives an empty vector; otherwise the bytes are copied out of the plug-in's buffer.
std::vector<uint8_t> PluginHost::getChunk(bool isPreset) {
    void* data = nullptr;
    const intptr_t size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
    if (size <= 0 || !data) return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t PluginHost::setChunk(const void* data, size_t size, bool isPreset) {
    // The plug-in may keep or alter what it is given, so it gets a copy of its own. A NUL follows
    // the bytes: some plug-ins read their text chunks as C strings.
    if (!data || size == 0) return dispatch(effSetChunk, isPreset ? 1 : 0, 0, nullptr);
    std::vector<uint8_t> copy(size + 1, 0);
    std::memcpy(copy.data(), data, size);
    return dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<intptr_t>(size), copy.data());
}

// The events and the list live in members, so they stay valid after the call until the next
// sendMidi reassigns them. Value-initialisation zeroes the unused fields, including midiData[3].
intptr_t PluginHost::sendMidi(const std::vector<MidiMessage>& messages) {
    if (!effect_ || messages.empty()) return 0;
    const size_t n = messages.size();
    midiEvents_.assign(n, VstMidiEvent{});
    for (size_t i = 0; i < n; ++i) {
        VstMidiEvent& e = midiEvents_[i];
        e.type = kVstMidiType;
        e.byteSize = static_cast<int32_t>(sizeof(VstMidiEvent));
        e.deltaFrames = messages[i].deltaFrames;
        e.midiData[0] = static_cast<char>(messages[i].status);
        e.midiData[1] = static_cast<char>(messages[i].data1);
        e.midiData[2] = static_cast<char>(messages[i].data2);
    }
    // The list holds as many event pointers as there are events, past the declared two.
    const size_t bytes = offsetof(VstEvents, events) + std::max<size_t>(n, 2) * sizeof(VstEvent*);
    const size_t words = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    if (eventStorage_.size() < words) eventStorage_.resize(words);
    unsigned char* base = reinterpret_cast<unsigned char*>(eventStorage_.data());
    std::memset(base, 0, bytes);
    // The list is constructed in zeroed storage, and the pointers are written with memcpy at byte
    // offsets past the declared array rather than by indexing events[].
    VstEvents* list = new (base) VstEvents{};
    list->numEvents = static_cast<int32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        VstEvent* event = reinterpret_cast<VstEvent*>(&midiEvents_[i]);
        std::memcpy(base + offsetof(VstEvents, events) + i * sizeof(VstEvent*), &event, sizeof event);
    }
    return sendEvents(list);
}

intptr_t PluginHost::sendEvents(VstEvents* events) {
    return dispatch(effProcessEvents, 0, 0, events);
}

void PluginHost::ensureBuffers(int32_t frames) {
    const int32_t ins = std::max(0, numInputs());
    const int32_t outs = std::max(0, numOutputs());
    // For example, with bufferFrames_ at 512 and frames at 256 the size stays 512 and nothing is
    // reallocated. A change in size or channel count reassigns every buffer and discards its
    // contents.
    const int32_t size = std::max(frames, bufferFrames_);
    if (size != bufferFrames_ || static_cast<int32_t>(inputBuffers_.size()) != ins ||
        static_cast<int32_t>(outputBuffers_.size()) != outs) {
        inputBuffers_.assign(static_cast<size_t>(ins), std::vector<float>(static_cast<size_t>(size), 0.0f));
        outputBuffers_.assign(static_cast<size_t>(outs), std::vector<float>(static_cast<size_t>(size), 0.0f));
        bufferFrames_ = size;
    }
    // Each pointer array has one extra entry, which is set to null after the last channel.
    inputPointers_.resize(inputBuffers_.size() + 1);
    outputPointers_.resize(outputBuffers_.size() + 1);
    for (size_t i = 0; i < inputBuffers_.size(); ++i) inputPointers_[i] = inputBuffers_[i].data();
    for (size_t i = 0; i < outputBuffers_.size(); ++i) outputPointers_[i] = outputBuffers_[i].data();
    inputPointers_.back() = nullptr;
    outputPointers_.back() = nullptr;
}

void PluginHost::processReplacing(float** inputs, float** outputs, int32_t frames) {
    // Processes caller-supplied buffers; the clock advances just as it does in processBlock.
    if (!effect_ || !effect_->processReplacing || frames < 0) return;
    effect_->processReplacing(effect_, inputs, outputs, frames);
    advanceClock(frames);
}

bool PluginHost::processBlock(int32_t frames) {
    if (!effect_ || !effect_->processReplacing || frames < 0) return false;
    // Channel counts may change after audioMasterIOChanged, so the buffers are checked every time.
    ensureBuffers(frames);
    // Only the first frames samples are touched. Outputs are prefilled with outputFill_, so any
    // sample the plug-in does not write keeps that value.
    for (auto& buffer : inputBuffers_) std::fill(buffer.begin(), buffer.begin() + frames, 0.0f);
    for (auto& buffer : outputBuffers_) std::fill(buffer.begin(), buffer.begin() + frames, outputFill_);
    effect_->processReplacing(effect_, inputPointers_.data(), outputPointers_.data(), frames);
    advanceClock(frames);
    return true;
}

const float* PluginHost::output(int32_t channel) const {
    // Returns null for a channel out of range. The pointer is valid until ensureBuffers
    // reallocates the buffers.
    if (channel < 0 || static_cast<size_t>(channel) >= outputBuffers_.size()) return nullptr;
    return outputBuffers_[static_cast<size_t>(channel)].data();
}

// A mono output goes to both sides, and no outputs at all give silence. left and right must each
// hold frames samples.
bool PluginHost::processStereo(float* left, float* right, int32_t frames) {
    if (!processBlock(frames)) return false;
    const float* l = output(0);
    const float* r = output(1);
    if (!r) r = l;
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = l ? l[i] : 0.0f;
        right[i] = r ? r[i] : 0.0f;
    }
    return true;
}

void PluginHost::setTempo(double bpm) {
    // Non-positive, NaN and infinite tempos are ignored.
    if (bpm > 0.0 && std::isfinite(bpm)) tempo_ = bpm;
}

void PluginHost::setPlaying(bool playing) {
    if (playing != playing_) transportChanged_ = true;
    playing_ = playing;
}

// The position in quarter notes is seconds times beats per second: 96000 samples at 48000 Hz and
// 120 bpm give 2 s × 2 = 4 quarters. The change flag stays raised until the next block.
void PluginHost::setPosition(double samplePosition) {
    samplePos_ = samplePosition;
    ppqPos_ = sampleRate_ > 0.0f ? samplePosition / sampleRate_ * tempo_ / 60.0 : 0.0;
    transportChanged_ = true;
}

// Clearing transportChanged_ here means only time-info requests made before the next processed
// block see the change flag. A tempo change affects only the clock's later advance.
void PluginHost::advanceClock(int32_t frames) {
    samplePos_ += frames;
    if (sampleRate_ > 0.0f) ppqPos_ += frames / static_cast<double>(sampleRate_) * tempo_ / 60.0;
    transportChanged_ = false;
}

// Rebuilt on every request, always in 4/4. barStartPos is the last multiple of four quarters:
// ppqPos 9.5 gives 8. nanoSeconds comes from the steady clock, not from wall time.
void PluginHost::fillTimeInfo() {
    timeInfo_ = VstTimeInfo{};
    timeInfo_.samplePos = samplePos_;
    timeInfo_.sampleRate = sampleRate_;
    timeInfo_.nanoSeconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::steady_clock::now().time_since_epoch())
                                                    .count());
    timeInfo_.ppqPos = ppqPos_;
    timeInfo_.tempo = tempo_;
    timeInfo_.barStartPos = std::floor(ppqPos_ / 4.0) * 4.0;
    timeInfo_.timeSigNumerator = 4;
    timeInfo_.timeSigDenominator = 4;
    timeInfo_.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    if (playing_) timeInfo_.flags |= kVstTransportPlaying;
    if (transportChanged_) timeInfo_.flags |= kVstTransportChanged;
}

// The host is found first through the registry, then through the host loading on this thread, and
// otherwise the plug-in gets only the generic answers.
intptr_t BRUME_VSTCALL PluginHost::hostCallback(AEffect* effect, int32_t opcode, int32_t index,
                                                intptr_t value, void* ptr, float opt) {
    PluginHost* host = findHost(effect);
    if (!host) host = loadingHost;
    if (host) return host->answer(opcode, index, value, ptr, opt);
    return answerWithoutHost(opcode, index, value, ptr, opt);
}

// Answers that need no host state; answer also falls back to it for every opcode it does not
// handle itself.
intptr_t PluginHost::answerWithoutHost(int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    switch (opcode) {
    case audioMasterVersion: return kHostVersion;
    case audioMasterGetVendorString: copyText(ptr, kVendor, kVstMaxVendorStrLen); return 1;
    case audioMasterGetProductString: copyText(ptr, kProduct, kVstMaxProductStrLen); return 1;
    case audioMasterGetVendorVersion: return kVendorVersion;
    case audioMasterCanDo: return hostCanDo(static_cast<const char*>(ptr));
    case audioMasterGetLanguage: return 1; // English
    default: return 0;
    }
}

// The counters are atomics, so callbacks made from any thread increment them without a data race.
intptr_t PluginHost::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case audioMasterAutomate:
        lastAutomatedIndex_.store(index);
        lastAutomatedValue_.store(opt);
        automateCount_.fetch_add(1);
        return 1;
    case audioMasterGetTime:
        timeInfoRequests_.fetch_add(1);
        lastTimeInfoFilter_.store(static_cast<int32_t>(value));
        fillTimeInfo();
        // Returns a pointer to the member timeInfo_, which stays valid until the next request
        // overwrites it.
        return reinterpret_cast<intptr_t>(&timeInfo_);
    case audioMasterWantMidi: wantEventsCount_.fetch_add(1); return 1;
    case audioMasterProcessEvents: {
        const VstEvents* events = static_cast<const VstEvents*>(ptr);
        if (events && events->numEvents > 0) outputEventCount_.fetch_add(events->numEvents);
        return 1;
    }
    case audioMasterIOChanged: ioChangedCount_.fetch_add(1); return 1;
    case audioMasterGetSampleRate: return saturateToInt(sampleRate_);
    case audioMasterGetBlockSize: return blockSize_;
    case audioMasterGetCurrentProcessLevel: return processLevel_.load();
    case audioMasterWillReplaceOrAccumulate: return 1; // replace
    case audioMasterGetAutomationState: return 1;      // off
    case audioMasterUpdateDisplay: updateDisplayCount_.fetch_add(1); return 1;
    case audioMasterBeginEdit: beginEditCount_.fetch_add(1); return 1;
    case audioMasterEndEdit: endEditCount_.fetch_add(1); return 1;
    default: return answerWithoutHost(opcode, index, value, ptr, opt);
    }
}

} // namespace brume_host

// Leak checking in sanitizer builds of the programs that link this host: the third-party
// instruments the tests load as peers keep allocations of their own until the process ends. Those
// are not this program's leaks, so stacks through the peer modules are left out of the report. The
// leak checker asks for this function by name; other builds never call it. It lives in this file
// because every program with the host links it.
extern "C" const char* __lsan_default_suppressions();

// One pattern per line: a leak whose stack passes through a shared object with that name is left
// out of the report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:amsynth_vst.so\n"
           "leak:Kars-vst.so\n"
           "leak:Nekobi-vst.so\n";
}
