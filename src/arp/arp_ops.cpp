#include "arp/arp_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "arp/arp_machine.h"
#include "core/numeric.h"
#include "os/c_number.h"

namespace {

// Mnemonic and operand forms of each operation, by code: 'r' a register word ("$name"), 'k' an
// immediate word (anything not starting with '$'), 'L' a label word ("@name").
struct OpForm {
    const char* mnemonic;
    const char* operands;
};

constexpr OpForm opForms[arpOpCount] = {
    {"lo", "r"},       {"hi", "r"},   {"set", "rr"}, {"set", "rk"},     {"add", "rr"}, {"sub", "rr"},
    {"mul", "rr"},     {"div", "rr"}, {"mod", "rr"}, {"up", "r"},       {"down", "r"}, {"valid", "rL"},
    {"invalid", "rL"}, {"lt", "rrL"}, {"le", "rrL"}, {"eq", "rrL"},     {"gt", "rrL"}, {"ge", "rrL"},
    {"ne", "rrL"},     {"goto", "L"}, {"on", "rr"},  {"retune", "rrr"}, {"off", "r"},  {"on", "rrk"},
    {"off", "rk"},     {"wait", "r"}, {"wait", "k"},
};

// The common recognition of a line: the word count, the exact mnemonic and each operand's form are
// checked before anything is written, so a line that does not match leaves everything untouched.
bool parseForm(ArpCode& code, ArpRegisters& registers, ArpLabels& labels, int32_t opCode,
               const ArpWords& words, int32_t formCode) {
    const OpForm& form = opForms[formCode];
    const size_t operands = std::strlen(form.operands);
    if (words.size() != operands + 1 || words[0] != form.mnemonic) return false;
    for (size_t i = 0; i < operands; ++i) {
        const std::string& word = words[i + 1];
        const char first = word.empty() ? '\0' : word[0];
        switch (form.operands[i]) {
        case 'r':
            if (first != '$') return false;
            break;
        case 'L':
            if (first != '@') return false;
            break;
        default:
            if (first == '$') return false;
            break;
        }
    }
    code.push_back(opCode);
    for (size_t i = 0; i < operands; ++i) {
        const std::string& word = words[i + 1];
        switch (form.operands[i]) {
        case 'r': code.push_back(getRegisterIndex(registers, word.substr(1))); break;
        case 'L': {
            ArpLabel& label = labels[word.substr(1)];
            label.references.push_back(static_cast<int32_t>(code.size()));
            code.push_back(0);
            break;
        }
        default: code.push_back(static_cast<int32_t>(floatToBits(parseArpImmediate(word)))); break;
        }
    }
    return true;
}

float immediate(int32_t word) {
    return bitsToFloat(static_cast<uint32_t>(word));
}

// A value that stands for no note: either no-note value, or not a number.
bool isNoNote(float x) {
    return x == arpNoNoteHigh || x == arpNoNoteLow || std::isnan(x);
}

// Whether a note, velocity or new-note value may reach the engine: finite and inside the int range, so
// that its conversion to an integer is defined.
bool usable(float x) {
    const double d = x;
    return std::isfinite(d) && d > -2147483649.0 && d < 2147483648.0;
}

// The held-note list as the operations read it: the count is read once and limited to the list's size,
// since another thread's reset may empty the list while a script runs.
int32_t heldNotes(const ArpMachine& m, const int8_t*& notes) {
    notes = nullptr;
    if (!m.engine) return 0;
    int32_t count = 0;
    notes = m.engine->arpHeldNotes(count);
    if (!notes) return 0;
    return std::clamp<int32_t>(count, 0, arpRegisterCount);
}

} // namespace

int arpInstructionWords(int32_t code) {
    if (code < 0 || code >= arpOpCount) return 0;
    return 1 + static_cast<int>(std::strlen(opForms[code].operands));
}

int32_t getRegisterIndex(ArpRegisters& registers, const std::string& name) {
    const auto found = registers.find(name);
    if (found != registers.end()) return found->second;
    const int32_t index = static_cast<int32_t>(registers.size());
    registers.emplace(name, index);
    return index;
}

float parseArpImmediate(const std::string& word) {
    // Beyond the float range the IEEE conversion gives an infinity (1e39 reads as +inf).
    return static_cast<float>(os::parseDoubleC(word.c_str()));
}

// One class per operation; each holds nothing but its type.
#define BRUME_ARP_OP(Class, code, help)                                                                      \
    class Class final : public Op {                                                                          \
    public:                                                                                                  \
        bool parse(ArpCode& c, ArpRegisters& r, ArpLabels& l, int32_t opCode,                                \
                   const ArpWords& w) const override {                                                       \
            return parseForm(c, r, l, opCode, w, code);                                                      \
        }                                                                                                    \
        const char* getHelpText() const override { return help; }                                            \
        float execute(ArpMachine& m) const override;                                                         \
    };

