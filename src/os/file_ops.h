// Writing a file safely, by its logical path (see os/path.h).
#pragma once

#include <cstddef>
#include <string>

namespace os {

// Writes size bytes to the file at logical so that it holds either its old content or the new one,
// whole, whatever happens meanwhile (a full disk, a read-only folder, a crash or a power cut):
//   - a symbolic link is followed: the file it points to gets the new content, the link stays;
//   - the bytes go to a new temporary file beside that file, created exclusively under a name that
//     no other file has, are flushed to the disk and read back;
//   - the temporary file takes the old file's permission bits and is moved over it in one step,
//     and the move itself is flushed to the disk (on POSIX systems, the folder).
// Its folder must exist; a folder or any other file that is not a regular file is never replaced.
// On any failure the temporary file is removed and the file keeps what it held. True on success;
// on failure error (when given) receives the reason in the system's words ("No such file or
// directory", "Permission denied", ...).
bool writeFileSafely(const std::string& logical, const void* data, size_t size, std::string* error = nullptr);

// The system's text for an errno value, as the C library and the POSIX file calls set it.
std::string errorText(int errnum);

// Removes a file; true when it is gone.
bool removeFile(const std::string& logical);

} // namespace os
