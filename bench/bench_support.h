// Helpers shared by the benchmark programs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "engine/synth_engine.h"

// Sets a parameter by ID to an option name or a value in its own unit; a missing ID or option stops
// the benchmark, so that it never times a different patch than it says.
inline void setBenchParameter(SynthEngine& engine, const std::string& id, const char* value) {
    for (Parameter* p : engine.registry->parameters) {
        if (!p || p->id_ != id) continue;
        for (int k = 0; k < p->optionCount(); ++k) {
            if (std::strcmp(p->optionName(k), value) == 0) {
                p->setValue(static_cast<float>(k));
                return;
            }
        }
        if (p->hasOptions()) break;
        p->setValue(std::strtof(value, nullptr));
        return;
    }
    std::fprintf(stderr, "brume_bench: cannot set %s to %s\n", id.c_str(), value);
    std::abort();
}
