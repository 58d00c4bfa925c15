// The two questions the preset browser asks while saving (the file to save to, and whether an
// existing file may be overwritten), and the messages of showMessage where the system shows none.
//
// One small interface, so that each platform answers with its own dialogs: the system's file dialog
// and message box on Windows, the kit's modal dialogs drawn in the editor's window elsewhere,
// scripted answers in tests. The platforms' dialogs answer later, from poll (the editor's idle),
// never from inside the kit's event handling, so a window closed while one is up has nothing of it
// left on the stack. Answers arrive on the editor thread. A question that is dismissed without an answer
// (the window closes) never calls its answer.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CFrame;

class PresetDialogs {
public:
    // The longest path the save dialog holds, in bytes (its buffer is 2048 bytes with the NUL).
    static constexpr size_t kMaxPath = 2047;

    using PathAnswer = std::function<void(bool ok, const std::string& path)>;
    using YesNoAnswer = std::function<void(bool yes)>;

    virtual ~PresetDialogs() = default;

    // Asks for the file to save to, offering path (logical form). answer(true, chosen logical path)
    // on OK, answer(false, "") on Cancel.
    virtual void askSaveFileName(CFrame* frame, const std::string& path, PathAnswer answer) = 0;
    // Asks a yes/no question (the text may hold line breaks) under the caption "Tolvar Brume".
    virtual void askYesNo(CFrame* frame, const std::string& text, YesNoAnswer answer) = 0;
    // Shows a message with one OK button under its caption (only where the system shows no message
    // boxes itself, os/message.h). Without a dialog of its own the message is passed over.
    virtual void tell(CFrame* /*frame*/, const std::string& /*text*/, const std::string& /*caption*/) {}
    // Whether a question is waiting for its answer.
    virtual bool busy() const { return false; }
    // Removes an open question without answering (the window is closing).
    virtual void dismiss() {}
    // Delivers an answer given since the last call (the editor's idle calls it); true when one was.
    virtual bool poll() { return false; }
};

// The kit's modal dialogs: a panel over the whole window (which takes every click meant for the
// controls beneath) with a file-name field and OK / Cancel, or a text with Yes / No.
std::unique_ptr<PresetDialogs> createKitDialogs();

// The system's own dialogs (gui/dialogs.h): the save dialog and a yes/no message box, both modal.
// Each is asked at the next poll, outside the kit's event handling; a window that closes during it
// drops its answer. The editor's default on Windows.
std::unique_ptr<PresetDialogs> createSystemDialogs();
