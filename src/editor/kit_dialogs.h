// The kit's modal dialogs (see preset_dialogs.h): drawn in the editor's window, answered at the
// editor's next idle after a button press.
#pragma once

#include <string>
#include <vector>

#include "editor/preset_dialogs.h"
#include "gui/control.h"

class CViewContainer;

// The text as it fits width pixels in the kit's font: whole when it fits, otherwise its beginning
// and its end around "..." (a long path keeps its root and its file name in sight).
std::string shortenInMiddle(const std::string& text, CCoord width);

class KitDialogs : public PresetDialogs, public CControlListener {
public:
    enum Tag : int32_t { kNone = 0, kOk = 1, kCancel = 2, kField = 3 };

    KitDialogs() = default;
    ~KitDialogs() override;

    void askSaveFileName(CFrame* frame, const std::string& path, PathAnswer answer) override;
    void askYesNo(CFrame* frame, const std::string& text, YesNoAnswer answer) override;
    void tell(CFrame* frame, const std::string& text, const std::string& caption) override;
    bool busy() const override { return overlay_ != nullptr; }
    void dismiss() override;
    bool poll() override;
    void valueChanged(CControl* control) override;

    // The open dialog's views (null when none), for tests and the platform's input.
    CViewContainer* overlay() const { return overlay_; }
    CTextEdit* field() const { return field_; }
    CControl* okButton() const { return okButton_; }
    CControl* cancelButton() const { return cancelButton_; }
    // The lines a question or message shows (its caption first), as drawn; for the save dialog its
    // caption and the folder the name is saved in.
    const std::vector<std::string>& lines() const { return lines_; }
    // Presses OK (Yes) or Cancel (No) as a click would; false when no dialog is open.
    bool press(bool ok);

private:
    CViewContainer* openPanel(CFrame* frame, int panelHeight);
    // The caption and the lines of text over one button (ok) or two (ok, cancel).
    bool openText(CFrame* frame, const std::string& caption, const std::string& text, const char* ok,
                  const char* cancel);
    void takeDown();

    CFrame* frame_ = nullptr;
    CViewContainer* overlay_ = nullptr;
    CTextEdit* field_ = nullptr;
    CControl* okButton_ = nullptr;
    CControl* cancelButton_ = nullptr;
    std::vector<std::string> lines_;
    int32_t pressed_ = kNone;
    std::string typed_;
    std::string offeredFolder_;
    PathAnswer pathAnswer_;
    YesNoAnswer yesNoAnswer_;
};
