// Our VST 2 layer on its own: a small plug-in derived from AudioEffectX records which virtual each
// dispatcher opcode reaches; a second one overrides nothing and shows the default answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vst2/audio_effect.h"

namespace {

// Everything the plug-in sent to its host.
struct HostLog {
    // One record per host call. Every argument is kept except ptr.
    struct Call {
        AEffect* effect;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
    };
    // Static, so it is shared by all tests. ProbeFixture clears it in SetUp, and count() and
    // back() only see the current test's calls.
    static inline std::vector<Call> calls;
    // Zero-initialised. Its address is the answer to audioMasterGetTime, so a test can compare the
    // pointer it gets back.
    static inline VstTimeInfo time{};

    // The fixed answers are: version 2400, the time block's address, sample rate 48000, and 1 for
    // a display update. canDo answers 1 only for "sendVstTimeInfo" and -1 for any other text.
    // Every other opcode gets 0.
    static intptr_t BRUME_VSTCALL callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                           void* ptr, float opt) {
        calls.push_back({effect, opcode, index, value, opt});
        switch (opcode) {
        case audioMasterVersion: return 2400;
        case audioMasterGetTime: return reinterpret_cast<intptr_t>(&time);
        case audioMasterGetSampleRate: return 48000;
        case audioMasterUpdateDisplay: return 1;
        case audioMasterCanDo:
            return std::strcmp(static_cast<const char*>(ptr), "sendVstTimeInfo") == 0 ? 1 : -1;
        default: return 0;
        }
    }
    // Counts the recorded calls with this opcode. For example, after one resume of a synth,
    // count(audioMasterWantMidi) is 1.
    static int count(int32_t opcode) {
        int n = 0;
        for (const Call& c : calls) n += c.opcode == opcode;
        return n;
    }
};

// A plug-in that overrides nothing but the one pure operation.
class DefaultPlugin : public AudioEffectX {
public:
    // 3 programs and 5 parameters, as DescriptorOfAFreshEffect reads them back from the
    // descriptor.
    explicit DefaultPlugin(audioMasterCallback host) : AudioEffectX(host, 3, 5) {}
    void processReplacing(float**, float**, int32_t) override {}
};

// Shared by a ProbePlugin and its ProbeEditor, so both write into the same `last`. `deleted` is
// optional: ProbePlugin's destructor only writes it when it is set.
struct Probe {
    std::string last; // the virtual reached and its arguments
    bool* deleted = nullptr;
};

class ProbeEditor : public AEffEditor {
public:
    // Unlike Probe::deleted, `deleted` here must point somewhere valid, because the destructor
    // writes it unconditionally.
    ProbeEditor(AudioEffect* effect, Probe* probe, bool* deleted)
        : AEffEditor(effect), probe(probe), deleted(deleted) {}
    ~ProbeEditor() override { *deleted = true; }
    // Hands out the address of the member `size`, which stays valid as long as the editor does.
    // The test reads bottom 715 and right 1021 from it.
    bool getRect(ERect** rect) override {
        *rect = &size;
        probe->last = "getRect";
        return true;
    }
    // Calls the base first, so isOpen() reports true afterwards.
    bool open(void* parent) override {
        AEffEditor::open(parent);
        probe->last = "open";
        return true;
    }
    void close() override {
        AEffEditor::close();
        probe->last = "close";
    }
    void idle() override { probe->last = "idle"; }
    // Records the character, virt and modifier, so the test can see how the dispatcher split
    // index, value and opt.
    bool onKeyDown(VstKeyCode& key) override {
        probe->last = "keyDown " + std::to_string(key.character) + " " + std::to_string(key.virt) + " " +
                      std::to_string(key.modifier);
        return true;
    }
    // Returns false, so the dispatcher must answer 0 for effEditKeyUp. Only the modifier is
    // recorded.
    bool onKeyUp(VstKeyCode& key) override {
        probe->last = "keyUp " + std::to_string(key.modifier);
        return false;
    }
    ERect size{0, 0, 715, 1021};
    Probe* probe;
    bool* deleted;
};

