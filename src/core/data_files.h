// The module folder and the finder of factory data files.
//
// All factory data lives beside the module file, in the folder "tolvar_brume_data" with the
// subfolders "patches", "cycles", "samples", "arps" and "skin". Paths here are in the program's
// logical form (components joined by '\', see os/path.h); relative names found here may be hashed
// into saved patches, so their spelling must not change.
#pragma once

#include <string>
#include <vector>

// The factory data folder beside the module, and its subfolders.
constexpr char kDataFolderName[] = "tolvar_brume_data";
constexpr const char* kDataSubfolders[] = {"patches", "cycles", "samples", "arps", "skin"};

// The folder of the module file, without a trailing '\'. Asked of the platform on the first call
// and kept for the whole process (all instances share it); when the platform answers with an empty
// path, it is asked again at the next call. Safe to call from several threads at once.
const std::string& moduleFolder();

// The module file's folder as the platform tells it now (not cached).
std::string findModuleFolder();

// Drops the cached module folder, so that the next moduleFolder asks again. For tests that point
// the module folder elsewhere (os::setModuleDirectoryOverride); never call it while another thread
// may be using the text moduleFolder answered.
void forgetModuleFolder();

// Appends to files the path, relative to moduleFolder + "\" + subfolder (moduleFolder itself when
// subfolder is empty), of every regular file whose name ends in suffix without regard to case,
// searching that folder and its subfolders up to four levels below it. Files inside a subfolder
// are listed as "sub\name" ('\'-joined), files at the top as their bare name. The order is the
// directory search's, depth first: a subfolder's files appear where the search met the subfolder.
// A missing folder adds nothing.
void listDataFiles(std::vector<std::string>& files, const std::string& subfolder, const std::string& suffix);

// The recursive step of listDataFiles: lists base + "\" + relative (base itself when relative is
// empty); depth is the number of folder levels that may still be entered below it. Folders whose
// name starts with '.' followed by nothing or another '.' are never entered.
void listDataFilesIn(std::vector<std::string>& files, const std::string& base, const std::string& relative,
                     const std::string& suffix, int depth);

// Whether name ends in suffix, letters compared after the C runtime's lower-casing. False when name
// is shorter than suffix; an empty suffix matches every name.
bool endsWithNoCase(const std::string& name, const std::string& suffix);
