// The system dialogs the preset browser asks through: where to save a file, and a yes/no question
// (overwrite an existing preset). On Windows these are the system's save dialog and a message box;
// where a platform has none, the save dialog answers nothing and the question answers no, so that
// nothing is overwritten without the user's word. Texts are UTF-8.
//
// Both are modal: call them from the editor's thread only, never from the audio thread, and never
// from inside the kit's event handling (the host may close the window while they run).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gui {

struct SaveFileRequest {
    uintptr_t owner = 0;   // the native window the dialog belongs to (the editor's), or 0
    std::string title;     // the dialog's title
    std::string folder;    // the folder it starts in (logical form); empty: the system's choice
    std::string name;      // the suggested file name
    std::string extension; // without a dot ("brz"): added when the user types none
    // The file type filters, each a text and its patterns ({"Brume Presets (*.brz)", "*.brz"}).
    std::vector<std::pair<std::string, std::string>> filters;
};

// The chosen file's path in logical form; empty when the user cancelled or there is no dialog.
std::string askSaveFileName(const SaveFileRequest& request);

// A question with Yes and No buttons and a warning icon; true when the user answered yes.
bool askYesNo(uintptr_t owner, const std::string& text, const std::string& caption);

} // namespace gui
