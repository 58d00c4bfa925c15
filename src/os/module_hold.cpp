/*
 * On Windows, takes a reference on the module holding this code at construction, found through the
 * address of a constant inside it, and releases it at destruction unless kept.
 */
#include "os/module_hold.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace os {

#ifdef _WIN32
namespace {
// An address inside this module.
const char anchor = 0;
} // namespace
#endif

ModuleHold::ModuleHold() {
#ifdef _WIN32
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor),
                           &module))
        module_ = module;
#endif
}

ModuleHold::~ModuleHold() {
#ifdef _WIN32
    // module_ stays null when the lookup failed, so a reference that was never taken is not given
    // back.
    if (module_ && !kept_) FreeLibrary(static_cast<HMODULE>(module_));
#endif
}

} // namespace os
