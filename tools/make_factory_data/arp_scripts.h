// The factory arpeggiator scripts that make_factory_data writes into the data folder's "arps".
#pragma once

#include <filesystem>

// Writes every factory script into arpsFolder (which must exist); false when one cannot be written.
bool writeArpScripts(const std::filesystem::path& arpsFolder);
