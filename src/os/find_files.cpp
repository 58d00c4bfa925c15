/*
 * Lists the entries of one folder whose names match a wildcard and sorts them into a fixed order.
 * findFiles splits the pattern at its last '\' and enumerates the folder with the platform's own
 * call. It drops "." and ".." and names holding '\' or '|', keeps names that wildcardMatch
 * accepts, and sorts them with nameLess. Both comparisons fold only ASCII a to z to upper case.
 */
#include "os/find_files.h"

#include <algorithm>

#include "os/path.h"

#ifdef _WIN32
#include <io.h>

#include "os/wide_win32.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace os {

namespace {

unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

bool isDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool usableName(const std::string& name) {
    return name.find_first_of("\\|") == std::string::npos;
}

} // namespace

// Example: "aB" and "ab" are equal when upper-cased and have the same length, so the second loop
// decides at 'B' (0x42) against 'b' (0x62), which puts "aB" first.
bool nameLess(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ua = upper(static_cast<unsigned char>(a[i]));
        const unsigned char ub = upper(static_cast<unsigned char>(b[i]));
        if (ua != ub) return ua < ub;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Equal without regard to case: the plain bytes decide, so the order is total.
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb;
    }
    return false;
}

bool wildcardMatch(const std::string& pattern, const std::string& name) {
    if (pattern == "*" || pattern == "*.*") return true;
    // Greedy match that backtracks to the last '*': linear in practice, never exponential.
    size_t p = 0, n = 0;
    size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || upper(static_cast<unsigned char>(pattern[p])) ==
                                             upper(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<DirEntry> findFiles(const std::string& logicalPattern) {
    std::vector<DirEntry> entries;
    const size_t cut = logicalPattern.rfind('\\');
    const std::string namePattern =
        cut == std::string::npos ? logicalPattern : logicalPattern.substr(cut + 1);
    // A pattern ending in '\' has no name part and gives an empty list.
    if (namePattern.empty()) return entries;

#ifdef _WIN32
    struct _wfinddata_t data;
    const intptr_t search = _wfindfirst(toWide(logicalPattern).c_str(), &data);
    if (search == -1) return entries;
    do {
        std::string name = fromWide(data.name);
        // In this do-while, continue jumps to the condition, so _wfindnext still runs for a
        // skipped entry.
        if (name.empty() || isDotEntry(name.c_str())) continue;
        if (!usableName(name) || !wildcardMatch(namePattern, name)) continue;
        entries.push_back({std::move(name), (data.attrib & _A_SUBDIR) != 0});
    } while (_wfindnext(search, &data) == 0);
    _findclose(search);
#else
    std::string folder;
    // "\name" searches the root, and other folder parts are turned into real paths first.
    if (cut == std::string::npos)
        folder = ".";
    else if (cut == 0)
        folder = "/";
    else
        folder = toRealPath(logicalPattern.substr(0, cut));

    DIR* dir = opendir(folder.c_str());
    if (!dir) return entries;
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (isDotEntry(entry->d_name)) continue;
        std::string name = entry->d_name;
        if (!usableName(name) || !wildcardMatch(namePattern, name)) continue;
        // stat follows symbolic links: a link counts as its target, a broken one fails.
        struct stat info;
        // The name is looked up relative to the open folder's descriptor, so no path is built for
        // each entry.
        if (fstatat(dirFd, entry->d_name, &info, 0) != 0) continue;
        entries.push_back({std::move(name), S_ISDIR(info.st_mode)});
    }
    closedir(dir);
#endif

    // Sorting happens after filtering, so the result does not depend on the order in which the
    // platform enumerates entries.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return nameLess(a.name, b.name); });
    return entries;
}

} // namespace os
