// 64-bit positions in the runtime library's buffered file streams, and the binary mode of the
// standard streams.
#pragma once

#include <cstdint>
#include <cstdio>

namespace os {

// Moves the stream to an absolute or relative position (whence as for fseek); 0 on success, -1
// otherwise (also for a null stream).
int seekFile(FILE* file, int64_t offset, int whence);
// The stream's position, -1 on failure or for a null stream.
int64_t tellFile(FILE* file);
// The length of the stream's file in bytes, leaving the position at the start; -1 on failure.
int64_t fileLength(FILE* file);
// Puts the process's standard input and output streams into binary mode (where text mode differs).
void setStandardStreamsBinary();

} // namespace os
