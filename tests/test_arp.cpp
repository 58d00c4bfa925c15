// The arpeggiator's script language, its assembler and loader, and the machine that runs the scripts
// (against a recording stand-in for the engine).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "arp/arp_assembler.h"
#include "arp/arp_machine.h"
#include "arp/arp_ops.h"
#include "core/numeric.h"
#include "os/c_number.h"
#include "test_factory_data.h"
#include "test_os_temp_dir.h"

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

int32_t bits(float x) {
    return static_cast<int32_t>(floatToBits(x));
}

// Records the note calls a script makes and serves a held-note list.
class RecordingEngine : public ArpEngine {
public:
    void arpStartNote(int8_t note, float velocity) override {
        calls.push_back("on " + std::to_string(note) + " " + number(velocity));
    }
    void arpReleaseNote(int8_t note) override { calls.push_back("off " + std::to_string(note)); }
    void arpRetuneNote(int8_t note, float newNote, float velocity) override {
        calls.push_back("retune " + std::to_string(note) + " " + number(newNote) + " " + number(velocity));
    }
    const int8_t* arpHeldNotes(int32_t& count) const override {
        count = heldCount;
        return held;
    }

    void hold(std::initializer_list<int> notes) {
        heldCount = 0;
        for (int n : notes) held[heldCount++] = static_cast<int8_t>(n);
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    int8_t held[256] = {};
    int32_t heldCount = 0;
    std::vector<std::string> calls;

private:
    static std::string number(float x) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", x);
        return text;
    }
};

// A machine without user scripts, driving a recording engine.
struct MachineFixture : testing::Test {
    MachineFixture() : machine(false) { machine.engine = &engine; }
    // Adds the script and answers its index (failing the test when it gives no code).
    unsigned load(const std::string& text) {
        const int index = machine.addScript("test", text);
        EXPECT_GE(index, 0) << text;
        return static_cast<unsigned>(index);
    }
    RecordingEngine engine;
    ArpMachine machine;
};

// Everything written to a temporary log.
struct Log {
    Log() : file(std::tmpfile()) {}
    ~Log() {
        if (file) std::fclose(file);
    }
    std::string text() {
        std::fflush(file);
        std::rewind(file);
        std::string out;
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
        return out;
    }
    FILE* file;
};

struct Table {
    Table() { createOpTable(ops); }
    ~Table() {
        for (Op* op : ops) delete op;
    }
    std::vector<Op*> ops;
};

// Assembles text with a log named "S"; answers the code and fills log.
ArpCode assemble(const std::string& text, std::string* log = nullptr) {
    Table table;
    Log file;
    ArpCode code;
    assembleArpScript(code, text, table.ops, "S", file.file);
    if (log) *log = file.text();
    return code;
}

} // namespace

TEST(ArpOps, TableHoldsTheOperationsInCodeOrder) {
    Table table;
    ASSERT_EQ(table.ops.size(), static_cast<size_t>(arpOpCount));
    ASSERT_EQ(arpOpCount, 27);
    EXPECT_STREQ(table.ops[arpOpLo]->getHelpText(), "lo $a // set $a to lowest pressed key");
    EXPECT_STREQ(table.ops[arpOpSetIm]->getHelpText(), "set $a 7 // set $a to 7");
    EXPECT_STREQ(table.ops[arpOpMod]->getHelpText(), "mod $a $b // set $a to $a % $b");
    EXPECT_STREQ(table.ops[arpOpOnOffs]->getHelpText(), "on $note $vel 12");
    EXPECT_STREQ(table.ops[arpOpWaitIm]->getHelpText(), "wait 1");
    EXPECT_EQ(arpInstructionWords(arpOpLo), 2);
    EXPECT_EQ(arpInstructionWords(arpOpRetune), 4);
    EXPECT_EQ(arpInstructionWords(arpOpWaitIm), 2);
    EXPECT_EQ(arpInstructionWords(27), 0);
    EXPECT_EQ(arpInstructionWords(-1), 0);
}

