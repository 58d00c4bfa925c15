// Replacing and removing files by their logical paths (see os/path.h).
#pragma once

#include <string>

namespace os {

// Moves the file from over the file to (which may exist and is then replaced in one step, so
// that to always holds either its old or its new content). Both paths should lie in one folder.
// True on success.
bool replaceFile(const std::string& from, const std::string& to);

// Removes a file; true when it is gone.
bool removeFile(const std::string& logical);

} // namespace os
