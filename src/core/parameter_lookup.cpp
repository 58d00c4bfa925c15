#include "core/parameter_lookup.h"

#include "core/parameter.h"
#include "core/parameter_registry.h"

ParameterLookup::ParameterLookup(const ParameterRegistry& registry)
    : parameterCount_(registry.parameters.size()), aliasCount_(registry.aliases.size()) {
    for (int32_t i = registry.size() - 1; i >= 0; --i) {
        const Parameter* p = registry.parameters[static_cast<size_t>(i)];
        if (!p) continue;
        byCrc_[p->idCrc].push_back(i);
        parameters_[p->id_].push_back(i);
        if (p->name_ != p->id_) parameters_[p->name_].push_back(i);
    }
    for (size_t a = registry.aliases.size(); a-- > 0;)
        aliases_[registry.aliases[a].name].push_back(static_cast<int32_t>(a));
}

bool ParameterLookup::matches(const ParameterRegistry& registry) const {
    return registry.parameters.size() == parameterCount_ && registry.aliases.size() == aliasCount_;
}

std::span<const int32_t> ParameterLookup::byCrc(uint32_t hash) const {
    const auto it = byCrc_.find(hash);
    return it == byCrc_.end() ? std::span<const int32_t>() : std::span<const int32_t>(it->second);
}

std::span<const int32_t> ParameterLookup::find(const TextIndex& index, std::string_view text) {
    const auto it = index.find(text);
    return it == index.end() ? std::span<const int32_t>() : std::span<const int32_t>(it->second);
}

std::span<const int32_t> ParameterLookup::aliasesNamed(std::string_view text) const {
    return find(aliases_, text);
}

std::span<const int32_t> ParameterLookup::parametersNamed(std::string_view text) const {
    return find(parameters_, text);
}
