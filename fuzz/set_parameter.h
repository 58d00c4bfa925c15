// Sets a parameter of a registry by its ID, to one of its option names or to a value in its own unit,
// for the seed writer and the targets that build a patch of their own. False when the ID or the option
// is missing.
#pragma once

#include <cstdlib>
#include <cstring>

#include "core/parameter.h"
#include "core/parameter_registry.h"

inline bool setParameterById(ParameterRegistry& registry, const char* id, const char* value) {
    for (Parameter* p : registry.parameters) {
        if (!p || std::strcmp(p->id(), id) != 0) continue;
        for (int k = 0; k < p->optionCount(); ++k)
            if (std::strcmp(p->optionName(k), value) == 0) {
                p->setValue(static_cast<float>(k));
                return true;
            }
        if (p->hasOptions()) return false;
        p->setValue(std::strtof(value, nullptr));
        return true;
    }
    return false;
}