TEST(ArpOps, LinesCompileToTheirWordsOrMatchNothing) {
    const struct {
        const char* line;
        std::vector<int32_t> words; // empty: no operation matches
    } cases[] = {
        {"set $a 7", {arpOpSetIm, 0, bits(7.0f)}},
        {"set $a $b", {arpOpSet, 0, 1}},
        {"set $a $a", {arpOpSet, 0, 0}},
        {"ADD $a $b", {}},
        {"add a b", {}},
        {"add $a $b $c", {}},
        {"add $a 3", {}},
        {"on $n $v 12", {arpOpOnOffs, 0, 1, bits(12.0f)}},
        {"on $n $v $o", {}},
        {"on $n $v", {arpOpOn, 0, 1}},
        {"off $n", {arpOpOff, 0}},
        {"off $n -12", {arpOpOffOffs, 0, bits(-12.0f)}},
        {"retune $n $m $v", {arpOpRetune, 0, 1, 2}},
        {"wait $t", {arpOpWait, 0}},
        {"wait 1", {arpOpWaitIm, bits(1.0f)}},
        {"wait x", {arpOpWaitIm, 0}},  // no number reads as 0
        {"wait @x", {arpOpWaitIm, 0}}, // an immediate only must not begin with '$'
        {"wait .5", {arpOpWaitIm, bits(0.5f)}},
        {"wait -3", {arpOpWaitIm, bits(-3.0f)}},
        {"wait 12abc", {arpOpWaitIm, bits(12.0f)}}, // the longest number prefix
        {"wait 1e39", {arpOpWaitIm, bits(kInf)}},
        {"wait 0x10", {arpOpWaitIm, bits(16.0f)}},
        {"goto $x", {}},
        {"valid $n x", {}},
        {"lo", {}},
        {"@a b", {}},
    };
    Table table;
    for (const auto& c : cases) {
        std::vector<std::string> words;
        splitWords(words, c.line);
        ArpCode code;
        ArpRegisters registers;
        ArpLabels labels;
        bool matched = false;
        for (size_t k = 0; k < table.ops.size() && !matched; ++k) {
            matched = table.ops[k]->parse(code, registers, labels, static_cast<int32_t>(k), words);
            if (!matched) {
                ASSERT_TRUE(code.empty()) << c.line; // a refusal leaves everything untouched
                ASSERT_TRUE(registers.empty()) << c.line;
                ASSERT_TRUE(labels.empty()) << c.line;
            }
        }
        EXPECT_EQ(matched, !c.words.empty()) << c.line;
        EXPECT_EQ(code, c.words) << c.line;
    }
    // "nan" reads as a number that is not one.
    EXPECT_TRUE(std::isnan(parseArpImmediate("nan")));
}

TEST(ArpAssembler, BuiltInUpCompilesToSeventeenWords) {
    const ArpCode code = assemble(arpBuiltInUp);
    const ArpCode expected = {arpOpSetIm,  0,          bits(0.5f), // set $vel .5 (vel = 0)
                              arpOpLo,     1,                      // lo $n (n = 1)
                              arpOpOn,     1,          0,          // @loop = 5: on $n $vel
                              arpOpWaitIm, bits(1.0f),             // wait 1
                              arpOpOff,    1,                      // off $n
                              arpOpUp,     1,                      // up $n
                              arpOpValid,  1,          5};         // valid $n @loop
    EXPECT_EQ(code, expected);
    EXPECT_EQ(assemble(arpBuiltInDown).size(), 17u);
}

