// The factory preset library that make_factory_data writes under the data folder's "patches": banks
// of categories of programs, each program one line of settings.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

struct LibraryProgram {
    const char* bank;
    const char* category;
    const char* name;
    // "ID=value" pairs separated by ';'. A value is an option name or a number in the parameter's
    // unit; "@name" stands for the pairs of a shared setting (an effect chain, a filter sweep).
    const char* settings;
};

// Every program of the library but the start preset, bank by bank.
std::span<const LibraryProgram> libraryPrograms();

// The settings of one program as (ID, value) pairs in order, shared settings expanded; an unknown
// "@name" is kept as a pair with an empty value so that the writer reports it.
std::vector<std::pair<std::string, std::string>> expandSettings(const char* settings);
