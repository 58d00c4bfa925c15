// Parameters by ID and by what a user reads, for any VST 2 plug-in, through its dispatcher only.
//
// A host sees a parameter as an index with a name (effGetParamName; a short ID for most plug-ins), a
// display text and a unit label, and sets it by a normalised value 0..1. These functions turn a
// user's "ID=VALUE" into that normalised value. VALUE is read as:
//   - a number with a trailing 'n' ("0.25n"): the normalised value itself, 0..1;
//   - a number: a display value; the value range is searched by bisection for the normalised values
//     whose display reads as that number (to the display's own precision), and the middle of that
//     span is taken. The display must grow or fall steadily with the normalised value;
//   - any other text: the display text itself (the middle of the span of normalised values showing
//     it, found on a grid of 1025 points and refined at the span's edges), else, for a Tolvar Brume
//     instance, an option name. Its host display of an option parameter is the option's number, so
//     the name is matched against the option names its program chunk (effGetChunk) records: each
//     step of the parameter is tried and the chunk's stored value for the parameter, the hash of the
//     selected option's name, is compared with the hash of the text. Texts match without regard to
//     case.
// Searching writes the parameter many times (setParameter), so it belongs before playing; the search
// puts back the normalised value it found (the plug-in's change flags may still have been raised).
#pragma once

#include "plugin_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brume_host {

struct ParameterInfo {
    int32_t index = 0;
    std::string id;         // effGetParamName
    std::string display;    // effGetParamDisplay
    std::string label;      // effGetParamLabel (the unit)
    std::string optionName; // the selected option's name, when a Tolvar Brume chunk names it; else empty
};

// Every parameter the host sees, in index order.
std::vector<ParameterInfo> listParameters(PluginHost& host);

// The index of the parameter named id: an exact match, else the only one whose name differs from it
// in case alone. -1 with a message in *error when there is none or the match is ambiguous.
int32_t findParameter(PluginHost& host, const std::string& id, std::string* error = nullptr);

// The normalised value that sets the parameter at index to text (rules above); the parameter is left
// at the normalised value it had. False with a message in *error when text matches no value.
bool resolveParameterValue(PluginHost& host, int32_t index, const std::string& text, float* normalized,
                           std::string* error = nullptr);

// findParameter, resolveParameterValue, then setParameter. False with a message in *error.
bool setParameterByText(PluginHost& host, const std::string& id, const std::string& text,
                        std::string* error = nullptr);

// The case-insensitive CRC-32 that Tolvar Brume's program chunks name parameters and options by:
// reflected CRC-32 of 0xEDB88320 started at 0 without final inversion, over the text with 'A'..'Z'
// folded to lower case.
uint32_t brumeNameHash(const std::string& text);

} // namespace brume_host
