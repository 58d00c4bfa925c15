#include "arp/arp_machine.h"

ArpMachine::ArpMachine() : names{"up", "down"} {}

void ArpMachine::reset() {}

float ArpMachine::run(unsigned scriptIndex) {
    if (scriptIndex != currentScript && scriptIndex < scriptCount()) {
        currentScript = scriptIndex;
        reset();
    }
    return 1.0f;
}
