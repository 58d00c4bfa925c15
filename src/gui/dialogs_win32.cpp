// The system dialogs on Windows: GetSaveFileNameW and MessageBoxW with Yes and No.
#if defined(_WIN32)

#include "gui/dialogs.h"

#include <windows.h>

#include <commdlg.h>

#include <vector>

#include "os/wide_win32.h"

namespace gui {

std::string askSaveFileName(const SaveFileRequest& request) {
    // The filters: "text\0patterns\0" each, then one more NUL.
    std::wstring filter;
    for (const auto& [text, patterns] : request.filters) {
        filter += os::toWide(text);
        filter.push_back(L'\0');
        filter += os::toWide(patterns);
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');

    const std::wstring name = os::toWide(request.name), folder = os::toWide(request.folder),
                       title = os::toWide(request.title), extension = os::toWide(request.extension);
    std::vector<wchar_t> file(4096, L'\0');
    name.copy(file.data(), file.size() - 1);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = reinterpret_cast<HWND>(request.owner);
    dialog.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // The folder must exist, read-only files are not offered, and the working folder stays. The
    // file need not exist (a new name is the common case); the browser asks about overwriting an
    // existing one itself, in its own words.
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return {};
    return os::fromWide(file.data());
}

bool askYesNo(uintptr_t owner, const std::string& text, const std::string& caption) {
    return MessageBoxW(reinterpret_cast<HWND>(owner), os::toWide(text).c_str(), os::toWide(caption).c_str(),
                       MB_YESNO | MB_ICONWARNING) == IDYES;
}

} // namespace gui

#endif
