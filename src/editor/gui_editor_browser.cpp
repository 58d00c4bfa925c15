// The editor's preset browser: the bank, category and program menus, loading, stepping, MIDI
// selection and saving (the tree itself is read by preset_browser.cpp).
//
// The selection is kept in the editor (bank_, category_, program_) and shown by the menus while the
// window is open; everything here runs on the editor thread.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/program_chunk.h"
#include "editor/controls.h"
#include "editor/editor_host.h"
#include "editor/gui_editor.h"
#include "engine/synth_engine.h"
#include "gui/frame.h"
#include "os/file_ops.h"
#include "os/message.h"
#include "os/path.h"

namespace {

constexpr const char* kCaption = "Tolvar Brume";

// Whether text ends in ".brz" in any letter case.
bool endsInBrz(const std::string& text) {
    if (text.size() < 4) return false;
    static constexpr char kLower[] = ".brz", kUpper[] = ".BRZ";
    for (size_t i = 0; i < 4; ++i) {
        const char c = text[text.size() - 4 + i];
        if (c != kLower[i] && c != kUpper[i]) return false;
    }
    return true;
}

// text without a final ".brz" (in any letter case, as the browser lists such a file).
std::string withoutBrz(const std::string& text) {
    return endsInBrz(text) ? text.substr(0, text.size() - 4) : text;
}

// The part after the last '\'.
std::string fileNameOf(const std::string& path) {
    const size_t at = path.rfind('\\');
    return at == std::string::npos ? path : path.substr(at + 1);
}

void setMenu(COptionMenu* menu, int index) {
    if (!menu) return;
    menu->setCurrent(index);
    menu->setDirty();
}

} // namespace

void GuiEditor::setDialogs(std::unique_ptr<PresetDialogs> dialogs) {
    if (dialogs_) dialogs_->dismiss();
    dialogs_ = std::move(dialogs);
}

void GuiEditor::scanPresets() {
    banks_ = scanPresetTrees(factoryPatchesRoot(), userPatchesRoot(true));
    bank_ = 0;
    if (bankMenu_) {
        bankMenu_->removeAllEntry();
        for (const BankRecord& bank : banks_) bankMenu_->addEntry(bank.name.c_str());
        setMenu(bankMenu_, 0);
    }
    fillCategoryMenu();
}

void GuiEditor::fillCategoryMenu() {
    if (banks_.empty()) {
        bank_ = 0;
    } else {
        bank_ = std::clamp(bank_, 0, static_cast<int>(banks_.size()) - 1);
    }
    if (categoryMenu_) {
        categoryMenu_->removeAllEntry();
        if (banks_.empty())
            categoryMenu_->addEntry("no banks");
        else
            for (const CategoryRecord& category : banks_[static_cast<size_t>(bank_)].categories)
                categoryMenu_->addEntry(category.name.c_str());
    }
    baseCategory_ = 0;
    category_ = 0;
    setMenu(categoryMenu_, 0);
    fillProgramMenu(false);
}

void GuiEditor::fillProgramMenu(bool selectLast) {
    if (programMenu_) programMenu_->removeAllEntry();
    program_ = 0;
    if (banks_.empty()) {
        category_ = 0;
        if (programMenu_) programMenu_->addEntry("no prog");
    } else {
        const BankRecord& bank = banks_[static_cast<size_t>(bank_)];
        category_ = std::clamp(category_, 0, static_cast<int>(bank.categories.size()) - 1);
        const CategoryRecord& category = bank.categories[static_cast<size_t>(category_)];
        if (programMenu_)
            for (const ProgramRecord& program : category.programs)
                programMenu_->addEntry(program.name.c_str());
        if (selectLast) program_ = static_cast<int>(category.programs.size()) - 1;
    }
    setMenu(programMenu_, program_);
}

bool GuiEditor::loadSelectedProgram() {
    if (banks_.empty()) return false;
    if (programMenu_) programMenu_->setDirty();
    const BankRecord& bank =
        banks_[static_cast<size_t>(std::clamp(bank_, 0, static_cast<int>(banks_.size()) - 1))];
    if (category_ < 0 || static_cast<size_t>(category_) >= bank.categories.size()) return false;
    const CategoryRecord& category = bank.categories[static_cast<size_t>(category_)];
    if (program_ < 0 || static_cast<size_t>(program_) >= category.programs.size()) return false;
    const ProgramRecord& program = category.programs[static_cast<size_t>(program_)];
    const std::string path =
        bank.root + "\\" + bank.name + "\\" + category.name + "\\" + program.name + program.extension;

    // The whole file, when its size is sensible (a program chunk is a few dozen kilobytes).
    std::vector<uint8_t> bytes;
    std::string reason;
    errno = 0;
    if (FILE* file = os::openFile(path, "rb")) {
        long length = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
        if (length > 0 && length <= kMaxPresetFileSize && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(length));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
        std::fclose(file);
    } else {
        reason = errno != 0 ? os::errorText(errno) : "The file can not be read";
    }
    const int32_t size = static_cast<int32_t>(bytes.size());
    const uint8_t* found = size > 0 ? chunk::findInBuffer(bytes.data(), chunk::kVendor, size) : nullptr;
    // A program the plug-in would refuse leaves the sound alone: the engine is reset only for one it
    // takes.
    EditorHost* p = plugin();
    bool loaded = false;
    if (!found) {
        if (reason.empty()) reason = "The file holds no program";
    } else if (const int32_t length = size - static_cast<int32_t>(found - bytes.data());
               p && chunk::isReadable(found, length)) {
        if (SynthEngine* e = engine()) e->reset(true);
        loaded = effect->setChunk(const_cast<uint8_t*>(found), length, true) >= 0;
    }
    if (!loaded) {
        if (reason.empty()) reason = "Its program is damaged or incomplete";
        refuseLoad(program.name + program.extension, reason);
        return false;
    }
    p->setProgramNameFull(program.name.c_str());
    if (auto* x = dynamic_cast<AudioEffectX*>(effect)) x->updateDisplay();
    // The host may have closed the window in its answer: nothing of it is touched any more.
    if (closeRequested()) return true;
    setOverride(std::string());
    return true;
}

