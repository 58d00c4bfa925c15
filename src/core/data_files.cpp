#include "core/data_files.h"

#include <cctype>
#include <mutex>

#include "os/find_files.h"
#include "os/path.h"

namespace {

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& cachedFolder() {
    static std::string folder;
    return folder;
}

} // namespace

std::string findModuleFolder() {
    const std::string folder = os::moduleDirectory();
    // A module installed as a symbolic link to the real file (a common way to install one) finds
    // its data folder beside that file when there is none beside the link.
    if (os::isDirectory(folder + "\\" + kDataFolderName)) return folder;
    const std::string resolved = os::resolvedModuleDirectory();
    if (resolved != folder && os::isDirectory(resolved + "\\" + kDataFolderName)) return resolved;
    return folder;
}

const std::string& moduleFolder() {
    // Instances may be built on several threads at once: the first one fills the text under the
    // lock, and the text is never changed again while it is not empty.
    std::lock_guard<std::mutex> lock(folderMutex());
    std::string& folder = cachedFolder();
    if (folder.empty()) folder = findModuleFolder();
    return folder;
}

void forgetModuleFolder() {
    std::lock_guard<std::mutex> lock(folderMutex());
    cachedFolder().clear();
}

bool endsWithNoCase(const std::string& name, const std::string& suffix) {
    if (name.size() < suffix.size()) return false;
    const size_t start = name.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i) {
        const int a = std::tolower(static_cast<unsigned char>(name[start + i]));
        const int b = std::tolower(static_cast<unsigned char>(suffix[i]));
        if (a != b) return false;
    }
    return true;
}

void listDataFilesIn(std::vector<std::string>& files, const std::string& base, const std::string& relative,
                     const std::string& suffix, int depth) {
    std::string pattern = base + "\\";
    if (!relative.empty()) pattern += relative + "\\";
    pattern += "*.*";
    for (const os::DirEntry& entry : os::findFiles(pattern)) {
        if (entry.name.empty()) continue;
        const std::string path = relative.empty() ? entry.name : relative + "\\" + entry.name;
        if (entry.isFolder) {
            // "." and "..", and any name that starts with "..", are never entered.
            const bool dotName = entry.name[0] == '.' && (entry.name.size() == 1 || entry.name[1] == '.');
            if (depth >= 1 && !dotName) listDataFilesIn(files, base, path, suffix, depth - 1);
        } else if (endsWithNoCase(entry.name, suffix)) {
            files.push_back(path);
        }
    }
}

void listDataFiles(std::vector<std::string>& files, const std::string& subfolder, const std::string& suffix) {
    std::string base = moduleFolder();
    if (!subfolder.empty()) base += "\\" + subfolder;
    listDataFilesIn(files, base, std::string(), suffix, 4);
}