BRUME_ARP_OP(Op_Lo, arpOpLo, "lo $a // set $a to lowest pressed key")
BRUME_ARP_OP(Op_Hi, arpOpHi, "hi $a // set $a to highest pressed key")
BRUME_ARP_OP(Op_Set, arpOpSet, "set $a $b // copy $b to $a")
BRUME_ARP_OP(Op_SetIm, arpOpSetIm, "set $a 7 // set $a to 7")
BRUME_ARP_OP(Op_Add, arpOpAdd, "add $a $b // set $a to $a + $b")
BRUME_ARP_OP(Op_Sub, arpOpSub, "sub $a $b // set $a to $a - $b")
BRUME_ARP_OP(Op_Mul, arpOpMul, "mul $a $b // set $a to $a * $b")
BRUME_ARP_OP(Op_Div, arpOpDiv, "div $a $b // set $a to $a / $b")
BRUME_ARP_OP(Op_Mod, arpOpMod, "mod $a $b // set $a to $a % $b")
BRUME_ARP_OP(Op_Up, arpOpUp, "up $note")
BRUME_ARP_OP(Op_Down, arpOpDown, "down $note")
BRUME_ARP_OP(Op_Valid, arpOpValid, "valid $note @label")
BRUME_ARP_OP(Op_Invalid, arpOpInvalid, "invalid $note @label")
BRUME_ARP_OP(Op_LessThan, arpOpLessThan, "lt $var $var @label")
BRUME_ARP_OP(Op_LessThanOrEqualTo, arpOpLessThanOrEqualTo, "le $var $var @label")
BRUME_ARP_OP(Op_EqualTo, arpOpEqualTo, "eq $var $var @label")
BRUME_ARP_OP(Op_GreaterThan, arpOpGreaterThan, "gt $var $var @label")
BRUME_ARP_OP(Op_GreaterThanOrEqualTo, arpOpGreaterThanOrEqualTo, "ge $var $var @label")
BRUME_ARP_OP(Op_NotEqualTo, arpOpNotEqualTo, "ne $var $var @label")
BRUME_ARP_OP(Op_Goto, arpOpGoto, "goto @label")
BRUME_ARP_OP(Op_On, arpOpOn, "on $note $vel")
BRUME_ARP_OP(Op_Retune, arpOpRetune, "retune $note $newnote $vel")
BRUME_ARP_OP(Op_Off, arpOpOff, "off $note")
BRUME_ARP_OP(Op_OnOffs, arpOpOnOffs, "on $note $vel 12")
BRUME_ARP_OP(Op_OffOffs, arpOpOffOffs, "off $note 12")
BRUME_ARP_OP(Op_Wait, arpOpWait, "wait $ticks")
BRUME_ARP_OP(Op_WaitIm, arpOpWaitIm, "wait 1")

#undef BRUME_ARP_OP

float Op_Lo::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(2);
    const int8_t* notes;
    const int32_t count = heldNotes(m, notes);
    m.reg(w[1]) = count > 0 ? static_cast<float>(notes[0]) : arpNoNoteHigh;
    return 0.0f;
}

float Op_Hi::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(2);
    const int8_t* notes;
    const int32_t count = heldNotes(m, notes);
    m.reg(w[1]) = count > 0 ? static_cast<float>(notes[count - 1]) : arpNoNoteLow;
    return 0.0f;
}

float Op_Set::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    m.reg(w[1]) = m.reg(w[2]);
    return 0.0f;
}

float Op_SetIm::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    m.reg(w[1]) = immediate(w[2]);
    return 0.0f;
}

float Op_Add::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    m.reg(w[1]) = m.reg(w[1]) + m.reg(w[2]);
    return 0.0f;
}

float Op_Sub::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    m.reg(w[1]) = m.reg(w[1]) - m.reg(w[2]);
    return 0.0f;
}

float Op_Mul::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    m.reg(w[1]) = m.reg(w[1]) * m.reg(w[2]);
    return 0.0f;
}

// Division and remainder by a value of magnitude 0.01 or less (or not a number) are skipped.
float Op_Div::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    const float b = m.reg(w[2]);
    if (std::fabs(b) > 0.01f) m.reg(w[1]) = m.reg(w[1]) / b;
    return 0.0f;
}

float Op_Mod::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    const float b = m.reg(w[2]);
    if (std::fabs(b) > 0.01f) m.reg(w[1]) = std::fmod(m.reg(w[1]), b);
    return 0.0f;
}

// The list is ascending: the first entry above a is the next higher distinct note.
float Op_Up::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(2);
    const int8_t* notes;
    const int32_t count = heldNotes(m, notes);
    float& a = m.reg(w[1]);
    float next = arpNoNoteHigh;
    for (int32_t i = 0; i < count; ++i) {
        const float note = static_cast<float>(notes[i]);
        if (note > a) {
            next = note;
            break;
        }
    }
    a = next;
    return 0.0f;
}

