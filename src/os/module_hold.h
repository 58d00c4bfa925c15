// A hold on the module that contains this code, for the time a call of ours runs a message loop of
// the system's (a modal dialog) in which the host may unload the module: the code that loop returns
// into stays loaded.
//
// On Windows the hold is a reference on the module (GetModuleHandleEx); elsewhere no module of ours
// runs such a loop (its dialogs are drawn in the editor's window), and the hold holds nothing.
#pragma once

namespace os {

class ModuleHold {
public:
    ModuleHold();
    // Gives the reference back, unless keep() was called.
    ~ModuleHold();
    ModuleHold(const ModuleHold&) = delete;
    ModuleHold& operator=(const ModuleHold&) = delete;

    // Never gives the reference back: the module stays loaded until the process ends. For when the
    // host may have let go of the module meanwhile, so that this reference is the last one.
    void keep() { kept_ = true; }

private:
    [[maybe_unused]] void* module_ = nullptr;
    bool kept_ = false;
};

} // namespace os
