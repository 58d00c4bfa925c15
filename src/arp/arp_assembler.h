// The assembler of arpeggiator scripts and the loader of the script files under "arps".
//
// A script's text ends at its first NUL. Lines are separated by any run of line feeds and carriage
// returns (so empty lines vanish and are not counted), words by any run of blanks and tabs. A line is
// skipped when it has no words or when its first word begins with '/' (a comment); a line of exactly
// one word beginning with '@' defines a label at the current end of the code; any other line is offered
// to the operations in table order. Line numbers in messages count the lines that remain after the
// splitting, from 0. Only the first error of a script is reported, and it leaves the script's code
// empty, so the script is left out.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "arp/arp_ops.h"

// Splits text (up to its first NUL) into its non-empty lines; lines is emptied first.
void splitLines(std::vector<std::string>& lines, std::string_view text);
// Splits a line into its words; words is emptied first.
void splitWords(std::vector<std::string>& words, std::string_view line);

// Assembles text into code (which must be empty). On an error writes one line to log (when given),
// naming the script as scriptName (may be null), leaves code empty and answers false. A script of
// only comments and labels answers true with empty code. The messages:
//   "%s line %d: double label %s\n"       a label defined twice (name without '@')
//   "%s line %d: unrecognized op %s\n"    a line no operation accepts (its first word)
//   "%s line %d: too many registers %s\n" a line naming a register beyond the machine's 256 (name
//                                          without '$')
//   "%s line ?: unspec:ed label %s\n"     a label used but never defined (name without '@')
bool assembleArpScript(ArpCode& code, std::string_view text, const std::vector<Op*>& table,
                       const char* scriptName, FILE* log);

// Reads the file at logical path filePath whole and assembles it, naming the path in messages; when
// it gives code, appends the code to scripts and scriptName to names. A file that cannot be opened or
// is empty adds nothing.
void assembleArpScriptFile(std::vector<ArpCode>& scripts, std::vector<std::string>& names,
                           const std::string& filePath, const std::string& scriptName,
                           const std::vector<Op*>& table, FILE* log);

// The arps folder of the factory data: moduleFolder + "\tolvar_brume_data\arps".
std::string arpScriptFolder();

// Rewrites "assembler.log" in the arps folder and assembles every file below it (subfolders included)
// whose name ends in "txt" without regard to case, in the finder's order, each named by its path
// relative to the arps folder. A missing folder or an unwritable log is passed over silently.
void loadArpScripts(std::vector<ArpCode>& scripts, std::vector<std::string>& names,
                    const std::vector<Op*>& table);