// Records each override's arguments in the probe and answers something recognisable.
class ProbePlugin : public AudioEffectX {
public:
    // 4 programs and 7 parameters. The helper calls set flags, the pin counts and the unique ID,
    // which SetupHelpersWriteTheDescriptor then reads back from the descriptor.
    ProbePlugin(audioMasterCallback host, Probe* probe) : AudioEffectX(host, 4, 7), probe(probe) {
        isSynth();
        setNumInputs(0);
        setNumOutputs(2);
        programsAreChunks();
        setUniqueID(0x12345678);
    }
    ~ProbePlugin() override {
        if (probe->deleted) *probe->deleted = true;
    }
    void set(const std::string& what) { probe->last = what; }

    void open() override { set("open"); }
    void close() override { set("close"); }
    void suspend() override { set("suspend"); }
    // The base resume is what asks the host for MIDI on a synth, so the override still calls it.
    void resume() override {
        set("resume");
        AudioEffectX::resume();
    }
    void setSampleRate(float rate) override {
        // The base runs first, so rate() already shows the new value when the test checks it.
        AudioEffectX::setSampleRate(rate);
        set("setSampleRate " + std::to_string(static_cast<int>(rate)));
    }
    void setBlockSize(int32_t size) override { set("setBlockSize " + std::to_string(size)); }
    void processReplacing(float**, float** outputs, int32_t frames) override {
        for (int32_t i = 0; i < frames; ++i) outputs[0][i] = outputs[1][i] = 0.5f;
        set("processReplacing " + std::to_string(frames));
    }
    void setParameter(int32_t index, float value) override {
        set("setParameter " + std::to_string(index) + " " + std::to_string(value));
        // Masking keeps any index inside params[8]: for example, 13 & 7 is 5.
        params[index & 7] = value;
    }
    float getParameter(int32_t index) override { return params[index & 7]; }
    int32_t getProgram() override { return 3; }
    void setProgram(int32_t program) override { set("setProgram " + std::to_string(program)); }
    void setProgramName(char* name) override { set(std::string("setProgramName ") + name); }
    // The host's buffer is assumed to be large enough. The fixture's text() gives 128 bytes.
    void getProgramName(char* name) override { std::strcpy(name, "prog"); }
    void getParameterLabel(int32_t index, char* text) override {
        std::strcpy(text, ("L" + std::to_string(index)).c_str());
    }
    void getParameterDisplay(int32_t index, char* text) override {
        std::strcpy(text, ("D" + std::to_string(index)).c_str());
    }
    void getParameterName(int32_t index, char* text) override {
        std::strcpy(text, ("N" + std::to_string(index)).c_str());
    }
    // Hands out the address of the member chunk. The size is sizeof chunk, which is 5, because the
    // array has no terminator.
    int32_t getChunk(void** data, bool isPreset) override {
        *data = chunk;
        set(std::string("getChunk ") + (isPreset ? "preset" : "bank"));
        return sizeof chunk;
    }
    // Builds the string from exactly `size` bytes, since the data need not be terminated. For
    // example, size 2 of "abc" gives "ab".
    int32_t setChunk(void* data, int32_t size, bool isPreset) override {
        set("setChunk " + std::to_string(size) + (isPreset ? " preset " : " bank ") +
            std::string(static_cast<char*>(data), static_cast<size_t>(size)));
        return 1;
    }
    int32_t processEvents(VstEvents* events) override {
        set("processEvents " + std::to_string(events->numEvents));
        return 1;
    }
    // Only parameter 2 can be automated, so effCanBeAutomated answers 1 for index 2 and 0 for
    // index 3.
    bool canParameterBeAutomated(int32_t index) override { return index == 2; }
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override {
        std::strcpy(text, ("c" + std::to_string(category) + "i" + std::to_string(index)).c_str());
        return true;
    }
    bool getOutputProperties(int32_t index, VstPinProperties* p) override {
        std::strcpy(p->label, "out");
        p->flags = kVstPinIsActive | kVstPinIsStereo;
        // Fills the pin whatever the index, but reports success only for outputs 0 and 1.
        return index < 2;
    }
    bool getEffectName(char* name) override { return std::strcpy(name, "Probe"), true; }
    bool getVendorString(char* text) override { return std::strcpy(text, "Vendor"), true; }
    bool getProductString(char* text) override { return std::strcpy(text, "Product"), true; }
    int32_t getVendorVersion() override { return 1234; }
    int32_t canDo(char* text) override { return std::strcmp(text, "receiveVstEvents") == 0 ? 1 : -1; }
    int32_t startProcess() override { return set("startProcess"), 1; }
    int32_t stopProcess() override { return set("stopProcess"), 1; }

