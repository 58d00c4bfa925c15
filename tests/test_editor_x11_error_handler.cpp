// The X error handler of a host that loads the module, opens and closes its editor, closes the
// plug-in and unloads the module (Xvfb in CI): the host's own handler gets the errors of the host's
// connection while the editor is open, and still after the unload, when no code of the module is
// left to call. Run in a process of its own (a death test), since a handler left behind by the
// module would end the process. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_portable.h"
#include "vst2/aeffect.h"

namespace {

int hostErrors = 0;

intptr_t BRUME_VSTCALL hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

int hostHandler(Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}

// One error on the host's connection: mapping a window that no longer exists. Answers whether the
// host's handler got it.
bool hostError(Display* display) {
    const int before = hostErrors;
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XMapWindow(display, gone);
    XSync(display, False);
    return hostErrors == before + 1;
}

// The host's run; its exit code tells how far it got (0: every error reached the host's handler).
[[noreturn]] void hostRun() {
    Display* display = nullptr;
    for (int attempt = 0; attempt < 200 && !display; ++attempt) {
        display = XOpenDisplay(nullptr);
        if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!display) std::_Exit(10);
    XSetErrorHandler(hostHandler);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1021, 715, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    // Loaded as a host loads a plug-in, so that closing the module unloads it.
    void* module = loadTestModule(BRUME_MODULE_PATH);
    if (!module) std::_Exit(11);
    auto* entry = reinterpret_cast<AEffect*(BRUME_VSTCALL*)(audioMasterCallback)>(
        findTestSymbol(module, "VSTPluginMain"));
    AEffect* effect = entry ? entry(hostCallback) : nullptr;
    if (!effect) std::_Exit(12);
    auto dispatch = [effect](int32_t opcode, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f);
    };
    if (dispatch(effEditOpen, reinterpret_cast<void*>(parent)) != 1) std::_Exit(13);
    for (int i = 0; i < 5; ++i) dispatch(effEditIdle);
    if (!hostError(display)) std::_Exit(1); // while the editor is open
    dispatch(effEditClose);
    if (!hostError(display)) std::_Exit(2); // after the editor closed
    dispatch(effClose);
    closeTestModule(module);
    // The module is gone (unless the system keeps it), and with it any handler of its own.
    if (!hostError(display)) std::_Exit(3);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    std::_Exit(0);
}

} // namespace

TEST(EditorX11ErrorHandler, HostHandlerGetsItsErrorsWhileTheEditorIsOpenAndAfterTheModuleIsGone) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) GTEST_SKIP() << "no DISPLAY: run under xvfb-run";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(hostRun(), ::testing::ExitedWithCode(0), "");
}
