/*
 * Implements the plug-in side of VST 2 around the AEffect descriptor. The constructor fills that
 * descriptor with static trampolines, which find the object through cEffect.object and forward
 * each host call to a virtual method. AudioEffect::dispatcher maps the 1.x opcodes, and
 * AudioEffectX::dispatcher takes the 2.x opcodes before falling back to it. A module-wide counter
 * tracks instances the host has not yet closed. On close, the per-object calls_ counter and
 * closing_ flag delay deletion until the last dispatcher call still running returns, and they
 * silence callHost from that point on.
 */
#include "vst2/audio_effect.h"

#include <cstring>

#include "os/numeric.h"

// ---------------------------------------------------------------------------------------------
// AEffEditor

bool AEffEditor::getRect(ERect** rect) {
    // Nulls the host's pointer so it never reads a stale rectangle; false tells the host there is
    // no size.
    if (rect) *rect = nullptr;
    return false;
}

bool AEffEditor::open(void* parent) {
    // The base only records the parent, which makes isOpen true, and reports that it created no
    // window; derived editors build the real one.
    systemWindow = parent;
    return false;
}

void AEffEditor::close() {
    // Clearing the parent makes isOpen false again.
    systemWindow = nullptr;
}

// ---------------------------------------------------------------------------------------------
// AudioEffect

namespace {
// Instances built and not yet closed by the host, in the whole module.
std::atomic<int> openInstances{0};
} // namespace

// Example: three instances built and two closed through effClose leaves the counter at 1, so this
// answers true.
bool AudioEffect::anyInstanceOpen() {
    return openInstances.load(std::memory_order_acquire) > 0;
}

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
    // Zeroing first gives every field not set below, such as initialDelay, a defined value of 0.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processClass;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // The default layout is one input and two outputs; setNumInputs and setNumOutputs change it
    // from the plug-in's constructor.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // This link is the only way the static trampolines get back to the C++ object.
    cEffect.object = this;
    // A default ID packed from four characters; a plug-in gives its own through setUniqueID.
    cEffect.uniqueID = vstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processClassReplacing;
    cEffect.processDoubleReplacing = processClassDoubleReplacing;
    // Version 2.4 hosts require replacing processing.
    cEffect.flags = effFlagsCanReplacing;
    // Each instance is counted once here and uncounted once, either by hostClose or by the
    // destructor.
    openInstances.fetch_add(1, std::memory_order_acq_rel);
}

AudioEffect::~AudioEffect() {
    // When closing_ is set, hostClose has already uncounted this instance. Only an object deleted
    // without a host close is uncounted here, which keeps the counter exact.
    if (!closing_.load(std::memory_order_acquire)) openInstances.fetch_sub(1, std::memory_order_acq_rel);
    // The editor is owned, so it goes with the effect.
    delete editor;
    editor = nullptr;
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // A host that has closed the plug-in no longer knows the descriptor.
    if (!audioMaster || closing_.load(std::memory_order_acquire)) return 0;
    // The descriptor is passed so the host can tell which instance is calling.
    return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

intptr_t AudioEffect::hostClose() {
    // The exchange makes a second close a no-op that still answers 1. Setting closing_ also makes
    // the trampoline refuse later dispatcher calls and callHost answer 0.
    if (closing_.exchange(true, std::memory_order_acq_rel)) return 1;
    openInstances.fetch_sub(1, std::memory_order_acq_rel);
    // Deletion is left to dispatchEffectClass, which runs effClose when the last call under way
    // returns.
    if (calls_.load(std::memory_order_acquire) > 0) return 1; // the last call to return ends the object
    // No call is running, so effClose runs close() and deletes the object at once.
    return dispatcher(effClose, 0, 0, nullptr, 0.0f);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen: open(); return 0;
    case effClose:
        // close() runs while the object is still whole, so an override can release what it holds.
        close();
        // The host lets go of the descriptor with this call: the object ends here.
        delete this;
        // Nothing after the delete touches a member.
        return 1;
    case effSetProgram:
        // Example: with numPrograms 4, a value of 4 or -1 is ignored and the current program
        // stays.
        if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName:
        if (ptr) setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        if (ptr) getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        if (ptr) getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(static_cast<int32_t>(value)); return 0;
    case effMainsChanged:
        // A nonzero value switches the plug-in on, and zero switches it off.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        // Here ptr is the address where the editor stores its rectangle pointer.
        if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        return 0;
    case effEditOpen:
        // Here ptr is the host's parent window.
        if (editor) return editor->open(ptr) ? 1 : 0;
        return 0;
    case effEditClose:
        if (editor) editor->close();
        return 0;
    case effEditIdle:
        if (editor) editor->idle();
        return 0;
    case effIdentify: return vstFourCC('N', 'v', 'E', 'f');
    case effGetChunk:
        if (!ptr) return 0;
        // A nonzero index asks for a single preset rather than the whole bank.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        // The size travels in value; an impossible size or missing data is refused rather than
        // handed on.
        if (value < 0 || value > INT32_MAX || (!ptr && value != 0)) return 0;
        // Example: value 0 with a null ptr passes the check and reaches setChunk as an empty
        // chunk.
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default: return 0;
    }
}

