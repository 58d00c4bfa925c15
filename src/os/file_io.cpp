/*
 * Wraps each platform's 64-bit seek and tell calls behind one signature, and fileLength combines
 * them by seeking to the end, reading the position and seeking back to the start.
 */
#include "os/file_io.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/types.h>
#endif

namespace os {

int seekFile(FILE* file, int64_t offset, int whence) {
    if (!file) return -1;
#ifdef _WIN32
    return _fseeki64(file, offset, whence) == 0 ? 0 : -1;
#else
    return fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
#endif
}

int64_t tellFile(FILE* file) {
    if (!file) return -1;
#ifdef _WIN32
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

int64_t fileLength(FILE* file) {
    if (seekFile(file, 0, SEEK_END) != 0) return -1;
    const int64_t length = tellFile(file);
    // A failed return to the start gives -1, even when the length was already read.
    if (seekFile(file, 0, SEEK_SET) != 0) return -1;
    return length;
}

void setStandardStreamsBinary() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

} // namespace os