void GuiEditor::refuseLoad(const std::string& fileName, const std::string& reason) {
    // Nothing else changes: the previous program plays on, and the program menu goes on naming it
    // (marked as at open, unless it carries a mark already) over the entry that was refused.
    if (programText_.empty()) {
        char name[65];
        name[0] = 0;
        if (EditorHost* host = plugin()) host->getProgramNameFull(name);
        setOverride(std::string("*") + name + "*");
    }
    showMessage(("Can not load preset \"" + fileName + "\"\n" + reason).c_str(), kCaption);
}

void GuiEditor::stepCategory(int direction) {
    if (banks_.empty()) return;
    const int count = static_cast<int>(banks_[static_cast<size_t>(bank_)].categories.size());
    category_ = std::clamp(category_ + direction, 0, count - 1);
    setMenu(categoryMenu_, category_);
    fillProgramMenu(direction < 0);
    loadSelectedProgram();
}

void GuiEditor::stepProgram(int direction) {
    if (banks_.empty()) return;
    const BankRecord& bank = banks_[static_cast<size_t>(bank_)];
    const int count =
        static_cast<int>(bank.categories[static_cast<size_t>(std::clamp(
                                             category_, 0, static_cast<int>(bank.categories.size()) - 1))]
                             .programs.size());
    const int next = program_ + direction;
    if (next < 0) {
        stepCategory(-1);
        return;
    }
    if (next >= count) {
        stepCategory(1);
        return;
    }
    program_ = next;
    setMenu(programMenu_, program_);
    loadSelectedProgram();
}

void GuiEditor::browseBank(int n) {
    if (banks_.empty()) return;
    if (n >= 0 && static_cast<size_t>(n) < banks_.size()) bank_ = n;
    setMenu(bankMenu_, bank_);
    fillCategoryMenu();
    fillProgramMenu(false);
    loadSelectedProgram();
}

void GuiEditor::browseCategory(int n) {
    if (banks_.empty()) return;
    const BankRecord& bank = banks_[static_cast<size_t>(bank_)];
    if (n >= 0 && static_cast<size_t>(n) < bank.categories.size()) {
        category_ = n;
        baseCategory_ = n;
        setMenu(categoryMenu_, category_);
    }
    fillProgramMenu(false);
    loadSelectedProgram();
}

void GuiEditor::browseProgram(int n) {
    if (banks_.empty() || n < 0) return;
    const BankRecord& bank = banks_[static_cast<size_t>(bank_)];
    size_t c = static_cast<size_t>(std::max(baseCategory_, 0));
    while (c < bank.categories.size() && static_cast<size_t>(n) >= bank.categories[c].programs.size()) {
        n -= static_cast<int>(bank.categories[c].programs.size());
        ++c;
    }
    if (c >= bank.categories.size()) return;
    category_ = static_cast<int>(c);
    setMenu(categoryMenu_, category_);
    fillProgramMenu(false);
    program_ = n;
    setMenu(programMenu_, program_);
    loadSelectedProgram();
}

bool GuiEditor::selectProgramByName(const std::string& name) {
    for (size_t b = 0; b < banks_.size(); ++b)
        for (size_t c = 0; c < banks_[b].categories.size(); ++c)
            for (size_t p = 0; p < banks_[b].categories[c].programs.size(); ++p) {
                if (banks_[b].categories[c].programs[p].name != name) continue;
                bank_ = static_cast<int>(b);
                setMenu(bankMenu_, bank_);
                fillCategoryMenu();
                category_ = static_cast<int>(c);
                baseCategory_ = category_;
                setMenu(categoryMenu_, category_);
                fillProgramMenu(false);
                program_ = static_cast<int>(p);
                setMenu(programMenu_, program_);
                return true;
            }
    return false;
}