    // The protected state the plug-in class relies on.
    float rate() const { return sampleRate; }
    // These accessors expose protected base state, so tests can check what the dispatcher stored.
    int32_t block() const { return blockSize; }
    AEffEditor* currentEditor() const { return editor; }
    using AudioEffectX::audioMaster;
    using AudioEffectX::numParams;

    Probe* probe;
    // Starts at zero, which is what getParameter answers before any set.
    float params[8] = {};
    // Five bytes with no terminator. getChunk's size of 5 comes from sizeof.
    char chunk[5] = {'b', 'y', 't', 'e', 's'};
};

// Gives each test a fresh ProbePlugin wired to HostLog. TearDown closes it with effClose unless
// the test has closed it already and set effect to null.
struct ProbeFixture : ::testing::Test {
    void SetUp() override {
        HostLog::calls.clear();
        object = new ProbePlugin(&HostLog::callback, &probe);
        effect = object->getAeffect();
    }
    void TearDown() override {
        if (effect) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    // Clears probe.last first, so a check sees only what this one call reached. An empty string
    // means no recording virtual was called.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        probe.last.clear();
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Fills the buffer with 'x' so that a missing terminator shows up as trailing x's. Byte 127 is
    // forced to 0, so building the string never reads past the buffer.
    std::string text(int32_t opcode, int32_t index = 0) {
        char buf[128];
        std::memset(buf, 'x', sizeof buf);
        dispatch(opcode, index, 0, buf);
        buf[127] = 0;
        return buf;
    }
    Probe probe;
    ProbePlugin* object = nullptr;
    AEffect* effect = nullptr;
};

} // namespace

TEST(Vst2Layer, DescriptorOfAFreshEffect) {
    // With a null host, the constructor runs without any host to ask.
    DefaultPlugin plugin(nullptr);
    const AEffect* e = plugin.getAeffect();
    EXPECT_EQ(e->magic, vstFourCC('V', 's', 't', 'P'));
    // The first character lands in the high byte: 'V' is 0x56 at the top of 0x56737450.
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_EQ(e->object, &plugin);
    EXPECT_EQ(e->numPrograms, 3);
    EXPECT_EQ(e->numParams, 5);
    // The defaults when nothing was configured are 1 input and 2 outputs.
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, effFlagsCanReplacing); // mandatory since 2.4
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
}

TEST_F(ProbeFixture, SetupHelpersWriteTheDescriptor) {
    // The constructor's three helpers each set their own flag, on top of the default
    // effFlagsCanReplacing.
    EXPECT_EQ(effect->flags, effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->uniqueID, 0x12345678);
    object->canProcessReplacing(false);
    object->programsAreChunks(false);
    object->isSynth(false);
    // Passing false to all three helpers leaves 0, so each helper clears only its own bit.
    EXPECT_EQ(effect->flags, 0);
    // 44100 is the rate before any setSampleRate.
    EXPECT_EQ(object->rate(), 44100.0f);
}