float Op_Down::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(2);
    const int8_t* notes;
    const int32_t count = heldNotes(m, notes);
    float& a = m.reg(w[1]);
    float next = arpNoNoteLow;
    for (int32_t i = count - 1; i >= 0; --i) {
        const float note = static_cast<float>(notes[i]);
        if (note < a) {
            next = note;
            break;
        }
    }
    a = next;
    return 0.0f;
}

float Op_Valid::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    if (!isNoNote(m.reg(w[1]))) m.jump(w[2]);
    return 0.0f;
}

float Op_Invalid::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    if (isNoNote(m.reg(w[1]))) m.jump(w[2]);
    return 0.0f;
}

// With a value that is not a number, "gt", "ge" and "eq" jump and "lt", "le" and "ne" do not.
float Op_LessThan::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(4);
    if (m.reg(w[1]) < m.reg(w[2])) m.jump(w[3]);
    return 0.0f;
}

float Op_LessThanOrEqualTo::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(4);
    if (m.reg(w[1]) <= m.reg(w[2])) m.jump(w[3]);
    return 0.0f;
}

float Op_EqualTo::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(4);
    if (!(std::fabs(m.reg(w[1]) - m.reg(w[2])) >= 0.001f)) m.jump(w[3]);
    return 0.0f;
}

float Op_GreaterThan::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(4);
    if (!(m.reg(w[1]) <= m.reg(w[2]))) m.jump(w[3]);
    return 0.0f;
}

float Op_GreaterThanOrEqualTo::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(4);
    if (!(m.reg(w[1]) < m.reg(w[2]))) m.jump(w[3]);
    return 0.0f;
}

float Op_NotEqualTo::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(4);
    if (std::fabs(m.reg(w[1]) - m.reg(w[2])) >= 0.001f) m.jump(w[3]);
    return 0.0f;
}

float Op_Goto::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(2);
    m.jump(w[1]);
    return 0.0f;
}

// The note operations do nothing for a no-note value, and make no call for a note, velocity or new
// note that is not finite or lies outside the integer range.
float Op_On::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    const float n = m.reg(w[1]), v = m.reg(w[2]);
    if (!isNoNote(n) && usable(n) && usable(v) && m.engine) m.engine->arpStartNote(arpNoteByte(n), v);
    return 0.0f;
}

float Op_Retune::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(4);
    const float n = m.reg(w[1]), newNote = m.reg(w[2]), v = m.reg(w[3]);
    if (!isNoNote(n) && usable(n) && usable(newNote) && usable(v) && m.engine)
        m.engine->arpRetuneNote(arpNoteByte(n), newNote, v);
    return 0.0f;
}

float Op_Off::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(2);
    const float n = m.reg(w[1]);
    if (!isNoNote(n) && usable(n) && m.engine) m.engine->arpReleaseNote(arpNoteByte(n));
    return 0.0f;
}

// The offset (semitones) is added to the note as floats before the conversion.
float Op_OnOffs::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(4);
    const float n = m.reg(w[1]), v = m.reg(w[2]);
    const float note = immediate(w[3]) + n;
    if (!isNoNote(n) && usable(note) && usable(v) && m.engine) m.engine->arpStartNote(arpNoteByte(note), v);
    return 0.0f;
}

float Op_OffOffs::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(3);
    const float n = m.reg(w[1]);
    const float note = immediate(w[2]) + n;
    if (!isNoNote(n) && usable(note) && m.engine) m.engine->arpReleaseNote(arpNoteByte(note));
    return 0.0f;
}

float Op_Wait::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(2);
    return m.reg(w[1]);
}

float Op_WaitIm::execute(ArpMachine& m) const {
    const int32_t* w = m.fetch(2);
    return immediate(w[1]);
}

void createOpTable(std::vector<Op*>& table) {
    table.push_back(new Op_Lo);
    table.push_back(new Op_Hi);
    table.push_back(new Op_Set);
    table.push_back(new Op_SetIm);
    table.push_back(new Op_Add);
    table.push_back(new Op_Sub);
    table.push_back(new Op_Mul);
    table.push_back(new Op_Div);
    table.push_back(new Op_Mod);
    table.push_back(new Op_Up);
    table.push_back(new Op_Down);
    table.push_back(new Op_Valid);
    table.push_back(new Op_Invalid);
    table.push_back(new Op_LessThan);
    table.push_back(new Op_LessThanOrEqualTo);
    table.push_back(new Op_EqualTo);
    table.push_back(new Op_GreaterThan);
    table.push_back(new Op_GreaterThanOrEqualTo);
    table.push_back(new Op_NotEqualTo);
    table.push_back(new Op_Goto);
    table.push_back(new Op_On);
    table.push_back(new Op_Retune);
    table.push_back(new Op_Off);
    table.push_back(new Op_OnOffs);
    table.push_back(new Op_OffOffs);
    table.push_back(new Op_Wait);
    table.push_back(new Op_WaitIm);
}

int8_t arpNoteByte(float value) {
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(saturateToInt(value)) & 0xFFu));
}