TEST(ArpAssembler, LabelsResolveForwardAndBackward) {
    // goto @b (0..1), @a = 2, set (2..4), @b = 5, goto @a (5..6), valid $x @b (7..9)
    const ArpCode code = assemble("goto @b\n@a\nset $x 1\n@b\ngoto @a\nvalid $x @b");
    ASSERT_EQ(code.size(), 10u);
    EXPECT_EQ(code[1], 5);
    EXPECT_EQ(code[6], 2);
    EXPECT_EQ(code[9], 5);

    // Two labels used before their definitions, referred to out of order; one at the very end.
    const ArpCode twoForward = assemble("lt $a $b @q\ngoto @p\n@p\nset $a 1\n@q\nwait 1\n@end\ngoto @end");
    ASSERT_EQ(twoForward.size(), 13u);
    EXPECT_EQ(twoForward[3], 9);   // @q
    EXPECT_EQ(twoForward[5], 6);   // @p
    EXPECT_EQ(twoForward[12], 11); // @end: the position of the goto itself
    // A label on the last line points at the end of the code; a defined, unused label is no error.
    const ArpCode atEnd = assemble("@unused\ngoto @last\n@last");
    EXPECT_EQ(atEnd, (ArpCode{arpOpGoto, 2}));
}

TEST(ArpAssembler, ErrorsAreLoggedWithTheirLineAndEmptyTheScript) {
    const struct {
        const char* text;
        const char* log;
    } cases[] = {
        {"foo $a", "S line 0: unrecognized op foo\n"},
        {"@end\nlo $n\n@end", "S line 2: double label end\n"},
        {"lo $n\ngoto @nowhere", "S line ?: unspec:ed label nowhere\n"},
        // Carriage returns and blank lines vanish; a line of blanks still counts.
        {"// c\r\n\r\n\r\nset $a 1\r\n \t \r\nbogus $a", "S line 3: unrecognized op bogus\n"},
        {"\n\n@x\r\n\r\nlo $n\r\r@x\n", "S line 2: double label x\n"},
        {"@a b", "S line 0: unrecognized op @a\n"},
        {"Set $a 1", "S line 0: unrecognized op Set\n"},
        // Only the first error is reported; the undefined labels are listed by name.
        {"foo\nbar", "S line 0: unrecognized op foo\n"},
        {"goto @zz\ngoto @aa", "S line ?: unspec:ed label aa\n"},
        {"@\ngoto @\n@", "S line 2: double label \n"},
    };
    for (const auto& c : cases) {
        std::string log;
        EXPECT_TRUE(assemble(c.text, &log).empty()) << c.text;
        EXPECT_EQ(log, c.log) << c.text;
    }
    // Comments and labels alone give no code and no message.
    std::string log;
    EXPECT_TRUE(assemble("// only a comment\r\n/note too\n@label\n", &log).empty());
    EXPECT_EQ(log, "");
    // The text ends at its first NUL.
    EXPECT_EQ(assemble(std::string("lo $n\n", 6) + std::string(1, '\0') + "garbage", &log),
              (ArpCode{arpOpLo, 0}));
    EXPECT_EQ(log, "");

    // Without a name or a log nothing is written and the result is the same.
    Table table;
    ArpCode code;
    EXPECT_FALSE(assembleArpScript(code, "foo", table.ops, nullptr, nullptr));
    EXPECT_TRUE(code.empty());
}

TEST(ArpAssembler, MoreThan256RegistersAreRefused) {
    std::string text;
    for (int k = 0; k < 256; ++k) text += "set $r" + std::to_string(k) + " 1\n";
    std::string log;
    const ArpCode full = assemble(text, &log);
    EXPECT_EQ(full.size(), 256u * 3u);
    EXPECT_EQ(full[255 * 3 + 1], 255);
    EXPECT_EQ(log, "");

    // One more name on line 257 (line 256 from 0) is one too many.
    const ArpCode over = assemble(text + "add $r0 $r256\n", &log);
    EXPECT_TRUE(over.empty());
    EXPECT_EQ(log, "S line 256: too many registers r256\n");
}

