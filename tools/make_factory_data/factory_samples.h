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

// A mono 24-bit WAV at 44100 Hz whose loop is written both as a cue point with a labelled-text length
// and as a sampler ("smpl") loop.
bool writeLoopedWav(const std::filesystem::path& path, const std::vector<float>& samples, int loopStart,
                    int loopEnd);
// Interleaved samples as an audio file of the given libsndfile format, through libsndfile; a Vorbis
// quality of 0..1 when one is given.
bool writeWithSndfile(const std::filesystem::path& path, int format, int channels,
                      const std::vector<float>& v, double vorbisQuality = -1.0, int rate = 44100);

// The maps' paths, for the presets that play them.
constexpr char kGlassOrganMap[] = "Brume Glass Organ\\glass organ.sfz";
constexpr char kOggHarpMap[] = "Brume Ogg Harp\\ogg harp.sfz";
