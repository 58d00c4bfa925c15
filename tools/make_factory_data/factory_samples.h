// The factory sample maps and single-cycle waves: instruments of our own, rendered from simple models
// at build time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Writes every factory sample map with its sample files below root / "samples" and appends each map's
// path relative to that folder ('\'-joined, as the plug-in lists it) to maps. False when a file cannot
// be written.
bool writeFactorySampleMaps(const std::filesystem::path& root, std::vector<std::string>& maps);
// Writes the factory single-cycle waves below root / "cycles".
bool writeFactoryCycles(const std::filesystem::path& root);

// The maps' paths, for the presets that play them.
constexpr char kGlassOrganMap[] = "Brume Glass Organ\\glass organ.sfz";
constexpr char kOggHarpMap[] = "Brume Ogg Harp\\ogg harp.sfz";