TEST(ArpAssembler, NumbersReadTheSameUnderACommaLocale) {
#ifdef _WIN32
    // The Windows runtime has German built in under either name form.
    const bool switched = std::setlocale(LC_NUMERIC, "de-DE") != nullptr ||
                          std::setlocale(LC_NUMERIC, "German_Germany.1252") != nullptr;
#else
    // Build a German locale into a temporary folder: its decimal separator is ','.
    OsTempDir dir;
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + dir.real() + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    const char* previousPath = std::getenv("LOCPATH");
    const std::string saved = previousPath ? previousPath : "";
    setTestEnv("LOCPATH", dir.real().c_str());
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
#endif
    const bool commaLocale = switched && std::strtod("0.5", nullptr) == 0.0;

    const float half = parseArpImmediate(".5");
    const float mixed = parseArpImmediate("1.25");
    const double c = os::parseDoubleC("  -2.5e1x");
    const ArpCode code = assemble(arpBuiltInUp);

    std::setlocale(LC_NUMERIC, "C");
#ifndef _WIN32
    setTestEnv("LOCPATH", previousPath ? saved.c_str() : nullptr);
#endif
    if (!commaLocale) GTEST_SKIP() << "the de_DE locale could not be selected";
    EXPECT_EQ(half, 0.5f);
    EXPECT_EQ(mixed, 1.25f);
    EXPECT_EQ(c, -25.0);
    ASSERT_EQ(code.size(), 17u);
    EXPECT_EQ(code[2], bits(0.5f));
}

// ---------------------------------------------------------------------------------------------------
// The loader.