// Each opcode reaches the right virtual with the right arguments and answers what it answered.
TEST_F(ProbeFixture, DispatcherRoutesOpcodesToVirtuals) {
    // This must be a writable array, because the name travels as a non-const pointer.
    char name[] = "new name";
    struct Case {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        void* ptr;
        float opt;
        const char* reached;
        intptr_t answer;
    } cases[] = {
        {effOpen, 0, 0, nullptr, 0, "open", 0},
        {effSetProgram, 0, 2, nullptr, 0, "setProgram 2", 0},
        {effSetProgram, 0, 4, nullptr, 0, "", 0}, // past the program count: ignored
        {effSetProgram, 0, -1, nullptr, 0, "", 0},
        {effGetProgram, 0, 0, nullptr, 0, "", 3},
        {effSetProgramName, 0, 0, name, 0, "setProgramName new name", 0},
        {effSetSampleRate, 0, 0, nullptr, 48000.0f, "setSampleRate 48000", 0},
        {effSetBlockSize, 0, 256, nullptr, 0, "setBlockSize 256", 0},
        {effMainsChanged, 0, 1, nullptr, 0, "resume", 0},
        {effMainsChanged, 0, 0, nullptr, 0, "suspend", 0},
        {effCanBeAutomated, 2, 0, nullptr, 0, "", 1},
        {effCanBeAutomated, 3, 0, nullptr, 0, "", 0},
        {effGetVendorVersion, 0, 0, nullptr, 0, "", 1234},
        {effGetPlugCategory, 0, 0, nullptr, 0, "", kPlugCategSynth},
        {effGetVstVersion, 0, 0, nullptr, 0, "", 2400},
        {effStartProcess, 0, 0, nullptr, 0, "startProcess", 1},
        {effStopProcess, 0, 0, nullptr, 0, "stopProcess", 1},
        {effCanDo, 0, 0, const_cast<char*>("receiveVstEvents"), 0, "", 1},
        {effCanDo, 0, 0, const_cast<char*>("sendVstEvents"), 0, "", -1},
        {effCanDo, 0, 0, nullptr, 0, "", 0},    // no text: not asked
        {effEditOpen, 0, 0, nullptr, 0, "", 0}, // no editor
        {effEditGetRect, 0, 0, nullptr, 0, "", 0},
        {9999, 0, 0, nullptr, 0, "", 0},
        {-1, 0, 0, nullptr, 0, "", 0},
    };
    // The cases run in order on the same plug-in, so state carries over. For example, the rate set
    // by effSetSampleRate is checked after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value, c.ptr, c.opt), c.answer);
        EXPECT_EQ(probe.last, c.reached);
    }
    // The effSetSampleRate case stored 48000 through the base class.
    EXPECT_EQ(object->rate(), 48000.0f);
}

TEST_F(ProbeFixture, TextOpcodesFillTheHostsBuffer) {
    EXPECT_EQ(text(effGetProgramName), "prog");
    EXPECT_EQ(text(effGetParamLabel, 4), "L4");
    EXPECT_EQ(text(effGetParamDisplay, 5), "D5");
    EXPECT_EQ(text(effGetParamName, 6), "N6");
    EXPECT_EQ(text(effGetEffectName), "Probe");
    EXPECT_EQ(text(effGetVendorString), "Vendor");
    EXPECT_EQ(text(effGetProductString), "Product");
    // Category travels in value, index in index.
    char buf[64] = {};
    // The program index travels in index and the category in value, so index 2 with value 7 gives
    // "c7i2".
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 2, 7, buf), 1);
    EXPECT_STREQ(buf, "c7i2");
    VstPinProperties pin{};
    EXPECT_EQ(dispatch(effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "out");
    // The override returns false for output 2, so the opcode answers 0 even though the pin was
    // written.
    EXPECT_EQ(dispatch(effGetOutputProperties, 2, 0, &pin), 0);
    // A host that passes no buffer gets no answer and the plug-in is not asked.
    for (int32_t op : {effGetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName,
                       effSetProgramName, effGetEffectName, effGetVendorString, effGetProductString,
                       effGetProgramNameIndexed, effGetOutputProperties}) {
        SCOPED_TRACE(op);
        // A null ptr gets answer 0 and leaves probe.last empty, which means no override was
        // reached.
        EXPECT_EQ(dispatch(op, 0, 0, nullptr), 0);
        EXPECT_EQ(probe.last, "");
    }
}

TEST_F(ProbeFixture, ChunksTravelBothWays) {
    void* data = nullptr;
    // Index 1 selects the preset and index 0 the bank. The answer is the size, and the chunk
    // pointer is written through ptr.
    EXPECT_EQ(dispatch(effGetChunk, 1, 0, &data), 5);
    EXPECT_EQ(data, object->chunk);
    EXPECT_EQ(probe.last, "getChunk preset");
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, &data), 5);
    EXPECT_EQ(probe.last, "getChunk bank");
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, nullptr), 0); // nowhere to write the pointer
    char bytes[] = "abc";
    // The size travels in value. Index 0 marks a bank.
    EXPECT_EQ(dispatch(effSetChunk, 0, 3, bytes), 1);
    EXPECT_EQ(probe.last, "setChunk 3 bank abc");
    EXPECT_EQ(dispatch(effSetChunk, 1, 2, bytes), 1);
    EXPECT_EQ(probe.last, "setChunk 2 preset ab");
    // Sizes that cannot be right never reach the plug-in.
    EXPECT_EQ(dispatch(effSetChunk, 0, 3, nullptr), 0);
    // A null buffer or a negative size gets 0 without calling setChunk, which leaves probe.last
    // empty.
    EXPECT_EQ(dispatch(effSetChunk, 0, -5, bytes), 0);
    EXPECT_EQ(probe.last, "");
}

