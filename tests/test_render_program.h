// Running the built brume-render program from a test, and reading the WAV files it writes.
#pragma once

#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_portable.h"

struct ProgramRun {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Thrown when brume-render could not be started at all: the test stops with this error instead of
// reading an empty output and a made-up exit code as the program's answer.
struct ProgramStartFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How often a failed start of the program is tried again (see openCommandPipeRetrying).
constexpr int kProgramStartTries = 5;

// True when the shell started but could not start the program it was given: wine's cmd then says
// "Can't recognize '...' as an internal or external command, or batch script." (Windows' cmd words
// it "... is not recognized as an internal or external command"). The program is there, so this is
// a chance failure of the start under wine, like the ones openCommandPipeRetrying tries again.
inline bool shellCouldNotStartProgram(const ProgramRun& run) {
    return run.exitCode != 0 && run.output.find("as an internal or external command") != std::string::npos;
}

// Runs the program through runOnce (which starts it and collects its answer), trying again while the
// shell could not start it. Throws ProgramStartFailure when it never started in `tries` runs.
template <typename RunOnce> ProgramRun runProgramRetrying(RunOnce runOnce, int tries) {
    ProgramRun run;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        run = runOnce();
        if (!shellCouldNotStartProgram(run)) return run;
        if (attempt < tries) std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
    throw ProgramStartFailure("the shell could not start brume-render (" + std::to_string(tries) +
                              " tries): " + run.output);
}

// Runs brume-render with the arguments (already quoted where needed) and collects what it prints.
// Throws ProgramStartFailure when the program cannot be started.
inline ProgramRun runRenderProgram(const std::string& arguments) {
    std::string quoted = arguments;
#ifdef _WIN32
    // The Windows shell quotes with '"' only; the tests' arguments hold no quote of their own.
    for (char& c : quoted)
        if (c == '\'') c = '"';
#endif
    const std::string command =
        shellCommand(siblingProgram("brume-render", BRUME_RENDER_PATH), quoted + " 2>&1");
    auto runOnce = [&command] {
        ProgramRun run;
        std::string error;
        FILE* pipe = openCommandPipeRetrying(openCommandPipe, command, kProgramStartTries, &error);
        if (!pipe) throw ProgramStartFailure("brume-render could not be started: " + error);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
        run.exitCode = closeCommandPipe(pipe);
        return run;
    };
    return runProgramRetrying(runOnce, kProgramStartTries);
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
