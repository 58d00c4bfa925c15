// Directory search: the entries of one folder whose names match a wildcard pattern.
#pragma once

#include <string>
#include <vector>

namespace os {

struct DirEntry {
    std::string name; // the bare name, as the file system spells it
    bool isFolder;    // a folder, or a symbolic link to one
};

// Lists the entries of a folder. logicalPattern is a logical folder, a '\', then a pattern on
// names: '*' matches any run of characters, '?' exactly one, other characters match without
// regard to ASCII letter case; "*" and "*.*" match every name. A pattern without '\' searches
// the current folder.
//
// - The entries "." and ".." are never returned, so callers need not skip them.
// - Names containing '\' or '|' are skipped: they would break logical paths and the
//   '|'-separated option lists that file names are shown in.
// - A symbolic link is reported as what it points to; a broken link is skipped.
// - A missing folder (or one that cannot be read) gives an empty list.
// - The order is fixed, whatever the file system's own order: see nameLess.
std::vector<DirEntry> findFiles(const std::string& logicalPattern);

// The order of findFiles: names compared by their ASCII upper-case form, byte by byte (as
// unsigned), and names equal in that form by their own bytes ("A" < "a" < "aB" < "ab" < "b" <
// "Zed" < "_x").
bool nameLess(const std::string& a, const std::string& b);

// Whether name matches the pattern as findFiles matches it.
bool wildcardMatch(const std::string& pattern, const std::string& name);

} // namespace os
