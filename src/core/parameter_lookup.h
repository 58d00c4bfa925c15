// Hash indexes over a parameter registry, so that a program chunk finds each listed ID in constant
// time instead of scanning the whole registry for it: by ID hash, by alias name, and by ID or long
// name as text.
//
// The registry builds one when its declaration ends and keeps it; ParameterRegistry::lookup()
// hands it out only while the parameter and alias counts still match what it was built from.
// Every list answers indices in the order a scan from the last entry to the first meets them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class ParameterRegistry;

class ParameterLookup {
public:
    explicit ParameterLookup(const ParameterRegistry& registry);

    // True while the registry holds as many parameters and aliases as when this was built.
    bool matches(const ParameterRegistry& registry) const;

    // Registry indices of the parameters whose ID hash is hash, from the last to the first.
    std::span<const int32_t> byCrc(uint32_t hash) const;
    // Positions in registry.aliases of the aliases named exactly text, from the last to the first.
    std::span<const int32_t> aliasesNamed(std::string_view text) const;
    // Registry indices of the parameters whose ID or long name is exactly text, from the last to
    // the first, each once.
    std::span<const int32_t> parametersNamed(std::string_view text) const;

    // Both lists of a text, from one look-up (a text ID of a chunk asks for the aliases first and
    // for the parameters when there are none).
    struct Named {
        std::span<const int32_t> aliases;
        std::span<const int32_t> parameters;
    };
    Named named(std::string_view text) const;

private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // The aliases and the parameters of one text, kept together so that a text is hashed once.
    struct TextEntry {
        std::vector<int32_t> aliases;
        std::vector<int32_t> parameters;
    };
    using TextIndex = std::unordered_map<std::string, TextEntry, TextHash, std::equal_to<>>;

    size_t parameterCount_ = 0;
    size_t aliasCount_ = 0;
    std::unordered_map<uint32_t, std::vector<int32_t>> byCrc_;
    TextIndex texts_;
};
