// Platforms without system dialogs: nothing is chosen and every question is answered no.
#if !defined(_WIN32)

#include "gui/dialogs.h"

namespace gui {

std::string askSaveFileName(const SaveFileRequest& /*request*/) {
    return {};
}

bool askYesNo(uintptr_t /*owner*/, const std::string& /*text*/, const std::string& /*caption*/) {
    return false;
}

} // namespace gui

#endif
