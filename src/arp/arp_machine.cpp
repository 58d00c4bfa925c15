/*
 * Builds the operation table and the script list, then runs the selected script one step at a
 * time. The table is filled before any script is assembled, since assembly and execution both find
 * operations by code there. The built-in scripts are added first, so they keep indexes 0 and 1.
 * run executes instructions until one answers a nonzero wait, and restarts the script with cleared
 * registers when no whole instruction starts at the pointer.
 */
#include "arp/arp_machine.h"

#include <algorithm>
#include <cmath>

#include "arp/arp_assembler.h"

const char* const arpBuiltInUp =
    "set $vel .5\nlo $n\n@loop\non $n $vel\nwait 1\noff $n\nup $n\nvalid $n @loop";
const char* const arpBuiltInDown =
    "set $vel .5\nhi $n\n@loop\non $n $vel\nwait 1\noff $n\ndown $n\nvalid $n @loop";

ArpMachine::ArpMachine(bool loadUserScripts) {
    createOpTable(table);
    addScript("up", arpBuiltInUp);
    addScript("down", arpBuiltInDown);
    if (loadUserScripts) loadArpScripts(scripts, names, table);
    currentScript = 0;
    reset();
}

ArpMachine::~ArpMachine() {
    // The table owns its prototypes; they are deleted in reverse order of creation.
    for (auto op = table.rbegin(); op != table.rend(); ++op) delete *op;
}

int ArpMachine::addScript(const std::string& name, std::string_view text, const char* nameInMessages,
                          FILE* log) {
    ArpCode code;
    assembleArpScript(code, text, table, nameInMessages, log);
    // An empty result means the text gave no code; nothing is appended, so names and scripts stay
    // the same length.
    if (code.empty()) return -1;
    scripts.push_back(std::move(code));
    names.push_back(name);
    return static_cast<int>(scripts.size()) - 1;
}

void ArpMachine::reset() {
    std::fill(std::begin(registers), std::end(registers), 0.0f);
    ip = 0;
}

bool ArpMachine::instructionReady() const {
    if (currentScript >= scripts.size()) return false;
    const ArpCode& code = scripts[currentScript];
    if (ip < 0 || static_cast<size_t>(ip) >= code.size()) return false;
    const int words = arpInstructionWords(code[static_cast<size_t>(ip)]);
    // The whole instruction must fit so that fetch never reads past the script; e.g. a 3-word
    // instruction at ip 5 needs at least 8 words.
    return words > 0 && static_cast<size_t>(ip) + static_cast<size_t>(words) <= code.size();
}

float ArpMachine::run(unsigned scriptIndex) {
    if (scriptIndex != currentScript && scriptIndex < scriptCount()) {
        currentScript = scriptIndex;
        reset();
    }
    for (int executed = 0; executed < maxInstructionsPerRun; ++executed) {
        // Running off the end starts the script over with cleared registers.
        if (!instructionReady()) {
            reset();
            if (!instructionReady()) return 1.0f; // no script to run
        }
        const int32_t code = scripts[currentScript][static_cast<size_t>(ip)];
        const float ticks = table[static_cast<size_t>(code)]->execute(*this);
        // A zero or NaN answer moves on to the next instruction; "wait 1" answers 1 and ends this
        // step.
        if (ticks != 0.0f && !std::isnan(ticks)) return ticks;
    }
    return 1.0f;
}
