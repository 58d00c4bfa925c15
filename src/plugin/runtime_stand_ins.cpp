// Linked into the Linux module only when it carries its own C++ runtime (static libstdc++). That
// runtime refers to arc4random, which the C library has only since version 2.36, for a
// std::random_device source this program never uses; the reference alone would keep the module from
// loading on distributions with an older C library (Ubuntu 22.04 has 2.35). This stand-in satisfies
// it inside the module (hidden, like every symbol but the entries), with the kernel's random bytes.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

extern "C" uint32_t arc4random(void) {
    uint32_t value = 0;
    while (getrandom(&value, sizeof value, 0) < 0 && errno == EINTR) {}
    return value;
}
