// The arpeggiator's script language: its 27 operations.
//
// A script is a list of lines such as "on $n $vel" or "valid $n @loop". Each operation is a class
// derived from Op; one prototype of each, in a fixed order, forms the operation table, and an
// operation's position in the table is its code. The assembler offers every line to the operations
// in table order, and the first whose parse accepts the words appends its compiled instruction: the
// code word followed by one word per operand (a register index, the bits of an immediate float, or a
// jump target as a word index into the same script). The machine executes an instruction through the
// table by its code.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

class ArpMachine;

// Compiled script: the words of its instructions, one after another.
using ArpCode = std::vector<int32_t>;
// Register name (without '$') -> register index, handed out in order of first mention.
using ArpRegisters = std::map<std::string, int32_t>;

// One label of a script: its word address (-1 until its definition is seen) and the positions of the
// code words that jump to it.
struct ArpLabel {
    int32_t address = -1;
    std::vector<int32_t> references;
};
// Label name (without '@') -> label, ordered by name as byte strings.
using ArpLabels = std::map<std::string, ArpLabel>;

using ArpWords = std::vector<std::string>;

// The number of float registers of the machine; scripts naming more are refused by the assembler.
constexpr int arpRegisterCount = 256;
// The two no-note values: "up" answers +M when no held note lies above, "down" -M when none lies below.
constexpr float arpNoNoteHigh = std::numeric_limits<float>::max();
constexpr float arpNoNoteLow = -std::numeric_limits<float>::max();

// Operation codes, the positions in the operation table.
enum ArpOpCode : int32_t {
    arpOpLo,
    arpOpHi,
    arpOpSet,
    arpOpSetIm,
    arpOpAdd,
    arpOpSub,
    arpOpMul,
    arpOpDiv,
    arpOpMod,
    arpOpUp,
    arpOpDown,
    arpOpValid,
    arpOpInvalid,
    arpOpLessThan,
    arpOpLessThanOrEqualTo,
    arpOpEqualTo,
    arpOpGreaterThan,
    arpOpGreaterThanOrEqualTo,
    arpOpNotEqualTo,
    arpOpGoto,
    arpOpOn,
    arpOpRetune,
    arpOpOff,
    arpOpOnOffs,
    arpOpOffOffs,
    arpOpWait,
    arpOpWaitIm,
    arpOpCount
};

// The number of words of an instruction with this code (2 to 4); 0 for a code outside the table.
int arpInstructionWords(int32_t code);

class Op {
public:
    virtual ~Op() = default;
    // Recognises the words of one script line (word 0 is the mnemonic). On success appends the
    // instruction (opCode, then its operands) and answers true; otherwise answers false and leaves
    // code, registers and labels untouched. A label operand appends a 0 word whose position joins the
    // label's references, for the assembler to fill in.
    virtual bool parse(ArpCode& code, ArpRegisters& registers, ArpLabels& labels, int32_t opCode,
                       const ArpWords& words) const = 0;
    // The operation's syntax line, mostly followed by " // " and a comment.
    virtual const char* getHelpText() const = 0;
    // Performs the instruction at the machine's instruction pointer, which it first moves past the
    // instruction; answers the ticks to wait (0: go on with the next instruction).
    virtual float execute(ArpMachine& machine) const = 0;
};

// Appends one new prototype of each operation, in code order.
void createOpTable(std::vector<Op*>& table);

// The index of a register name; a new name gets the number of names already in the map.
int32_t getRegisterIndex(ArpRegisters& registers, const std::string& name);

// An immediate word as a float: the decimal number that the word spells, read in the "C" locale
// (leading white space skipped, the longest valid prefix taken, 0 when there is no number).
float parseArpImmediate(const std::string& word);