TEST_F(ProbeFixture, EntryPointsOfTheDescriptorReachTheObject) {
    effect->setParameter(effect, 3, 0.25f);
    // std::to_string of a float prints six decimals, which gives 0.250000.
    EXPECT_EQ(probe.last, "setParameter 3 0.250000");
    EXPECT_EQ(effect->getParameter(effect, 3), 0.25f);

    float left[4] = {}, right[4] = {};
    float* outs[] = {left, right};
    // Null inputs are fine here, because ProbePlugin never reads them.
    effect->processReplacing(effect, nullptr, outs, 4);
    EXPECT_EQ(probe.last, "processReplacing 4");
    EXPECT_EQ(left[3], 0.5f);
    // The old accumulating process adds nothing.
    float acc[2] = {1.0f, 2.0f}, acc2[2] = {3.0f, 4.0f};
    float* accs[] = {acc, acc2};
    probe.last.clear();
    // The accumulating entry calls no override and leaves the outputs as they were: acc[1] stays
    // 2.0.
    effect->process(effect, nullptr, accs, 2);
    EXPECT_EQ(acc[1], 2.0f);
    EXPECT_EQ(probe.last, "");

    VstMidiEvent note{};
    note.type = kVstMidiType;
    VstEvents events{};
    events.numEvents = 1;
    // The single MIDI event is passed through a generic event pointer. processEvents only looks at
    // numEvents.
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &events), 1);
    EXPECT_EQ(probe.last, "processEvents 1");

    // A descriptor without its object is ignored by every entry.
    AEffect orphan = *effect;
    orphan.object = nullptr;
    EXPECT_EQ(orphan.dispatcher(&orphan, effGetVstVersion, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(orphan.getParameter(&orphan, 3), 0.0f);
    orphan.setParameter(&orphan, 3, 1.0f);
    orphan.processReplacing(&orphan, nullptr, outs, 4);
}

TEST_F(ProbeFixture, EditorOpcodesGoToTheEditorWhichDiesWithTheEffect) {
    bool editorDeleted = false, effectDeleted = false;
    // The editor reports its own destruction through editorDeleted.
    auto* ed = new ProbeEditor(object, &probe, &editorDeleted);
    object->setEditor(ed);
    // Attaching an editor sets effFlagsHasEditor in the descriptor.
    EXPECT_TRUE(effect->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    // The answer 1 comes from getRect returning true. The rect pointer is written through ptr.
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(probe.last, "getRect");
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 1021);
    EXPECT_EQ(rect->bottom, 715);
    int window = 0;
    // Any non-null address serves as the parent window.
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, &window), 1);
    EXPECT_EQ(probe.last, "open");
    EXPECT_TRUE(ed->isOpen());
    dispatch(effEditIdle);
    EXPECT_EQ(probe.last, "idle");
    dispatch(effEditClose);
    EXPECT_EQ(probe.last, "close");
    EXPECT_FALSE(ed->isOpen());
    EXPECT_EQ(ed->getEffect(), object);

    // Key calls: the modifiers arrive as a float, which may be anything; the conversion saturates.
    EXPECT_EQ(dispatch(effEditKeyDown, 'a', 0x1FF, nullptr, 3.0f), 1);
    EXPECT_EQ(probe.last, "keyDown 97 255 3");
    const struct {
        float opt;
        const char* expected;
    } keys[] = {{std::nanf(""), "keyUp 0"}, {INFINITY, "keyUp 255"}, {-INFINITY, "keyUp 0"},
                {1.0e30f, "keyUp 255"},     {-1.0e30f, "keyUp 0"},   {257.9f, "keyUp 1"}};
    for (const auto& k : keys) {
        EXPECT_EQ(dispatch(effEditKeyUp, 0, 0, nullptr, k.opt), 0);
        EXPECT_EQ(probe.last, k.expected) << k.opt;
    }

    // effClose runs close() and deletes the object, which deletes its editor.
    probe.deleted = &effectDeleted;
    EXPECT_EQ(dispatch(effClose), 1);
    EXPECT_EQ(probe.last, "close");
    EXPECT_TRUE(effectDeleted);
    EXPECT_TRUE(editorDeleted);
    // The descriptor is gone, so nulling effect keeps TearDown from sending effClose a second
    // time.
    effect = nullptr;
}

