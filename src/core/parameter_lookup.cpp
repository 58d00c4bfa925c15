/*
 * Builds the three hash indexes once from the registry and later answers spans into its own
 * vectors, so a span stays valid only while this index lives. Every list is filled by walking
 * entries from the last to the first.
 */
#include "core/parameter_lookup.h"

#include "core/parameter.h"
#include "core/parameter_registry.h"

ParameterLookup::ParameterLookup(const ParameterRegistry& registry)
    : parameterCount_(registry.parameters.size()), aliasCount_(registry.aliases.size()) {
    // Walking down from the last index leaves each list in descending order; null parameters are
    // skipped and appear in no list.
    for (int32_t i = registry.size() - 1; i >= 0; --i) {
        const Parameter* p = registry.parameters[static_cast<size_t>(i)];
        if (!p) continue;
        byCrc_[p->idCrc].push_back(i);
        texts_[p->id_].parameters.push_back(i);
        // Skipping a long name equal to the ID keeps each index once in that text's list.
        if (p->name_ != p->id_) texts_[p->name_].parameters.push_back(i);
    }
    for (size_t a = registry.aliases.size(); a-- > 0;)
        texts_[registry.aliases[a].name].aliases.push_back(static_cast<int32_t>(a));
}

bool ParameterLookup::matches(const ParameterRegistry& registry) const {
    return registry.parameters.size() == parameterCount_ && registry.aliases.size() == aliasCount_;
}

std::span<const int32_t> ParameterLookup::byCrc(uint32_t hash) const {
    const auto it = byCrc_.find(hash);
    return it == byCrc_.end() ? std::span<const int32_t>() : std::span<const int32_t>(it->second);
}

ParameterLookup::Named ParameterLookup::named(std::string_view text) const {
    // The transparent TextHash with equal_to<> lets a string_view search the map without building
    // a std::string.
    const auto it = texts_.find(text);
    if (it == texts_.end()) return {};
    return {std::span<const int32_t>(it->second.aliases), std::span<const int32_t>(it->second.parameters)};
}

std::span<const int32_t> ParameterLookup::aliasesNamed(std::string_view text) const {
    return named(text).aliases;
}

std::span<const int32_t> ParameterLookup::parametersNamed(std::string_view text) const {
    return named(text).parameters;
}
