// The module's entry: the one exported function a host calls after loading the module. Hosts
// look for "VSTPluginMain" first and for "main" in older ones; both names lead here.
#include "vst2/audio_effect.h"

// Builds the plug-in object for one host instance; null when that fails.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
// Sends the messages' whole texts to the log in the user folder.
void useUserMessageLog();

#if defined(_WIN32)
#define BRUME_VST_EXPORT __declspec(dllexport)
#else
#define BRUME_VST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

BRUME_VST_EXPORT AEffect* BRUME_VSTCALL VSTPluginMain(audioMasterCallback audioMaster) {
    if (!audioMaster) return nullptr;
    // A host that does not answer its version predates the interface this module speaks.
    if (!audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f)) return nullptr;
    useUserMessageLog();
    AudioEffect* effect = createEffectInstance(audioMaster);
    if (!effect) return nullptr;
    return effect->getAeffect();
}

// The same entry under the name older hosts look for. A C++ function may not be called main with
// this signature, so the exported symbol gets that name from the linker or the assembler.
#if defined(_MSC_VER) && defined(_M_IX86)
#pragma comment(linker, "/EXPORT:main=_VSTPluginMain")
#elif defined(_MSC_VER)
#pragma comment(linker, "/EXPORT:main=VSTPluginMain")
#elif defined(_WIN32)
// mingw-w64: exports.def names both entries, main as an alias of VSTPluginMain.
#else
BRUME_VST_EXPORT AEffect* BRUME_VSTCALL mainEntry(audioMasterCallback audioMaster) __asm__("main");

AEffect* BRUME_VSTCALL mainEntry(audioMasterCallback audioMaster) {
    return VSTPluginMain(audioMaster);
}
#endif
}