void GuiEditor::saveProgram() {
    if (banks_.empty() || !dialogs_ || dialogs_->busy() || !effect) return;
    const BankRecord& bank = banks_[static_cast<size_t>(bank_)];

    // Target folder: the selected category of a user bank, otherwise the user bank "user", category
    // "init".
    std::string userRoot = userPatchesRoot(true);
    if (userRoot.empty()) userRoot = bank.root;
    std::string target;
    if (bank.root == userRoot && static_cast<size_t>(category_) < bank.categories.size()) {
        target = userRoot + "\\" + bank.name + "\\" + bank.categories[static_cast<size_t>(category_)].name;
    } else {
        os::createDirectory(userRoot + "\\user");
        os::createDirectory(userRoot + "\\user\\init");
        target = userRoot + "\\user\\init";
    }

    char name[65];
    name[0] = 0;
    if (EditorHost* host = plugin()) host->getProgramNameFull(name);
    std::string fileName = std::string(name) + ".brz";
    sanitiseFileName(fileName);
    std::string path = target + "\\" + fileName;
    if (path.size() > PresetDialogs::kMaxPath) path.resize(PresetDialogs::kMaxPath);

    // An answer that comes after the host closed the window (from inside the system's dialog) is
    // dropped, as one that comes after the window is gone.
    dialogs_->askSaveFileName(frame, path, [this](bool ok, const std::string& answer) {
        if (!ok || answer.empty() || closeRequested()) return;
        std::string chosen = answer.substr(0, PresetDialogs::kMaxPath);
        // A name the browser would not list gets ".brz", whatever the dialog made of it: a dot in
        // the name ("Pad v1.2") is no extension.
        if (!hasPresetExtension(fileNameOf(chosen))) chosen += ".brz";
        if (os::isRegularFile(chosen) || os::isDirectory(chosen)) {
            // Shown to people: the platform's own path.
            dialogs_->askYesNo(frame, os::displayPath(chosen) + "\nFile Exists, Do you want to overwrite?",
                               [this, chosen](bool yes) {
                                   if (yes && !closeRequested()) finishSave(chosen);
                               });
            return;
        }
        finishSave(chosen);
    });
}

void GuiEditor::finishSave(const std::string& path) {
    EditorHost* p = plugin();
    SynthEngine* e = engine();
    if (!p || !e) return;
    char oldName[65];
    p->getProgramNameFull(oldName);
    p->setProgramNameFull(withoutBrz(fileNameOf(path)).c_str());

    // getChunk raises "GLC" by one before it writes: saved files hold 1.
    const float glc = e->glc;
    e->glc = 0.0f;
    void* data = nullptr;
    const int32_t size = effect->getChunk(&data, false);
    e->glc = glc;
    std::string reason;
    if (size <= 0 || !data || !os::writeFileSafely(path, data, static_cast<size_t>(size), &reason)) {
        p->setProgramNameFull(oldName);
        // Shown to people: the platform's own path, and why the system refused it.
        std::string message = "Can not open file for saving\n" + os::displayPath(path);
        if (!reason.empty()) message += "\n" + reason;
        showMessage(message.c_str(), kCaption);
        return;
    }
    scanPresets();
    reselectSaved(path);
}

void GuiEditor::reselectSaved(const std::string& path) {
    // path = root \ bank \ category \ file: found again in the fresh menus when it lies in a tree.
    const std::string file = fileNameOf(path);
    setOverride(withoutBrz(file));
    size_t cut[3];
    size_t end = path.size();
    for (int k = 0; k < 3; ++k) {
        if (end == 0) return;
        const size_t at = path.rfind('\\', end - 1);
        if (at == std::string::npos) return; // fewer than three separators
        cut[k] = at;
        end = at;
    }
    const std::string root = path.substr(0, cut[2]);
    const std::string bankName = path.substr(cut[2] + 1, cut[1] - cut[2] - 1);
    const std::string categoryName = path.substr(cut[1] + 1, cut[0] - cut[1] - 1);
    // The bank of that root first (a factory and a user bank may share a name).
    int b = -1;
    for (size_t i = 0; i < banks_.size() && b < 0; ++i)
        if (banks_[i].name == bankName && banks_[i].root == root) b = static_cast<int>(i);
    if (b < 0)
        for (size_t i = 0; i < banks_.size() && b < 0; ++i)
            if (banks_[i].name == bankName) b = static_cast<int>(i);
    if (b < 0) return;
    bank_ = b;
    setMenu(bankMenu_, bank_);
    fillCategoryMenu();
    const std::vector<CategoryRecord>& categories = banks_[static_cast<size_t>(b)].categories;
    int c = -1;
    for (size_t i = 0; i < categories.size() && c < 0; ++i)
        if (categories[i].name == categoryName) c = static_cast<int>(i);
    if (c < 0) return;
    category_ = c;
    baseCategory_ = c;
    setMenu(categoryMenu_, category_);
    fillProgramMenu(false);
    // The record of this very file (a ".brz" one; "x.brz" and "x.BRZ" may both be there).
    const std::vector<ProgramRecord>& programs = categories[static_cast<size_t>(c)].programs;
    for (size_t i = 0; i < programs.size(); ++i)
        if (endsInBrz(file) && programs[i].name + programs[i].extension == file) {
            program_ = static_cast<int>(i);
            setMenu(programMenu_, program_);
            setOverride(std::string());
            return;
        }
}
