/*
 * Turns arpeggiator script text into ArpCode. splitLines and splitWords break the text into words.
 * Each line is then skipped, defines a label, or is given to the first op in the table that parses
 * it. Registers and labels are shared by all lines of one script, and label uses are patched in
 * only after the last line, so a line may name a label defined further down. assembleArpScriptFile
 * reads one file whole and keeps its code only when it is non-empty. loadArpScripts runs it over
 * each listed file, with one log for all of them.
 */
#include "arp/arp_assembler.h"

#include <cstdint>

#include "core/data_files.h"
#include "os/path.h"

namespace {

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The runs of text between separator runs.
template <typename IsSeparator>
void splitRuns(std::vector<std::string>& parts, std::string_view text, IsSeparator isSeparator) {
    parts.clear();
    size_t i = 0;
    // Each pass skips a run of separators and takes the run after it, so "a\n\nb" gives "a" and
    // "b" and never an empty part.
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !isSeparator(text[i])) ++i;
        if (i > start) parts.emplace_back(text.substr(start, i - start));
    }
}

void logError(FILE* log, const char* format, const char* scriptName, int line, const std::string& word) {
    if (!log) return;
    std::fprintf(log, format, scriptName ? scriptName : "", line, word.c_str());
}

// The name that was given register index `index`.
std::string registerName(const ArpRegisters& registers, int32_t index) {
    for (const auto& [name, i] : registers)
        if (i == index) return name;
    return std::string();
}

} // namespace

void splitLines(std::vector<std::string>& lines, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    splitRuns(lines, text, isLineBreak);
}

void splitWords(std::vector<std::string>& words, std::string_view line) {
    splitRuns(words, line, isBlank);
}

bool assembleArpScript(ArpCode& code, std::string_view text, const std::vector<Op*>& table,
                       const char* scriptName, FILE* log) {
    code.clear();
    ArpRegisters registers;
    ArpLabels labels;
    std::vector<std::string> lines;
    std::vector<std::string> words;
    splitLines(lines, text);

    int lineNumber = 0;
    for (const std::string& line : lines) {
        // Counts only the lines splitLines kept, so an empty line in the file shifts every later
        // number by one.
        const int number = lineNumber++;
        splitWords(words, line);
        if (words.empty()) continue;
        // words[0] cannot be empty, because splitRuns never keeps an empty run.
        if (words[0][0] == '/') continue; // a comment
        if (words.size() == 1 && words[0][0] == '@') {
            const std::string name = words[0].substr(1);
            ArpLabel& label = labels[name];
            // An entry whose address is not -1 was already defined; an entry that exists only
            // because an op used the name still holds -1.
            if (label.address != -1) {
                logError(log, "%s line %d: double label %s\n", scriptName, number, name);
                code.clear();
                return false;
            }
            label.address = static_cast<int32_t>(code.size());
            continue;
        }
        bool parsed = false;
        // The first op in table order that accepts the words wins; its index k is passed on to its
        // parse.
        for (size_t k = 0; k < table.size() && !parsed; ++k)
            parsed = table[k]->parse(code, registers, labels, static_cast<int32_t>(k), words);
        if (!parsed) {
            logError(log, "%s line %d: unrecognized op %s\n", scriptName, number, words[0]);
            code.clear();
            return false;
        }
        // The machine holds 256 registers: a script naming more could write past them.
        if (registers.size() > static_cast<size_t>(arpRegisterCount)) {
            // Names the register that received index arpRegisterCount, or gives an empty name when
            // no register holds it.
            logError(log, "%s line %d: too many registers %s\n", scriptName, number,
                     registerName(registers, arpRegisterCount));
            code.clear();
            return false;
        }
    }

    // Any label still at -1 was only referenced. Otherwise its address is written into each code
    // position that refers to it.
    for (const auto& [name, label] : labels) {
        if (label.address == -1) {
            if (log)
                std::fprintf(log, "%s line ?: unspec:ed label %s\n", scriptName ? scriptName : "",
                             name.c_str());
            code.clear();
            return false;
        }
        for (int32_t position : label.references) code[static_cast<size_t>(position)] = label.address;
    }
    return true;
}

void assembleArpScriptFile(std::vector<ArpCode>& scripts, std::vector<std::string>& names,
                           const std::string& filePath, const std::string& scriptName,
                           const std::vector<Op*>& table, FILE* log) {
    FILE* file = os::openFile(filePath, "rb");
    if (!file) return;
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    // A failed seek or an empty file gives up here, before any allocation is made.
    if (length <= 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return;
    }
    std::string text(static_cast<size_t>(length), '\0');
    // A short read shrinks the text to the bytes actually read.
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);

    ArpCode code;
    // The log names the file as its reader knows it: the platform's own path.
    assembleArpScript(code, text, table, os::displayPath(filePath).c_str(), log);
    // A script that failed and a script of only comments and labels both end with empty code and
    // are left out.
    if (code.empty()) return;
    scripts.push_back(std::move(code));
    names.push_back(scriptName);
}

std::string arpScriptFolder() {
    return moduleFolder() + "\\" + kDataFolderName + "\\arps";
}

void loadArpScripts(std::vector<ArpCode>& scripts, std::vector<std::string>& names,
                    const std::vector<Op*>& table) {
    const std::string folder = arpScriptFolder();
    // "wb" empties the previous log. A null log is allowed, since every write checks for it.
    FILE* log = os::openFile(folder + "\\assembler.log", "wb");
    std::vector<std::string> files;
    listDataFiles(files, std::string(kDataFolderName) + "\\arps", "txt");
    for (const std::string& name : files)
        assembleArpScriptFile(scripts, names, folder + "\\" + name, name, table, log);
    if (log) std::fclose(log);
}
