// setChunk on arbitrary bytes: validation and load, up to the sample maps the chunk selects (the
// input ends when the pool's loader is done with them); no render. One plug-in serves every input
// (building one takes far longer than a load); the input's length picks a preset load (odd) or a
// full state (even).
#include <cstddef>
#include <cstdint>

#include "os/message.h"
#include "plugin/tolvar_brume.h"
#include "pool_idle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tolvar_brume* plugin = static_cast<tolvar_brume*>(createEffectInstance(nullptr));
    if (size > 64 << 20) return 0;
    plugin->setChunk(const_cast<uint8_t*>(data), static_cast<int32_t>(size), (size & 1) != 0);
    waitUntilSamplePoolIdle();
    os::takeShownMessages();
    return 0;
}
