// Platforms without a window layer yet: every frame works headless.
#if !defined(__linux__) && !defined(_WIN32)

#include "gui/platform_window.h"

namespace gui {

std::unique_ptr<PlatformWindow> createPlatformWindow(void* /*parent*/, const CRect& /*size*/) {
    return nullptr;
}

} // namespace gui

#endif
