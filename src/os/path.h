// Files, folders and the module's own location.
//
// The program builds every path in its LOGICAL form: components joined by '\', as on Windows.
// Relative names are hashed into saved patches, so the logical text is never rewritten where it
// is built; it becomes a real path only here, at the file-system call (toRealPath).
//
// Logical form of an absolute path on POSIX systems: the real path with every '/' turned into
// '\', so "/usr/lib/vst" is "\usr\lib\vst" and the root folder itself is the empty text (the
// text before the last '\' of "\x.so"). A folder never ends in '\'; callers append "\" + name.
// On Windows the logical form is the real path ("C:\Program Files\VST") in UTF-8, which the
// file calls hand to the system's wide (UTF-16) functions, so any folder name works.
//
// The Windows file system ignores letter case; a POSIX one does not. So when the exact name
// is missing, each component of the path is matched against its folder's entries without
// regard to ASCII letter case (the first match in the order of findFiles wins). Real file
// names containing '\' cannot be reached through a logical path.
#pragma once

#include <cstdio>
#include <string>

namespace os {

// The file path of the loaded module (shared library or program) that holds this code, in the
// platform's real form (UTF-8 on Windows); empty when the platform cannot tell.
std::string moduleFilePath();

// The folder of the module file in logical form, without a trailing '\'. A non-empty override
// (tests) is answered instead.
std::string moduleDirectory();

// Makes moduleDirectory answer logicalFolder; an empty text removes the override.
void setModuleDirectoryOverride(const std::string& logicalFolder);

// The folder of the file the module's path leads to, every symbolic link on the way followed (a
// module reached through a link to it), in logical form; the override when one is set, and
// moduleDirectory's answer where links are not followed (Windows) or the path cannot be resolved.
std::string resolvedModuleDirectory();

// Logical ('\') form of a real path and back. toLogicalPath only swaps separators; toRealPath
// also applies the case-insensitive component match described above.
std::string toLogicalPath(const std::string& realPath);
std::string toRealPath(const std::string& logical);
// The path as shown to people: the platform's own separators ("/tmp/x.brz" on POSIX systems),
// without looking at the file system.
std::string displayPath(const std::string& logical);

// Whether a real path names its file from the top rather than from some folder: on POSIX systems
// it begins with '/'; on Windows with a drive ("C:"), or with '\' or '/' (the drive's root, or a
// network share).
bool isAbsolutePath(const std::string& real);

// Opens a file for the runtime library's buffered streams. Reading modes ("r", "rb", "r+")
// open regular files only: a folder, a device or a pipe answers null, without blocking. Writing
// modes ("w", "a", with 'b' or '+') create the file when it is missing (its folders must exist)
// and refuse anything that exists but is not a regular file. Null on any failure.
FILE* openFile(const std::string& logical, const char* mode);

// Creates one folder (its parent must exist). True when the folder was created or a folder of
// that name (in any letter case) is already there; false otherwise.
bool createDirectory(const std::string& logical);
// Creates the folder and every missing folder above it; true when the folder is there at the end.
bool createDirectories(const std::string& logical);

// Whether the path names a folder / a regular file (symbolic links followed).
bool isDirectory(const std::string& logical);
bool isRegularFile(const std::string& logical);

// The value of an environment variable (UTF-8 on Windows); empty when it is not set.
std::string getEnv(const char* name);

// The folder for the user's own data (presets), in logical form: the folder the environment
// variable "APPDATA" names (on Windows the user's roaming application data). Where it is not set
// (Linux), $XDG_CONFIG_HOME, else $HOME/.config; empty when none of these is set.
std::string appDataFolder();

} // namespace os
