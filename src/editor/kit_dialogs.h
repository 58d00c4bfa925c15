// The kit's modal dialogs (see preset_dialogs.h): drawn in the editor's window, answered at the
// editor's next idle after a button press.
#pragma once

#include <string>

#include "editor/preset_dialogs.h"
#include "gui/control.h"

class CViewContainer;

class KitDialogs : public PresetDialogs, public CControlListener {
public:
    enum Tag : int32_t { kNone = 0, kOk = 1, kCancel = 2, kField = 3 };

    KitDialogs() = default;
    ~KitDialogs() override;

    void askSaveFileName(CFrame* frame, const std::string& path, PathAnswer answer) override;
    void askYesNo(CFrame* frame, const std::string& text, YesNoAnswer answer) override;
    bool busy() const override { return overlay_ != nullptr; }
    void dismiss() override;
    bool poll() override;
    void valueChanged(CControl* control) override;

    // The open dialog's views (null when none), for tests and the platform's input.
    CViewContainer* overlay() const { return overlay_; }
    CTextEdit* field() const { return field_; }
    CControl* okButton() const { return okButton_; }
    CControl* cancelButton() const { return cancelButton_; }
    // Presses OK (Yes) or Cancel (No) as a click would; false when no dialog is open.
    bool press(bool ok);

private:
    CViewContainer* openPanel(CFrame* frame, int panelHeight);
    void takeDown();

    CFrame* frame_ = nullptr;
    CViewContainer* overlay_ = nullptr;
    CTextEdit* field_ = nullptr;
    CControl* okButton_ = nullptr;
    CControl* cancelButton_ = nullptr;
    int32_t pressed_ = kNone;
    std::string typed_;
    std::string offeredFolder_;
    PathAnswer pathAnswer_;
    YesNoAnswer yesNoAnswer_;
};