namespace {

// A module folder with a "tolvar_brume_data\arps" folder; files are written below arps.
struct ArpsFolder {
    ArpsFolder() { std::filesystem::create_directories(arps()); }
    std::filesystem::path arps() const {
        return std::filesystem::path(guard.real()) / kDataFolderName / "arps";
    }
    void write(const std::string& relative, const std::string& content) const {
        const std::filesystem::path path = arps() / relative;
        std::filesystem::create_directories(path.parent_path());
        FILE* file = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    std::string log() const {
        FILE* file = std::fopen((arps() / "assembler.log").string().c_str(), "rb");
        if (!file) return "<none>";
        return osReadAll(file);
    }
    // The logical path of the arps folder, as messages name it.
    std::string logicalArps() const { return os::toLogicalPath(guard.real()) + "\\tolvar_brume_data\\arps"; }
    ModuleFolderGuard guard;
};

} // namespace

TEST(ArpLoader, AnEmptyFolderLeavesTheTwoBuiltInsAndAnEmptyLog) {
    ArpsFolder folder;
    ArpMachine machine;
    EXPECT_EQ(machine.scriptNames(), (std::vector<std::string>{"up", "down"}));
    EXPECT_EQ(machine.compiledScripts().size(), 2u);
    EXPECT_EQ(folder.log(), "");
}

TEST(ArpLoader, AMissingFolderLeavesTheBuiltIns) {
    ModuleFolderGuard guard; // no data folder at all
    ArpMachine machine;
    EXPECT_EQ(machine.scriptCount(), 2u);
}

TEST(ArpLoader, LoadsEveryScriptBelowArpsAndLogsTheFailures) {
    ArpsFolder folder;
    folder.write("a.txt", "set $v .5\nlo $n\non $n $v\nwait 1\noff $n\n");
    folder.write("bad.txt", "// a typo\r\nfoo $a\r\n");
    folder.write("comments.txt", "// nothing to play\n@label\n");
    folder.write("empty.txt", "");
    folder.write("notes", "lo $n\nwait 1\n");        // not a script file
    folder.write("sub/Deep.TXT", "hi $n\nwait 2\n"); // capitals, in a subfolder
    folder.write("sub/undefined.txt", "goto @gone\n");

    ArpMachine machine;
    EXPECT_EQ(machine.scriptNames(), (std::vector<std::string>{"up", "down", "a.txt", "sub\\Deep.TXT"}));
    ASSERT_EQ(machine.compiledScripts().size(), 4u);
    EXPECT_EQ(machine.compiledScripts()[3], (ArpCode{arpOpHi, 0, arpOpWaitIm, bits(2.0f)}));
    // The log names each file by its real path.
    const std::string expected =
        os::displayPath(folder.logicalArps() + "\\bad.txt") + " line 1: unrecognized op foo\n" +
        os::displayPath(folder.logicalArps() + "\\sub\\undefined.txt") + " line ?: unspec:ed label gone\n";
    EXPECT_EQ(folder.log(), expected);

    // The next instance rewrites the log rather than adding to it.
    ArpMachine again;
    EXPECT_EQ(again.scriptCount(), 4u);
    EXPECT_EQ(folder.log(), expected);
}

// ---------------------------------------------------------------------------------------------------
// The machine.

TEST_F(MachineFixture, UpAndDownPlayTheHeldNotesInTurn) {
    engine.hold({48, 52, 55});
    const std::vector<std::vector<std::string>> up = {
        {"on 48 0.5"}, {"off 48", "on 52 0.5"}, {"off 52", "on 55 0.5"}, {"off 55", "on 48 0.5"}};
    for (const auto& step : up) {
        EXPECT_EQ(machine.run(0), 1.0f);
        EXPECT_EQ(engine.take(), step);
    }
    const std::vector<std::vector<std::string>> down = {
        {"on 55 0.5"}, {"off 55", "on 52 0.5"}, {"off 52", "on 48 0.5"}, {"off 48", "on 55 0.5"}};
    for (const auto& step : down) {
        EXPECT_EQ(machine.run(1), 1.0f);
        EXPECT_EQ(engine.take(), step);
    }
    // A doubled note is reached once per pass.
    engine.hold({48, 48, 60, 60});
    machine.reset();
    for (const char* note : {"on 48 0.5", "on 60 0.5", "on 48 0.5"}) {
        machine.run(0);
        EXPECT_EQ(engine.take().back(), note);
    }
}

TEST_F(MachineFixture, AScriptWithoutWaitsRunsAHundredInstructionsAndAnswersOne) {
    const unsigned index = load("set $one 1\n@loop\nadd $count $one\ngoto @loop");
    EXPECT_EQ(machine.run(index), 1.0f);
    EXPECT_EQ(machine.registerValue(1), 50.0f); // set, then 99 of add/goto: 50 adds
    EXPECT_EQ(machine.run(index), 1.0f);
    EXPECT_EQ(machine.registerValue(1), 100.0f); // registers persist between steps
}

TEST_F(MachineFixture, ScriptIndexChangesResetAndOutOfRangeIndicesKeepTheScript) {
    const unsigned counter = load("set $one 1\n@loop\nadd $count $one\nwait 1\ngoto @loop");
    EXPECT_EQ(machine.run(counter), 1.0f);
    EXPECT_EQ(machine.run(counter), 1.0f);
    EXPECT_EQ(machine.registerValue(1), 2.0f);
    // Beyond the scripts: the current script runs on with its registers.
    EXPECT_EQ(machine.run(machine.scriptCount()), 1.0f);
    EXPECT_EQ(machine.run(0xFFFFFFFFu), 1.0f);
    EXPECT_EQ(machine.registerValue(1), 4.0f);
    EXPECT_EQ(machine.currentScript, counter);
    // Another script starts at its first instruction with every register 0.
    engine.hold({60});
    machine.run(0);
    EXPECT_EQ(machine.registerValue(1), 60.0f); // "up": n is register 1
    machine.run(counter);
    EXPECT_EQ(machine.registerValue(1), 1.0f);
}

TEST_F(MachineFixture, RunningOffTheEndStartsOverWithClearedRegisters) {
    const unsigned index = load("set $one 1\nadd $count $one\nwait 1");
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(machine.run(index), 1.0f);
        EXPECT_EQ(machine.registerValue(1), 1.0f); // the counter restarts every pass
    }
}