void AudioEffect::setParameterAutomated(int32_t index, float value) {
    // The value is set before the host is told, so a host that reads getParameter during the
    // notice sees the new one; the value travels in opt.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::canProcessReplacing(bool state) {
    if (state)
        cEffect.flags |= effFlagsCanReplacing;
    else
        cEffect.flags &= ~effFlagsCanReplacing;
}

void AudioEffect::canDoubleReplacing(bool state) {
    if (state)
        cEffect.flags |= effFlagsCanDoubleReplacing;
    else
        cEffect.flags &= ~effFlagsCanDoubleReplacing;
}

void AudioEffect::programsAreChunks(bool state) {
    if (state)
        cEffect.flags |= effFlagsProgramChunks;
    else
        cEffect.flags &= ~effFlagsProgramChunks;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    // The has-editor flag follows whether the pointer is null, so hosts only offer an editor
    // window when one is installed.
    editor = newEditor;
    if (editor)
        cEffect.flags |= effFlagsHasEditor;
    else
        cEffect.flags &= ~effFlagsHasEditor;
}

int32_t AudioEffect::getMasterVersion() {
    // Without a callback, or after close, callHost answers 0, and this answers 0 too.
    return static_cast<int32_t>(callHost(audioMasterVersion));
}

int32_t AudioEffect::getCurrentUniqueId() {
    return static_cast<int32_t>(callHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle() {
    callHost(audioMasterIdle);
}

// The trampolines. A descriptor whose object is gone (or was never set) is ignored.

intptr_t BRUME_VSTCALL AudioEffect::dispatchEffectClass(AEffect* e, int32_t opcode, int32_t index,
                                                        intptr_t value, void* ptr, float opt) {
    // A missing descriptor or an object link that was never set is ignored.
    if (!e || !e->object) return 0;
    auto* self = static_cast<AudioEffect*>(e->object);
    // Once the host has closed the plug-in, every later dispatcher call answers 0.
    if (self->closing_.load(std::memory_order_acquire)) return 0;
    // The close is not counted as a call under way, so it can see whether other calls are still
    // running.
    if (opcode == effClose) return self->hostClose();
    self->calls_.fetch_add(1, std::memory_order_acq_rel);
    // Example: the editor's idle call (calls_ 1) runs a dialog loop in which the host sends
    // effClose. hostClose sees 1 and defers. When idle returns, fetch_sub answers 1 with closing_
    // set, so effClose deletes the object.
    const intptr_t answer = self->dispatcher(opcode, index, value, ptr, opt);
    // The host closed the plug-in from inside this call: the object ends as the call returns.
    if (self->calls_.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
        self->closing_.load(std::memory_order_acquire))
        self->dispatcher(effClose, 0, 0, nullptr, 0.0f);
    // The answer was saved before any deletion, so returning it reads no member.
    return answer;
}

void BRUME_VSTCALL AudioEffect::processClass(AEffect*, float**, float**, int32_t) {
    // The accumulating process of version 1 hosts is not supported: adding nothing leaves the
    // host's buffers as they are.
}

void BRUME_VSTCALL AudioEffect::processClassReplacing(AEffect* e, float** inputs, float** outputs,
                                                      int32_t frames) {
    // The host's buffers and frame count are passed on as given.
    if (!e || !e->object) return;
    static_cast<AudioEffect*>(e->object)->processReplacing(inputs, outputs, frames);
}

void BRUME_VSTCALL AudioEffect::processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                                            int32_t frames) {
    if (!e || !e->object) return;
    static_cast<AudioEffect*>(e->object)->processDoubleReplacing(inputs, outputs, frames);
}

void BRUME_VSTCALL AudioEffect::setParameterClass(AEffect* e, int32_t index, float value) {
    if (!e || !e->object) return;
    static_cast<AudioEffect*>(e->object)->setParameter(index, value);
}

float BRUME_VSTCALL AudioEffect::getParameterClass(AEffect* e, int32_t index) {
    // A descriptor without an object answers 0.0f.
    if (!e || !e->object) return 0.0f;
    return static_cast<AudioEffect*>(e->object)->getParameter(index);
}

// ---------------------------------------------------------------------------------------------
// AudioEffectX

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Opcodes whose answer goes to (or whose question comes from) the host's buffer answer 0 when the
    // host passes none, so no override has to test for it.
    switch (opcode) {
    case effString2Parameter:
    case effGetProgramNameIndexed:
    case effGetInputProperties:
    case effGetOutputProperties:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    case effCanDo:
    case effGetParameterProperties:
        if (!ptr) return 0;
        break;
    default: break;
    }
    // From here on, every opcode whose buffer pointer was checked above has a non-null ptr.
    switch (opcode) {
    case effProcessEvents: return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter: return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The category travels in value, the program index in index.
        return getProgramNameIndexed(static_cast<int32_t>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetInputProperties: return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory: return getPlugCategory();
    case effSetBypass: return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName: return getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString: return getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString: return getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    case effCanDo: return canDo(static_cast<char*>(ptr));
    case effGetTailSize: return getGetTailSize();
    case effGetParameterProperties:
        return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetVstVersion: return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
        if (editor) {
            // The key arrives split over index (character), value (virtual key) and opt (modifiers).
            VstKeyCode key{};
            key.character = index;
            // Only the low byte of value is kept as the virtual key.
            key.virt = static_cast<unsigned char>(value & 0xFF);
            // A host's float may be NaN or far out of range: the conversion saturates.
            key.modifier = static_cast<unsigned char>(saturateToInt(opt) & 0xFF);
            // The opcode picks the down or the up handler.
            const bool handled = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
            return handled ? 1 : 0;
        }
        return 0;
    case effSetEditKnobMode:
        if (editor) return editor->setKnobMode(static_cast<int32_t>(value)) ? 1 : 0;
        return 0;
    case effBeginSetProgram: return beginSetProgram() ? 1 : 0;
    case effEndSetProgram: return endSetProgram() ? 1 : 0;
    case effStartProcess: return startProcess();
    case effStopProcess: return stopProcess();
    // The host's count is narrowed to 32 bits.
    case effSetTotalSampleToProcess: return setTotalSampleToProcess(static_cast<int32_t>(value));
    case effSetProcessPrecision: return setProcessPrecision(static_cast<int32_t>(value)) ? 1 : 0;
    case effGetNumMidiInputChannels: return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
    // The 1.x opcodes and unknown ones, including effClose, are handled by the base.
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume() {
    // Non-synths never ask for events here; wantEvents uses its default filter of 1.
    if (cEffect.flags & effFlagsIsSynth) wantEvents();
}

int32_t AudioEffectX::getPlugCategory() {
    // The flag set by isSynth decides the category reported for effGetPlugCategory.
    return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

void AudioEffectX::isSynth(bool state) {
    if (state)
        cEffect.flags |= effFlagsIsSynth;
    else
        cEffect.flags &= ~effFlagsIsSynth;
}

void AudioEffectX::noTail(bool state) {
    if (state)
        cEffect.flags |= effFlagsNoSoundInStop;
    else
        cEffect.flags &= ~effFlagsNoSoundInStop;
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
    // The host answers a pointer packed in intptr_t, with filter sent in value; an answer of 0
    // becomes null.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

void AudioEffectX::wantEvents(int32_t filter) {
    callHost(audioMasterWantMidi, 0, filter);
}

bool AudioEffectX::updateDisplay() {
    return callHost(audioMasterUpdateDisplay) != 0;
}

bool AudioEffectX::ioChanged() {
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::beginEdit(int32_t index) {
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(int32_t index) {
    return callHost(audioMasterEndEdit, index) != 0;
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
    if (!events) return false;
    // Only an answer of exactly 1 counts as accepted by the host.
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

double AudioEffectX::updateSampleRate() {
    const intptr_t rate = callHost(audioMasterGetSampleRate);
    // Example: a host answer of 48000 calls setSampleRate(48000.0f); an answer of 0 keeps the old
    // rate. The result is whatever sampleRate holds afterwards.
    if (rate > 0) setSampleRate(static_cast<float>(rate));
    return sampleRate;
}

int32_t AudioEffectX::updateBlockSize() {
    const intptr_t size = callHost(audioMasterGetBlockSize);
    // A size of 0, a negative size, or one too large for int32_t leaves blockSize as it was.
    if (size > 0 && size <= INT32_MAX) setBlockSize(static_cast<int32_t>(size));
    return blockSize;
}

int32_t AudioEffectX::canHostDo(char* text) {
    if (!text) return 0;
    const intptr_t answer = callHost(audioMasterCanDo, 0, 0, text);
    // Example: a host answer of 2 becomes 1, and -5 becomes -1.
    return answer > 0 ? 1 : answer < 0 ? -1 : 0;
}

bool AudioEffectX::getHostVendorString(char* text) {
    if (!text) return false;
    *text = 0;
    // The buffer was emptied first, so a host that writes nothing leaves an empty string.
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text) {
    if (!text) return false;
    *text = 0;
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

int32_t AudioEffectX::getHostVendorVersion() {
    return static_cast<int32_t>(callHost(audioMasterGetVendorVersion));
}
