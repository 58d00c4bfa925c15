/*
 * Builds the preset browser's tree of banks, categories and programs from the factory and user
 * folders, along with the small helpers it needs: folder listing, preset-extension checks,
 * file-name sanitising and menu lookup. scanPresetTrees first lists the bank folders of each root
 * and sorts them. It then fills each bank with its sorted category folders and the preset files in
 * each, and finally drops whatever stays empty.
 */
#include "editor/preset_browser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/data_files.h"
#include "gui/option_menu.h"
#include "os/find_files.h"
#include "os/path.h"

std::vector<std::string> listSubfolders(const std::string& folder) {
    std::vector<std::string> names;
    for (os::DirEntry& entry : os::findFiles(folder + "\\*.*"))
        if (entry.isFolder && entry.name.compare(0, 2, "..") != 0) names.push_back(std::move(entry.name));
    return names;
}

bool hasPresetExtension(const std::string& fileName) {
    if (fileName.size() < 5) return false;
    // The last four characters are lower-cased into a NUL-terminated buffer so strcmp can match
    // them: "Bass.BRZ" gives ".brz". The size check above leaves at least one character for the
    // name.
    char extension[5] = {};
    for (size_t i = 0; i < 4; ++i) {
        const char c = fileName[fileName.size() - 4 + i];
        extension[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::strcmp(extension, ".brz") == 0 || std::strcmp(extension, ".fxp") == 0;
}

bool addPresetFile(CategoryRecord& category, const std::string& fileName) {
    if (!hasPresetExtension(fileName)) return false;
    // Splits four characters from the end, so "Bass.BRZ" becomes {"Bass", ".BRZ"}.
    category.programs.push_back(
        {fileName.substr(0, fileName.size() - 4), fileName.substr(fileName.size() - 4)});
    return true;
}

void listPresetFiles(const std::string& folder, CategoryRecord& category) {
    for (const os::DirEntry& entry : os::findFiles(folder + "\\*.*"))
        if (!entry.isFolder) addPresetFile(category, entry.name);
}

bool sanitiseFileName(std::string& text) {
    bool replaced = false;
    for (char& c : text)
        if (std::strchr("<>:\"/\\|?*", c) && c != 0) {
            c = '_';
            replaced = true;
        }
    return replaced;
}

int findMenuEntry(const COptionMenu* menu, const std::string& text) {
    if (!menu) return -1;
    for (int32_t i = 0; i < menu->getNbEntries(); ++i)
        if (text == menu->getEntry(i)->getTitle()) return i;
    return -1;
}

std::string userDataFolder() {
    // APPDATA is used as it stands on every platform; the other variables are accepted only when
    // they are absolute paths, and they are converted to logical form.
    const std::string appData = os::getEnv("APPDATA");
    if (!appData.empty()) return appData;
#ifdef _WIN32
    return {};
#else
    const std::string xdg = os::getEnv("XDG_DATA_HOME");
    if (!xdg.empty() && xdg[0] == '/') return os::toLogicalPath(xdg);
    const std::string home = os::getEnv("HOME");
    if (home.empty() || home[0] != '/') return {};
    return os::toLogicalPath(home) + "\\.local\\share";
#endif
}

std::string userPatchesRoot(bool create) {
    const std::string base = userDataFolder();
    if (base.empty()) return {};
    const std::string patches = base + "\\" + kUserFolderName + "\\patches";
    // The data folder itself may be missing on a fresh account (or where $XDG_DATA_HOME names a
    // folder not made yet): every missing folder is made.
    if (create) os::createDirectories(patches);
    return patches;
}

std::string factoryPatchesRoot() {
    return moduleFolder() + "\\" + kDataFolderName + "\\patches";
}

std::vector<BankRecord> scanPresetTrees(const std::string& factoryRoot, const std::string& userRoot) {
    std::vector<BankRecord> banks;
    banks.reserve(32);
    // The factory root is listed before the user root, which is what lets the stable sort below
    // keep a factory bank ahead of a user bank of the same name.
    for (const std::string& root : {factoryRoot, userRoot}) {
        if (root.empty()) continue;
        for (std::string& name : listSubfolders(root)) {
            banks.push_back({root, std::move(name), {}});
            banks.back().categories.reserve(20);
        }
    }
    std::stable_sort(banks.begin(), banks.end(), [](const BankRecord& a, const BankRecord& b) {
        const bool ka = a.name.find("Kelvane") != std::string::npos;
        const bool kb = b.name.find("Kelvane") != std::string::npos;
        if (ka != kb) return ka;
        return a.name < b.name; // byte order: char_traits<char> compares as unsigned char
    });
    // Categories are read only after the banks are sorted, each from the folder root + "\" + name.
    for (BankRecord& bank : banks) {
        const std::string bankFolder = bank.root + "\\" + bank.name;
        std::vector<std::string> names = listSubfolders(bankFolder);
        std::stable_sort(names.begin(), names.end());
        for (std::string& name : names) {
            CategoryRecord category{std::move(name), {}};
            category.programs.reserve(30);
            listPresetFiles(bankFolder + "\\" + category.name, category);
            // A category without any preset file is never added; a bank left with no categories is
            // removed below.
            if (!category.programs.empty()) bank.categories.push_back(std::move(category));
        }
    }
    banks.erase(std::remove_if(banks.begin(), banks.end(),
                               [](const BankRecord& bank) { return bank.categories.empty(); }),
                banks.end());
    return banks;
}
