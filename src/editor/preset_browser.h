// The preset browser's tree: bank folders holding category folders holding program files (".brz"
// preset files and ".fxp" files that contain a program chunk), read from two trees, the factory
// "patches" folder of the data folder and the user "patches" folder under "tolvar_brume_userdata".
//
// Paths are logical ('\'-joined, see os/path.h). Folder listings come in the os layer's fixed order,
// so the same tree always gives the same banks, categories and programs (and MIDI program numbers).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class COptionMenu;

struct ProgramRecord {
    std::string name;      // the file name without its last four characters
    std::string extension; // ".brz" or ".fxp" in the file's own letter case
};

struct CategoryRecord {
    std::string name;
    std::vector<ProgramRecord> programs;
};

struct BankRecord {
    std::string root; // the "patches" folder of its tree
    std::string name;
    std::vector<CategoryRecord> categories;
};

// The name of the user folder, below the user data folder.
constexpr char kUserFolderName[] = "tolvar_brume_userdata";
// The largest preset file the browser reads (a program chunk is far smaller).
constexpr long kMaxPresetFileSize = 16L * 1024 * 1024;

// The subfolders of folder in directory order; names beginning with ".." are skipped (other dot
// folders are listed).
std::vector<std::string> listSubfolders(const std::string& folder);
// Adds every preset file of folder to the category, in directory order.
void listPresetFiles(const std::string& folder, CategoryRecord& category);
// Whether a file name is a preset's: at least five characters, ending in ".brz" or ".fxp" in any
// letter case ("Bass.BRZ" is one).
bool hasPresetExtension(const std::string& fileName);
// Adds {name less its extension, extension as written} when hasPresetExtension; answers whether it
// did.
bool addPresetFile(CategoryRecord& category, const std::string& fileName);
// Replaces each of < > : " / \ | ? * by '_'; answers whether any was replaced.
bool sanitiseFileName(std::string& text);
// The index of the first entry of menu titled exactly text, or -1.
int findMenuEntry(const COptionMenu* menu, const std::string& text);

// The folder that holds the user folder, in logical form, or "" when there is none: the value of
// "APPDATA" when set; elsewhere than on Windows otherwise "$XDG_DATA_HOME" (when absolute) or
// "$HOME/.local/share".
std::string userDataFolder();
// The user tree's "patches" folder (user data folder + "\tolvar_brume_userdata\patches"), or "" when
// there is no user data folder. With create the missing folders are made (failures ignored).
std::string userPatchesRoot(bool create);
// The factory tree's "patches" folder beside the module.
std::string factoryPatchesRoot();

// Reads both trees (userRoot may be empty): banks sorted with every bank whose name contains
// "Kelvane" first, then by name in byte order (stable, so a factory bank precedes a user bank of the
// same name); categories sorted by name; programs in directory order; empty categories, then empty
// banks dropped.
std::vector<BankRecord> scanPresetTrees(const std::string& factoryRoot, const std::string& userRoot);
