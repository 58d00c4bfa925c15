// The editor's picture as a PNG file, for documentation and for a look at the skin.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Builds a plug-in instance in this process, opens its editor (in a window of its own where there
// is a display, see host_window.h; offscreen otherwise), lets it draw, and writes what the frame
// buffer holds to path as an RGB PNG. The settings ({ID, VALUE}, read as --param reads them) are
// applied first, in order, so that the picture can show any page. Answers the process exit code (0
// on success) and reports failures on stderr.
int writeEditorPng(const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& settings = {});
