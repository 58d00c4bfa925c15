// The arpeggiator machine: holds every arpeggiator script in compiled form and runs the selected one.
//
// The engine calls run at each arpeggiator step; the machine executes instructions of the current
// script until one asks to wait, playing notes through the engine's note functions on the way, and
// answers the ticks to wait until the next step. The scripts are the built-in "up" and "down" followed
// by every script file under the data folder's "arps", all assembled when the machine is built (on the
// thread that builds the plug-in instance, never on the audio thread); the audio thread only switches
// between them by index.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "arp/arp_engine.h"
#include "arp/arp_ops.h"

// The texts of the two built-in scripts.
extern const char* const arpBuiltInUp;
extern const char* const arpBuiltInDown;

class ArpMachine {
public:
    // At most this many instructions run per step; a script that never waits then answers one tick.
    static constexpr int maxInstructionsPerRun = 100;

    // Builds the operation table and assembles "up" and "down", then (when loadUserScripts) every
    // script file under the arps folder, rewriting its "assembler.log".
    explicit ArpMachine(bool loadUserScripts = true);
    ~ArpMachine();
    ArpMachine(const ArpMachine&) = delete;
    ArpMachine& operator=(const ArpMachine&) = delete;

    // Clears the registers and restarts the current script at its first instruction.
    void reset();
    // Runs one arpeggiator step of script index and answers the ticks to wait until the next step. An
    // index other than the current one that names a script selects it and resets; an index beyond the
    // scripts keeps the current script running. Allocates nothing and ends after at most 100
    // instructions.
    float run(unsigned scriptIndex);

    // Assembles text and, when it gives code, appends it as a script named name; answers the script's
    // index, or -1 when it gave no code (errors go to log when one is given). Not for the audio thread:
    // call it before the machine runs, on the thread that built it.
    int addScript(const std::string& name, std::string_view text, const char* nameInMessages = nullptr,
                  FILE* log = nullptr);

    // Script names, in index order: "up", "down", then the user scripts.
    const std::vector<std::string>& scriptNames() const { return names; }
    unsigned scriptCount() const { return static_cast<unsigned>(names.size()); }
    const std::vector<ArpCode>& compiledScripts() const { return scripts; }
    const std::vector<Op*>& operationTable() const { return table; }

    // Used by the operations while they execute.
    // The instruction at the instruction pointer, whose words are moved past.
    const int32_t* fetch(int words) {
        const int32_t* instruction = scripts[currentScript].data() + ip;
        ip += words;
        return instruction;
    }
    // Continues at word target of the current script.
    void jump(int32_t target) { ip = target; }
    float& reg(int32_t index) { return registers[index]; }
    float registerValue(int index) const { return registers[index]; }
    int32_t instructionPointer() const { return ip; }

    ArpEngine* engine = nullptr; // set by the engine right after it has built the machine
    unsigned currentScript = 0;

private:
    // Whether a whole instruction of a known operation starts at the instruction pointer.
    bool instructionReady() const;

    int32_t ip = 0; // word index of the next instruction in the current script
    std::vector<Op*> table;
    float registers[arpRegisterCount] = {};
    std::vector<std::string> names;
    std::vector<ArpCode> scripts;
};