TEST(Vst2Layer, DefaultsAnswerAsAPluginThatImplementsNothing) {
    DefaultPlugin plugin(nullptr);
    AEffect* e = plugin.getAeffect();
    auto dispatch = [&](int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
        return e->dispatcher(e, opcode, index, value, ptr, 0.0f);
    };
    char buf[32];
    // These four defaults write an empty text into the buffer and answer 0.
    for (int32_t op : {effGetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName}) {
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(dispatch(op, 0, 0, buf), 0);
        EXPECT_EQ(buf[0], 0) << op; // an empty text
    }
    // The buffer is zeroed so these opcodes start from an empty buffer.
    std::memset(buf, 0, sizeof buf);
    for (int32_t op :
         {effGetEffectName, effGetVendorString, effGetProductString, effGetProgramNameIndexed,
          effGetOutputProperties, effGetInputProperties, effGetParameterProperties, effString2Parameter})
        EXPECT_EQ(dispatch(op, 0, 0, buf), 0) << op;
    EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstEvents")), 0);
    EXPECT_EQ(dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategUnknown);
    EXPECT_EQ(dispatch(effCanBeAutomated, 1), 1);
    EXPECT_EQ(dispatch(effGetVendorVersion), 0);
    EXPECT_EQ(dispatch(effProcessEvents), 0);
    EXPECT_EQ(dispatch(effGetTailSize), 0);
    // The default echoes value back: 777 in, 777 out.
    EXPECT_EQ(dispatch(effSetTotalSampleToProcess, 0, 777), 777);
    EXPECT_EQ(dispatch(effStartProcess), 0);
    void* data = &buf;
    // With no chunk support, the answer is 0 even though there is somewhere to write.
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, &data), 0);
    EXPECT_EQ(dispatch(effSetChunk, 0, 4, buf), 0);
    EXPECT_EQ(dispatch(effSetProgram, 0, 2), 0);
    EXPECT_EQ(dispatch(effGetProgram), 2);
    // With 3 programs only 0–2 are valid, so 3 leaves the current program at 2.
    EXPECT_EQ(dispatch(effSetProgram, 0, 3), 0); // only three programs: ignored
    EXPECT_EQ(dispatch(effGetProgram), 2);
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &data), 0);
    EXPECT_EQ(e->getParameter(e, 0), 0.0f);
    // isSynth alone switches the reported category from unknown to synth.
    plugin.isSynth();
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategSynth);
    dispatch(effSetBlockSize, 0, 333);
    EXPECT_EQ(plugin.getBlockSize(), 333);

    AEffEditor plain;
    // rect starts non-null, so the check can see the base getRect overwrite it with null.
    ERect* rect = reinterpret_cast<ERect*>(&data);
    EXPECT_FALSE(plain.getRect(&rect));
    EXPECT_EQ(rect, nullptr);
}

// With a null host callback, each host call answers 0, false or null, and nothing is called
// through the null pointer.
TEST(Vst2Layer, HostCallsWithoutACallbackAreHarmless) {
    Probe probe;
    ProbePlugin plugin(nullptr, &probe);
    EXPECT_EQ(plugin.getMasterVersion(), 0);
    EXPECT_EQ(plugin.getCurrentUniqueId(), 0);
    EXPECT_EQ(plugin.getTimeInfo(kVstTempoValid), nullptr);
    plugin.wantEvents();
    plugin.masterIdle();
    EXPECT_FALSE(plugin.updateDisplay());
    EXPECT_FALSE(plugin.ioChanged());
    EXPECT_FALSE(plugin.sizeWindow(10, 10));
    EXPECT_FALSE(plugin.beginEdit(1));
    EXPECT_FALSE(plugin.endEdit(1));
    EXPECT_EQ(plugin.canHostDo(const_cast<char*>("sendVstTimeInfo")), 0);
    char buf[64] = "x";
    EXPECT_FALSE(plugin.getHostVendorString(buf));
    EXPECT_EQ(plugin.getHostVendorVersion(), 0);
    // No host rate is available, so the default 44100 stays.
    EXPECT_EQ(plugin.updateSampleRate(), 44100.0);
    plugin.resume(); // a synth asks for events: nobody to ask
    plugin.setParameterAutomated(2, 0.75f);
    // The parameter is still set, even though there is no host to tell about the automation.
    EXPECT_EQ(plugin.getParameter(2), 0.75f);
}

