// The plug-in's editor.
//
// In this form the editor has no window: it never opens, so the preset browser's MIDI selections
// (program change, bank and category select), which act only while the window is open, are
// ignored. The window, skin, controls and browser come with the editor's own work.
#pragma once

#include "vst2/audio_effect.h"

class GuiEditor : public AEffEditor {
public:
    explicit GuiEditor(AudioEffect* effect);
    ~GuiEditor() override;

    bool getRect(ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    bool isOpen() override { return false; }

    // Refreshes the window from the parameters; -1 means all of them. Only while open.
    void updateParameter(int index);
    // Shows text in the program name display (the name of a loaded program between asterisks).
    // Only while open.
    void setProgramText(const char* text);
    // The preset browser's MIDI selections; only while the window is open.
    void selectProgram(int program);
    void selectBank(int bank);
    void selectCategory(int category);

private:
    ERect rect_{};
};
