// Running the built brume-render program from a test, and reading the WAV files it writes.
#pragma once

#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_portable.h"

struct ProgramRun {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs brume-render with the arguments (already quoted where needed) and collects what it prints.
inline ProgramRun runRenderProgram(const std::string& arguments) {
    ProgramRun run;
    std::string quoted = arguments;
#ifdef _WIN32
    // The Windows shell quotes with '"' only; the tests' arguments hold no quote of their own.
    for (char& c : quoted)
        if (c == '\'') c = '"';
#endif
    const std::string command =
        shellCommand(siblingProgram("brume-render", BRUME_RENDER_PATH), quoted + " 2>&1");
    FILE* pipe = openCommandPipe(command);
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
    run.exitCode = closeCommandPipe(pipe);
    return run;
}

struct Wav {
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};

// Reads a whole WAV file as floats; false when it cannot be opened.
inline bool readWav(const std::filesystem::path& path, Wav* wav) {
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &wav->info);
    if (!file) return false;
    wav->samples.resize(static_cast<size_t>(wav->info.frames * wav->info.channels));
    sf_readf_float(file, wav->samples.data(), wav->info.frames);
    sf_close(file);
    return true;
}
