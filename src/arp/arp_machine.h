// The arpeggiator machine: holds the compiled scripts and runs the selected one at each step.
//
// Stand-in: offers the built-in script names "up" and "down" and answers one tick per step without
// playing notes, until the script language lands; the signatures are final.
#pragma once

#include <string>
#include <vector>

class SynthEngine;

class ArpMachine {
public:
    ArpMachine();
    ArpMachine(const ArpMachine&) = delete;
    ArpMachine& operator=(const ArpMachine&) = delete;

    // Clears the registers and restarts the current script.
    void reset();
    // Runs one arpeggiator step of script index and answers the ticks to wait until the next step.
    float run(unsigned scriptIndex);

    // Script names, in index order: "up", "down", then the user scripts.
    const std::vector<std::string>& scriptNames() const { return names; }
    unsigned scriptCount() const { return static_cast<unsigned>(names.size()); }

    SynthEngine* engine = nullptr; // set by the engine right after it has built the machine
    unsigned currentScript = 0;

private:
    std::vector<std::string> names;
};
