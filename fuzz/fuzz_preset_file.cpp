// A preset file's bytes as the preset browser and the start preset read them: the chunk is found
// by its vendor field anywhere in the file, and the bytes from there to the end are loaded as a
// preset, up to the sample maps it selects (the input ends when the pool's loader is done with them).
// One plug-in serves every input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/program_chunk.h"
#include "os/message.h"
#include "plugin/tolvar_brume.h"
#include "pool_idle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tolvar_brume* plugin = static_cast<tolvar_brume*>(createEffectInstance(nullptr));
    if (size > 64 << 20) return 0;
    // The file as read: its bytes and a closing NUL.
    std::vector<uint8_t> file(data, data + size);
    file.push_back(0);
    const int32_t length = static_cast<int32_t>(size);
    const uint8_t* found = chunk::findInBuffer(file.data(), chunk::kVendor, length);
    if (!found) return 0;
    if (found < file.data() || found + 16 > file.data() + length) __builtin_trap();
    plugin->setChunk(const_cast<uint8_t*>(found), length - static_cast<int32_t>(found - file.data()), true);
    waitUntilSamplePoolIdle();
    os::takeShownMessages();
    return 0;
}
