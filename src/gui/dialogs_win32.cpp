// The system dialogs on Windows: GetSaveFileNameA and MessageBoxA with Yes and No.
#if defined(_WIN32)

#include "gui/dialogs.h"

#include <windows.h>

#include <commdlg.h>

#include <cstring>
#include <vector>

namespace gui {

std::string askSaveFileName(const SaveFileRequest& request) {
    // The filter: "label (*.ext)\0*.ext\0\0", built with its NULs.
    std::string filter;
    if (!request.extension.empty()) {
        const std::string pattern = "*." + request.extension;
        filter = (request.filterLabel.empty() ? pattern : request.filterLabel + " (" + pattern + ")");
        filter.push_back('\0');
        filter += pattern;
        filter.push_back('\0');
    }
    filter.push_back('\0');

    std::vector<char> file(4096, '\0');
    std::strncpy(file.data(), request.name.c_str(), file.size() - 1);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = reinterpret_cast<HWND>(request.owner);
    dialog.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = request.folder.empty() ? nullptr : request.folder.c_str();
    dialog.lpstrTitle = request.title.empty() ? nullptr : request.title.c_str();
    dialog.lpstrDefExt = request.extension.empty() ? nullptr : request.extension.c_str();
    // The browser asks about overwriting itself, in its own words.
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameA(&dialog)) return {};
    return std::string(file.data());
}

bool askYesNo(uintptr_t owner, const std::string& text, const std::string& caption) {
    return MessageBoxA(reinterpret_cast<HWND>(owner), text.c_str(), caption.c_str(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

} // namespace gui

#endif