TEST_F(MachineFixture, HeldNoteOperations) {
    // Each script leaves its answer in $r (register 0) and waits.
    const struct {
        std::initializer_list<int> held;
        int32_t count; // -1: as held
        const char* script;
        float expected;
    } cases[] = {
        {{60, 62, 64}, -1, "set $r 62\nup $r\nwait 1", 64.0f},
        {{60, 62, 64}, -1, "set $r 62\ndown $r\nwait 1", 60.0f},
        {{60, 62, 64}, -1, "lo $r\nwait 1", 60.0f},
        {{60, 62, 64}, -1, "hi $r\nwait 1", 64.0f},
        {{60}, -1, "set $r 60\nup $r\nwait 1", arpNoNoteHigh},
        {{60}, -1, "set $r 60\ndown $r\nwait 1", arpNoNoteLow},
        {{-5, 100}, -1, "set $r nan\nup $r\nwait 1", arpNoNoteHigh},
        {{-5, 100}, -1, "set $r -10\nup $r\nwait 1", -5.0f}, // notes are signed bytes
        // An empty list: lo and up answer +M, hi and down -M.
        {{}, -1, "lo $r\nwait 1", arpNoNoteHigh},
        {{}, -1, "set $r 1\nup $r\nwait 1", arpNoNoteHigh},
        {{}, -1, "hi $r\nwait 1", arpNoNoteLow},
        {{}, -1, "set $r 1\ndown $r\nwait 1", arpNoNoteLow},
        // The count is clamped to the list's 256 entries; a negative count reads as empty.
        {{1, 2, 3}, 300, "hi $r\nwait 1", 9.0f},
        {{1, 2, 3}, -7, "hi $r\nwait 1", arpNoNoteLow},
        {{1, 2, 3}, -7, "lo $r\nwait 1", arpNoNoteHigh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        engine.hold(c.held);
        if (c.count != -1) {
            for (int i = engine.heldCount; i < 256; ++i) engine.held[i] = 9;
            engine.heldCount = c.count;
        }
        ArpMachine m(false);
        m.engine = &engine;
        const int index = m.addScript("x", c.script);
        ASSERT_GE(index, 0);
        EXPECT_EQ(m.run(static_cast<unsigned>(index)), 1.0f);
        EXPECT_EQ(m.registerValue(0), c.expected);
    }
}

TEST_F(MachineFixture, ArithmeticAndComparisons) {
    // $a is register 0, $b register 1; $r (register 2) is 2 when the jump was taken, 1 otherwise.
    const struct {
        float a, b;
        const char* op;
        float expected; // $a after an arithmetic op, or $r after a comparison
    } cases[] = {
        {3.0f, 0.005f, "div", 3.0f}, {3.0f, -0.02f, "div", -150.0f}, {3.0f, kNan, "div", 3.0f},
        {-7.0f, 3.0f, "mod", -1.0f}, {7.0f, -3.0f, "mod", 1.0f},     {7.0f, 0.01f, "mod", 7.0f},
        {2.0f, 3.0f, "add", 5.0f},   {2.0f, 3.0f, "sub", -1.0f},     {2.0f, 3.0f, "mul", 6.0f},
        {1.0f, 1.0009f, "eq", 2.0f}, {1.0f, 1.002f, "eq", 1.0f},     {1.0f, 1.0009f, "ne", 1.0f},
        {1.0f, 1.002f, "ne", 2.0f},  {1.0f, 2.0f, "lt", 2.0f},       {2.0f, 2.0f, "lt", 1.0f},
        {2.0f, 2.0f, "le", 2.0f},    {3.0f, 2.0f, "gt", 2.0f},       {2.0f, 2.0f, "ge", 2.0f},
        {1.0f, 2.0f, "ge", 1.0f},    {kNan, 1.0f, "gt", 2.0f},       {kNan, 1.0f, "ge", 2.0f},
        {kNan, 1.0f, "eq", 2.0f},    {kNan, 1.0f, "lt", 1.0f},       {kNan, 1.0f, "le", 1.0f},
        {kNan, 1.0f, "ne", 1.0f},
    };
    for (const auto& c : cases) {
        const std::string op = c.op;
        const bool compare = op.size() == 2 && op != "on";
        const std::string script =
            compare ? "set $a 0\nset $b 0\nset $r 1\n" + op + " $a $b @yes\nwait 1\n@yes\nset $r 2\nwait 1"
                    : "set $a 0\nset $b 0\nset $r 1\n" + op + " $a $b\nwait 1";
        SCOPED_TRACE(testing::Message() << c.a << " " << op << " " << c.b);
        ArpMachine m(false);
        const unsigned index = static_cast<unsigned>(m.addScript("x", script));
        // Run the three sets, then overwrite the operands before the operation executes.
        m.run(index);
        m.reset();
        for (int k = 0; k < 3; ++k) m.fetch(3); // skip the three sets
        m.reg(0) = c.a;
        m.reg(1) = c.b;
        m.reg(2) = 1.0f;
        EXPECT_EQ(m.run(index), 1.0f);
        const float got = compare ? m.registerValue(2) : m.registerValue(0);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_FLOAT_EQ(got, c.expected);
    }
}

TEST_F(MachineFixture, NoteValuesReachTheEngineOnlyWhenTheyAreUsable) {
    const float big = 3e9f;
    const struct {
        float n, v;
        const char* line;
        std::vector<std::string> calls;
    } cases[] = {
        {60.9f, 0.5f, "on $n $v", {"on 60 0.5"}},
        {-0.5f, 0.5f, "on $n $v", {"on 0 0.5"}},
        {255.0f, 0.5f, "on $n $v", {"on -1 0.5"}}, // low 8 bits: -1, which starts no voice
        {300.0f, 0.25f, "on $n $v", {"on 44 0.25"}},
        {-1.0f, 0.5f, "off $n", {"off -1"}},
        {60.0f, 0.5f, "on $n $v 12", {"on 72 0.5"}},
        {60.0f, 0.5f, "off $n -12", {"off 48"}},
        {60.0f, 0.5f, "retune $n $n $v", {"retune 60 60 0.5"}},
        // No-note values and values that are not numbers make no call.
        {arpNoNoteLow, 0.5f, "off $n", {}},
        {arpNoNoteHigh, 0.5f, "on $n $v", {}},
        {arpNoNoteLow, 0.5f, "on $n $v 12", {}},
        {arpNoNoteLow, 0.5f, "off $n 12", {}},
        {arpNoNoteHigh, 0.5f, "retune $n $v $v", {}},
        {kNan, 0.5f, "on $n $v", {}},
        // Neither do values that are not finite or lie beyond the integer range.
        {kInf, 0.5f, "on $n $v", {}},
        {-kInf, 0.5f, "off $n", {}},
        {big, 0.5f, "on $n $v", {}},
        {-big, 0.5f, "off $n", {}},
        {60.0f, kNan, "on $n $v", {}},
        {60.0f, kInf, "on $n $v", {}},
        {60.0f, big, "on $n $v 12", {}},
        {60.0f, kInf, "retune $n $n $v", {}},
        {60.0f, 0.5f, "retune $n $v $n", {"retune 60 0.5 60"}},
        {2147483600.0f, 0.5f, "on $n $v 1e30", {}}, // the offset pushes it out of range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " n=" << c.n << " v=" << c.v);
        ArpMachine m(false);
        m.engine = &engine;
        const int index = m.addScript("x", std::string("set $n 0\nset $v 0\n") + c.line + "\nwait 1");
        ASSERT_GE(index, 0);
        m.run(static_cast<unsigned>(index)); // first pass: plays whatever 0 and 0 give
        engine.take();
        m.reset();
        m.fetch(3);
        m.fetch(3);
        m.reg(0) = c.n;
        m.reg(1) = c.v;
        m.run(static_cast<unsigned>(index));
        EXPECT_EQ(engine.take(), c.calls);
    }
}

TEST_F(MachineFixture, WaitsAnswerTheirTicksAndZeroOrNotANumberGoesOn) {
    const unsigned index =
        load("set $t 0\nwait $t\nset $t nan\nwait $t\nwait x\nwait 1e-5\nwait -1\nwait 1e39\n"
             "set $t 2.5\nwait $t");
    EXPECT_EQ(machine.run(index), 1e-5f); // 0, NaN and "x" (0) do not wait
    EXPECT_EQ(machine.run(index), -1.0f);
    EXPECT_EQ(machine.run(index), kInf);
    EXPECT_EQ(machine.run(index), 2.5f);
    EXPECT_EQ(machine.run(index), 1e-5f); // ran off the end and started over
}

// ---------------------------------------------------------------------------------------------------
// The factory scripts the build writes into the data folder beside the module.

namespace {

std::string readFactoryScript(const char* name) {
    const std::filesystem::path path =
        std::filesystem::path(BRUME_MODULE_PATH).parent_path() / kDataFolderName / "arps" / name;
    FILE* file = std::fopen(path.string().c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    return file ? osReadAll(file) : std::string();
}

// The notes started over runs steps of the script, and the ticks answered.
struct Played {
    std::vector<int> started;
    float ticks = 0.0f;
    int unreleased = 0; // notes started and not (yet) released at the end
};

Played play(const std::string& text, std::initializer_list<int> held, int steps) {
    RecordingEngine engine;
    engine.hold(held);
    ArpMachine machine(false);
    machine.engine = &engine;
    const int index = machine.addScript("factory", text);
    EXPECT_GE(index, 0);
    Played played;
    std::multiset<int> sounding;
    for (int k = 0; k < steps && index >= 0; ++k) {
        played.ticks += machine.run(static_cast<unsigned>(index));
        for (const std::string& call : engine.take()) {
            const int note = std::stoi(call.substr(call.find(' ') + 1));
            if (call.rfind("on ", 0) == 0) {
                played.started.push_back(note);
                sounding.insert(note);
            } else if (call.rfind("off ", 0) == 0) {
                const auto found = sounding.find(note);
                EXPECT_NE(found, sounding.end()) << "released a note that does not sound: " << call;
                if (found != sounding.end()) sounding.erase(found);
            }
        }
    }
    played.unreleased = static_cast<int>(sounding.size());
    return played;
}

} // namespace

TEST(ArpFactoryScripts, EachAssemblesCleanlyAndPlaysTheHeldChord) {
    for (const char* name : {"up-down.txt", "random chord.txt", "octave bounce.txt", "rhythmic gate.txt"}) {
        SCOPED_TRACE(name);
        std::string log;
        const ArpCode code = assemble(readFactoryScript(name), &log);
        EXPECT_FALSE(code.empty());
        EXPECT_EQ(log, "");
    }

    const Played upDown = play(readFactoryScript("up-down.txt"), {48, 52, 55, 60}, 9);
    EXPECT_EQ(upDown.started, (std::vector<int>{48, 52, 55, 60, 55, 52, 48, 52, 55}));
    EXPECT_EQ(upDown.ticks, 9.0f);
    EXPECT_EQ(play(readFactoryScript("up-down.txt"), {60}, 3).started, (std::vector<int>{60, 60, 60}));

    const Played bounce = play(readFactoryScript("octave bounce.txt"), {48, 52, 55}, 7);
    EXPECT_EQ(bounce.started, (std::vector<int>{48, 60, 52, 64, 55, 67, 48}));
    EXPECT_EQ(bounce.unreleased, 1);

    const Played random = play(readFactoryScript("random chord.txt"), {48, 52, 55, 60}, 40);
    ASSERT_EQ(random.started.size(), 40u);
    const std::set<int> distinct(random.started.begin(), random.started.end());
    EXPECT_EQ(distinct, (std::set<int>{48, 52, 55, 60}));
    EXPECT_EQ(random.ticks, 40.0f);
    EXPECT_EQ(random.unreleased, 1);

    // Long, short, short, long, rest: four ticks over nine steps, four notes at each of four hits.
    const Played gate = play(readFactoryScript("rhythmic gate.txt"), {48, 52, 55, 60, 64}, 9);
    EXPECT_EQ(gate.ticks, 4.0f);
    EXPECT_EQ(gate.started.size(), 16u);
    EXPECT_EQ(std::vector<int>(gate.started.begin(), gate.started.begin() + 4),
              (std::vector<int>{48, 52, 55, 60}));
    EXPECT_EQ(gate.unreleased, 0);
    // A chord of two notes: the missing voices are no-note values and play nothing.
    EXPECT_EQ(play(readFactoryScript("rhythmic gate.txt"), {50, 57}, 9).started.size(), 8u);
}