TEST_F(ProbeFixture, HostCallsReachTheCallbackWithTheDescriptor) {
    EXPECT_EQ(object->getMasterVersion(), 2400);
    object->setParameterAutomated(5, 0.5f);
    EXPECT_EQ(object->getParameter(5), 0.5f);
    ASSERT_FALSE(HostLog::calls.empty());
    // The automation call is the last one recorded, and it carries the descriptor, the index and
    // the value.
    const HostLog::Call& automate = HostLog::calls.back();
    EXPECT_EQ(automate.opcode, audioMasterAutomate);
    EXPECT_EQ(automate.effect, effect);
    EXPECT_EQ(automate.index, 5);
    EXPECT_EQ(automate.opt, 0.5f);

    EXPECT_EQ(object->getTimeInfo(kVstPpqPosValid | kVstTempoValid), &HostLog::time);
    // The requested flags travel in value. Here the two flags together give 0x600.
    EXPECT_EQ(HostLog::calls.back().value, 0x600);

    // A synth asks for MIDI when switched on; an effect does not.
    HostLog::calls.clear();
    // A synth switched on asks for MIDI once, with value 1.
    dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(HostLog::count(audioMasterWantMidi), 1);
    EXPECT_EQ(HostLog::calls.back().value, 1);
    object->isSynth(false);
    dispatch(effMainsChanged, 0, 1);
    // After isSynth(false) the count stays at 1, so the second resume asked nothing.
    EXPECT_EQ(HostLog::count(audioMasterWantMidi), 1);

    EXPECT_TRUE(object->updateDisplay());
    EXPECT_EQ(object->canHostDo(const_cast<char*>("sendVstTimeInfo")), 1);
    EXPECT_EQ(object->canHostDo(const_cast<char*>("offline")), -1);
    EXPECT_EQ(object->canHostDo(nullptr), 0);
    // The host's 48000 is returned and also stored as the plug-in's rate.
    EXPECT_EQ(object->updateSampleRate(), 48000.0);
    EXPECT_EQ(object->rate(), 48000.0f);
}

namespace {

// A host that closes the plug-in from inside a call the plug-in makes to it during the editor's
// idle (as a host deleting a track from inside a dialog's message loop would).
struct ClosingHost {
    // Counts audioMasterIdle calls. Only the first one closes the plug-in.
    static inline int idleCalls = 0;
    // Closes the effect from inside its own call to the host and expects effClose to answer 1 even
    // there.
    static intptr_t BRUME_VSTCALL callback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
        if (opcode == audioMasterVersion) return 2400;
        if (opcode == audioMasterIdle && ++idleCalls == 1)
            EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
        return 0;
    }
};

// Asks the host twice during its idle, and notes whether its effect still lived after the first.
class AskingEditor : public AEffEditor {
public:
    AskingEditor(AudioEffect* effect, const bool* effectDeleted, bool* aliveAfter)
        : AEffEditor(effect), effectDeleted(effectDeleted), aliveAfter(aliveAfter) {}
    // The first masterIdle makes the host close the plug-in. aliveAfter records whether the object
    // survived that call. The second masterIdle shows whether a closed plug-in still reaches the
    // host.
    void idle() override {
        effect->masterIdle();
        *aliveAfter = !*effectDeleted;
        effect->masterIdle();
    }
    const bool* effectDeleted;
    bool* aliveAfter;
};

} // namespace

TEST(Vst2Layer, HostClosingThePluginFromInsideACallEndsItWhenTheCallReturns) {
    Probe probe;
    bool effectDeleted = false, aliveAfter = false;
    probe.deleted = &effectDeleted;
    auto* object = new ProbePlugin(&ClosingHost::callback, &probe);
    AEffect* effect = object->getAeffect();
    object->setEditor(new AskingEditor(object, &effectDeleted, &aliveAfter));
    // The counter is static, so it is reset before the call that uses it.
    ClosingHost::idleCalls = 0;
    // Idle goes to AskingEditor::idle, whose first host call closes the plug-in.
    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(aliveAfter);              // the call under way kept its object
    EXPECT_EQ(ClosingHost::idleCalls, 1); // the closed plug-in asked the host nothing more
    EXPECT_TRUE(effectDeleted);           // and ended as the call returned
    EXPECT_EQ(probe.last, "close");
}
