// brume-render: plays a MIDI file (or a built-in phrase) through a VST 2 instrument and writes the
// result to a stereo WAV file.
#include "editor_png.h"
#include "host_window.h"
#include "midi_file.h"
#include "parameter_lookup.h"
#include "phrase.h"
#include "plugin_host.h"

#include "core/numeric.h"
#include "engine/synth_engine.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace {

// The calling thread's processor time (user and system) in seconds: the render's own cost, whatever
// else the machine runs. Windows counts it in clock ticks (wine in 10 ms steps), so a render to be
// compared by it should last some seconds.
double threadProcessorSeconds() {
#if defined(_WIN32)
    // created and exited are required by the call but unused. A failed call answers 0.
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
    auto seconds = [](const FILETIME& t) {
        // FILETIME counts 100 ns units split into two 32-bit halves. For example 25,000,000 units
        // × 1e-7 gives 2.5 s.
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
#else
    timespec t{};
    // CLOCK_THREAD_CPUTIME_ID measures only this thread. A failure answers 0, which makes the
    // measured difference meaningless rather than an error.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

// Writes one progress line to standard error in a single call. The Windows C runtime writes an
// unbuffered stderr a character at a time, each a system call (under wine, a round trip to its
// server), which would show up in the render's own time.
void writeProgressLine(double done, double total) {
#if defined(_WIN32)
    const char* const newline = "\r\n"; // as the C runtime's text mode writes it
#else
    const char* const newline = "\n";
#endif
    char line[96];
    const int length = std::snprintf(line, sizeof line, "rendered %.1f of %.1f s%s", done, total, newline);
    // A failed or truncated format writes nothing, so a partial line never appears.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof line) return;
    // stdio's stderr is flushed first, so text still buffered there comes out before this line,
    // which bypasses stdio.
    std::fflush(stderr);
#if defined(_WIN32)
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
#else
    // The result of write is deliberately ignored: a lost progress line does not affect the
    // render.
    const ssize_t written = ::write(2, line, static_cast<size_t>(length));
    static_cast<void>(written);
#endif
}

// The default module extension in the text follows the platform, matching the name main picks when
// --plugin is absent.
constexpr const char* kUsage =
    "Usage: brume-render [options]\n"
    "Plays a MIDI file, or a built-in eight-bar phrase, through a VST 2 instrument and writes a\n"
    "stereo WAV file.\n"
    "\n"
    "Options:\n"
    "  --plugin PATH        the plug-in module (default: tolvar_brume"
#if defined(_WIN32)
    ".dll"
#else
    ".so"
#endif
    " beside this program)\n"
    "  --out FILE.wav       the output file (default: brume.wav)\n"
    "  --midi FILE.mid      a Standard MIDI File, format 0 or 1 (default: the built-in phrase)\n"
    "  --rate HZ            sample rate, 8000..384000 (default 44100)\n"
    "  --block FRAMES       block size, 1..8192 (default 512)\n"
    "  --tempo BPM          tempo of the built-in phrase and the host clock, 4..1000 (default 120);\n"
    "                       a MIDI file's own tempo events take over from it\n"
    "  --format float|pcm24 sample format of the WAV file (default float)\n"
    "  --chunk FILE         state bytes passed to the plug-in (effSetChunk) before playing\n"
    "  --preset FILE.brz    a Tolvar Brume preset file loaded before playing (after --chunk): the\n"
    "                       program chunk found in the file, passed as a preset (global settings\n"
    "                       such as the master volume keep their values)\n"
    "  --param ID=VALUE     sets a parameter after --chunk and --preset, before playing; repeatable,\n"
    "                       applied in order. ID is the parameter's name as the host sees it (see\n"
    "                       --list-params). VALUE is read as\n"
    "                         a number ending in n (0.25n): the normalised value, 0..1;\n"
    "                         a number (0.3): a display value, matched to the display's precision;\n"
    "                         a text (Analog): the display text, else an option name; Tolvar Brume\n"
    "                         displays an option by its number, so its option names are matched\n"
    "                         through its program chunk, which records the selected option's name.\n"
    "                       IDs and texts match regardless of case\n"
    "  --list-params        after the settings above, lists every parameter (index, ID, display,\n"
    "                       unit, and the selected option's name where the plug-in's program chunk\n"
    "                       records one) and exits without rendering\n"
    "  --open-editor        after the settings above, opens the plug-in's editor in a window of its\n"
    "                       own (where there is a display), lets it idle a moment, closes it and\n"
    "                       exits without rendering; fails when the editor cannot show its panel\n"
    "  --save-chunk FILE    after the render, the plug-in's state bytes (effGetChunk) written to\n"
    "                       FILE; Tolvar Brume's chunk is itself a preset file for --preset\n"
    "  --tail SECONDS       silence rendered after the last event, 0..600 (default 2)\n"
    "  --help               this text\n"
    "\n"
    "  brume-render [--param ID=VALUE]... --editor-png FILE.png\n"
    "                       opens the editor (in a window when a display is set, offscreen\n"
    "                       otherwise) and writes what it shows as a PNG file; --param settings\n"
    "                       come first (e.g. --param STAGES=1 shows the effects page)\n";

// The longest render accepted, in seconds.
constexpr int64_t kMaxSeconds = 3 * 3600;

// Command-line settings with their defaults. An empty plugin means the module beside the program,
// and pcm24 false means 32-bit float samples.
struct Options {
    std::string plugin;
    std::string out = "brume.wav";
    std::string midi;
    std::string chunk;
    std::string preset;
    std::string saveChunk;
    int rate = 44100;
    int block = 512;
    double tempo = 120.0;
    bool pcm24 = false;
    double tail = 2.0;
    std::vector<std::pair<std::string, std::string>> params; // --param ID=VALUE, in order
    bool listParams = false;
    bool openEditor = false;
};

// A timed MIDI message of the whole render, in frames from the start.
struct ScheduledEvent {
    // Absolute frame from the start of the render. The message's deltaFrames is filled in per
    // block when the event is sent.
    int64_t frame;
    brume_host::MidiMessage message;
};

// The frame from which bpm is the host tempo.
struct TempoPoint {
    int64_t frame;
    double bpm;
};

// Prefers the running executable's own path and falls back to the directory part of argv0. A bare
// program name gives an empty folder, so the module is then looked up relative to the current
// directory.
std::string programFolder(const char* argv0) {
#if defined(_WIN32)
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    // n equal to MAX_PATH means the path was truncated, so it is not used.
    if (n > 0 && n < MAX_PATH) return std::filesystem::path(buf).parent_path().string();
#else
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path().string();
#endif
    return std::filesystem::path(argv0 ? argv0 : "").parent_path().string();
}

// The whole text must be consumed, so "12abc" fails while "1e3" is read as 1000. Infinite and NaN
// values, out-of-range errno and values outside the inclusive [low, high] range are rejected, and
// *out is left untouched on failure.
bool parseNumber(const std::string& text, double low, double high, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

bool parseInteger(const std::string& text, int low, int high, int* out) {
    double value = 0.0;
    // Going through parseNumber accepts "512.0" and "1e3" but rejects "512.5". The range check
    // comes first, so the cast to int cannot overflow.
    if (!parseNumber(text, low, high, &value) || value != std::floor(value)) return false;
    *out = static_cast<int>(value);
    return true;
}

// Answers 0 to go on, or the exit code: 1 for --help (exit 0), 2 for a bad argument.
int parseArguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // 1 is not an error here: main turns it into exit code 0 after the help is printed.
            return 1;
        }
        if (arg == "--list-params") {
            options->listParams = true;
            continue;
        }
        if (arg == "--open-editor") {
            options->openEditor = true;
            continue;
        }
        // Only these options take a following value. Anything else that is not a flag above is an
        // unknown option.
        static const char* const withValue[] = {"--plugin", "--out",    "--midi",       "--rate",
                                                "--block",  "--tempo",  "--format",     "--chunk",
                                                "--tail",   "--preset", "--save-chunk", "--param"};
        if (std::find_if(std::begin(withValue), std::end(withValue),
                         [&](const char* name) { return arg == name; }) == std::end(withValue)) {
            std::fprintf(stderr, "brume-render: unknown option '%s' (see --help)\n", arg.c_str());
            return 2;
        }
        // An option that needs a value cannot be the last argument.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "brume-render: option %s needs a value\n", arg.c_str());
            return 2;
        }
        const std::string value = argv[++i];
        bool good = true;
        if (arg == "--plugin")
            options->plugin = value;
        else if (arg == "--out")
            options->out = value;
        else if (arg == "--midi")
            options->midi = value;
        else if (arg == "--chunk")
            options->chunk = value;
        else if (arg == "--preset")
            options->preset = value;
        else if (arg == "--save-chunk")
            options->saveChunk = value;
        else if (arg == "--rate")
            good = parseInteger(value, 8000, 384000, &options->rate);
        else if (arg == "--block")
            good = parseInteger(value, 1, 8192, &options->block);
        else if (arg == "--tempo")
            good = parseNumber(value, 4.0, 1000.0, &options->tempo);
        else if (arg == "--tail")
            good = parseNumber(value, 0.0, 600.0, &options->tail);
        else if (arg == "--format") {
            // pcm24 is assigned even for a bad value, but good is false then, so parsing stops
            // with 2 before it is used.
            good = value == "float" || value == "pcm24";
            options->pcm24 = value == "pcm24";
        } else if (arg == "--param") {
            const size_t equals = value.find('=');
            // The ID and the value must both be non-empty. "A=1" passes, while "=1", "A=" and "A"
            // fail.
            good = equals != std::string::npos && equals > 0 && equals + 1 < value.size();
            if (good) options->params.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        }
        // The empty check also catches string options given "", such as --out "".
        if (!good || value.empty()) {
            std::fprintf(stderr, "brume-render: bad value '%s' for %s (see --help)\n", value.c_str(),
                         arg.c_str());
            return 2;
        }
    }
    return 0;
}

// Rounds half up, so 0.5 s at 44100 Hz gives 22050 frames. A negative or NaN product fails the >=
// test and gives 0. Values above 9e15 are capped so the cast fits int64_t.
int64_t secondsToFrames(double seconds, int rate) {
    const double frames = std::floor(seconds * rate + 0.5);
    if (!(frames >= 0.0)) return 0;
    if (frames > 9.0e15) return static_cast<int64_t>(9.0e15);
    return static_cast<int64_t>(frames);
}

// The whole file; false when it cannot be read.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return false;
    bytes->assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    // Reading to the end sets eof and fail, but not bad, so only a real read error answers false.
    return !stream.bad();
}

// The program chunk inside a preset file: everything from the chunk's vendor field on (a preset file
// may hold other bytes before it). Empty when the file holds no chunk.
std::vector<uint8_t> presetChunk(const std::vector<uint8_t>& file) {
    static const char vendor[] = "Quorvandelis####";
    // The search uses the marker's characters without its terminating NUL. When the marker is not
    // found, found equals end and the copy is empty.
    const auto found = std::search(file.begin(), file.end(), vendor, vendor + sizeof vendor - 1);
    return std::vector<uint8_t>(found, file.end());
}

std::string hex32(int32_t value) {
    char buf[16];
    // The unsigned cast prints negative values as their bit pattern, for example -1 as 0xFFFFFFFF.
    // Sixteen bytes hold "0x", eight digits and the NUL.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(value));
    return buf;
}

// Names the known flag bits, separated by spaces, in table order. For example the editor and synth
// bits give "editor synth". Unknown bits are ignored, and "none" is returned when no known bit is
// set.
std::string flagNames(int32_t flags) {
    static const struct {
        int32_t bit;
        const char* name;
    } names[] = {{effFlagsHasEditor, "editor"},      {effFlagsCanReplacing, "replacing"},
                 {effFlagsProgramChunks, "chunks"},  {effFlagsIsSynth, "synth"},
                 {effFlagsNoSoundInStop, "no-tail"}, {effFlagsCanDoubleReplacing, "double"}};
    std::string text;
    for (const auto& n : names) {
        if (!(flags & n.bit)) continue;
        if (!text.empty()) text += ' ';
        text += n.name;
    }
    return text.empty() ? "none" : text;
}

// --open-editor: the editor opened as a host opens it, in a window of the program's own, idled a
// moment and closed. Answers the exit code: 1 when the plug-in has no editor or its editor answers
// that it cannot open (Tolvar Brume's does when its skin files are missing).
int openEditor(brume_host::PluginHost& host) {
    ERect* rect = nullptr;
    // rect stays null when the editor flag is missing or the plug-in leaves it unset. Width and
    // height are then 0.
    if (host.hasFlag(effFlagsHasEditor)) host.dispatch(effEditGetRect, 0, 0, &rect);
    const int width = rect ? rect->right - rect->left : 0, height = rect ? rect->bottom - rect->top : 0;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "brume-render: the plug-in has no editor\n");
        return 1;
    }
    HostWindow window(width, height, "brume-render");
    // The answer is only checked after idling and closing, so the editor is closed even when it
    // failed to show its panel.
    const intptr_t opened = host.dispatch(effEditOpen, 0, 0, window.parent());
    // About 200 ms in all: ten idle calls, each followed by the window's own events and a 20 ms
    // pause.
    for (int i = 0; i < 10; ++i) {
        host.dispatch(effEditIdle);
        window.processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    host.dispatch(effEditClose);
    window.processEvents();
    // The size line is printed even when opening failed.
    std::printf("editor:   %d x %d, %s\n", width, height, window.parent() ? "in a window" : "offscreen");
    if (opened == 0) {
        std::fprintf(stderr, "brume-render: the editor cannot show its panel (skin files missing?)\n");
        return 1;
    }
    return 0;
}

// brume-render [--param ID=VALUE]... --editor-png FILE.png
int editorPngCommand(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg != "--param" && arg != "--editor-png") || i + 1 >= argc) {
            std::fprintf(stderr, "brume-render: --editor-png takes a file name and goes only with --param\n");
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--editor-png") {
            path = value;
            continue;
        }
        const size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "brume-render: --param expects ID=VALUE, not '%s'\n", value.c_str());
            return 2;
        }
        settings.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    }
    return writeEditorPng(path, settings);
}

} // namespace

// --editor-png anywhere in the arguments switches to its own parser. The options of a render are
// then refused.
int main(int argc, char** argv) {
    // The editor's picture instead of a render, after any --param settings.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--editor-png") return editorPngCommand(argc, argv);
    Options options;
    const int parsed = parseArguments(argc, argv, &options);
    // parseArguments answers 1 after printing help, which is a successful exit.
    if (parsed == 1) return 0;
    if (parsed != 0) return parsed;
    if (options.plugin.empty()) {
#if defined(_WIN32)
        const char* moduleName = "tolvar_brume.dll";
#else
        const char* moduleName = "tolvar_brume.so";
#endif
        // The default module is looked for in the program's own folder.
        options.plugin = (std::filesystem::path(programFolder(argv[0])) / moduleName).string();
    }

    // The events to play, read before anything is loaded so that a bad file fails early.
    brume_host::MidiFile song;
    std::string error;
    // Microseconds per quarter note for the default tempo, clamped to 1..0xFFFFFF, the largest
    // 24-bit value. For example 120 bpm gives 60e6 / 120 = 500000.
    const uint32_t defaultMicros =
        static_cast<uint32_t>(std::clamp(roundHalfUp(60e6 / options.tempo), 1, 0xFFFFFF));
    if (options.midi.empty()) {
        song = brume_render::builtInPhrase(options.tempo);
    } else if (!brume_host::readMidiFile(options.midi, &song, &error)) {
        std::fprintf(stderr, "brume-render: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> chunk;
    if (!options.chunk.empty()) {
        if (!readFile(options.chunk, &chunk)) {
            std::fprintf(stderr, "brume-render: cannot open chunk file '%s'\n", options.chunk.c_str());
            return 1;
        }
        // An empty chunk file is refused rather than sent to the plug-in as zero bytes.
        if (chunk.empty()) {
            std::fprintf(stderr, "brume-render: chunk file '%s' is empty\n", options.chunk.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> preset;
    if (!options.preset.empty()) {
        std::vector<uint8_t> file;
        if (!readFile(options.preset, &file)) {
            std::fprintf(stderr, "brume-render: cannot open preset file '%s'\n", options.preset.c_str());
            return 1;
        }
        // Only the bytes from the marker on are kept. A file without the marker is refused.
        preset = presetChunk(file);
        if (preset.empty()) {
            std::fprintf(stderr, "brume-render: '%s' holds no Tolvar Brume program\n",
                         options.preset.c_str());
            return 1;
        }
    }

    // Each event's tick is turned into seconds through the song's tempo map, then into frames. The
    // render loop consumes the events in this order.
    std::vector<ScheduledEvent> schedule;
    schedule.reserve(song.events.size());
    for (const auto& e : song.events) {
        const int64_t frame = secondsToFrames(song.secondsAt(e.tick, defaultMicros), options.rate);
        // deltaFrames starts at 0 and is set relative to the block when the event is sent.
        schedule.push_back({frame, {0, e.status, e.data1, e.data2}});
    }
    // The map starts with the default tempo at frame 0. For example 500000 µs gives 120 bpm. Each
    // tempo event of the file follows at its own frame.
    std::vector<TempoPoint> tempoMap{{0, 60e6 / defaultMicros}};
    for (const auto& t : song.tempos)
        tempoMap.push_back({secondsToFrames(song.secondsAt(t.tick, defaultMicros), options.rate),
                            60e6 / t.microsPerQuarter});
    // For example a last tick at 16 s plus a 2 s tail at 44100 Hz gives 705600 + 88200 = 793800
    // frames.
    const int64_t endFrame = secondsToFrames(song.secondsAt(song.lastTick, defaultMicros), options.rate);
    const int64_t totalFrames = endFrame + secondsToFrames(options.tail, options.rate);
    // A damaged file with huge delta times would otherwise keep the program busy for days.
    if (totalFrames > kMaxSeconds * options.rate) {
        std::fprintf(stderr, "brume-render: the render would last %.0f s, more than the limit of %lld s\n",
                     static_cast<double>(totalFrames) / options.rate, static_cast<long long>(kMaxSeconds));
        return 1;
    }

    brume_host::PluginHost host;
    // Hosts know their rate and block size before they build a plug-in, and some plug-ins ask for
    // them while they are built (audioMasterGetSampleRate) and never again.
    host.setSampleRate(static_cast<float>(options.rate));
    host.setBlockSize(options.block);
    if (!host.load(options.plugin, &error)) {
        std::fprintf(stderr, "brume-render: %s\n", error.c_str());
        return 1;
    }
    std::printf("plug-in:  %s\n", options.plugin.c_str());
    std::printf("effect:   %s\n", host.effectName().c_str());
    std::printf("vendor:   %s\n", host.vendorString().c_str());
    std::printf("product:  %s\n", host.productString().c_str());
    std::printf("I/O:      %d inputs, %d outputs\n", host.numInputs(), host.numOutputs());
    std::printf("flags:    %s (%s)\n", hex32(host.flags()).c_str(), flagNames(host.flags()).c_str());
    std::printf("uniqueID: %s\n", hex32(host.uniqueID()).c_str());
    std::fflush(stdout);
    if (host.numOutputs() < 1) {
        std::fprintf(stderr, "brume-render: the plug-in has no outputs\n");
        return 1;
    }
    if (!host.effect()->processReplacing) {
        std::fprintf(stderr, "brume-render: the plug-in cannot process replacing\n");
        return 1;
    }

    host.open();
    // The render runs faster than real time: the plug-in may wait for sample maps still loading.
    host.setProcessLevel(kVstProcessLevelOffline);
    // Rate and block size are passed again after open, now to the opened instance.
    host.setSampleRate(static_cast<float>(options.rate));
    host.setBlockSize(options.block);
    if (!chunk.empty()) {
        // A negative answer means rejection. The raw chunk is applied first, then the preset
        // passed as a program, then the --param settings, so each later layer overrides the
        // earlier ones.
        const intptr_t answer = host.setChunk(chunk);
        if (answer < 0) {
            std::fprintf(stderr, "brume-render: the plug-in rejected the chunk from '%s' (answer %ld)\n",
                         options.chunk.c_str(), static_cast<long>(answer));
            return 1;
        }
    }
    if (!preset.empty()) {
        const intptr_t answer = host.setChunk(preset, true);
        if (answer < 0) {
            std::fprintf(stderr, "brume-render: the plug-in rejected the preset '%s' (answer %ld)\n",
                         options.preset.c_str(), static_cast<long>(answer));
            return 1;
        }
    }
    for (const auto& [id, value] : options.params) {
        if (!brume_host::setParameterByText(host, id, value, &error)) {
            std::fprintf(stderr, "brume-render: --param %s=%s: %s\n", id.c_str(), value.c_str(),
                         error.c_str());
            return 1;
        }
    }
    if (options.listParams) {
        const std::vector<brume_host::ParameterInfo> list = brume_host::listParameters(host);
        // Column widths start from the header widths and grow to the longest entry, capped at 40
        // characters. Longer texts are printed whole and only break the alignment.
        int idWidth = 8, displayWidth = 10, unitWidth = 8;
        for (const brume_host::ParameterInfo& p : list) {
            idWidth = std::max(idWidth, static_cast<int>(std::min<size_t>(p.id.size(), 40)));
            displayWidth = std::max(displayWidth, static_cast<int>(std::min<size_t>(p.display.size(), 40)));
            unitWidth = std::max(unitWidth, static_cast<int>(std::min<size_t>(p.label.size(), 40)));
        }
        std::printf("%5s  %-*s  %-*s  %-*s  %s\n", "index", idWidth, "ID", displayWidth, "display", unitWidth,
                    "unit", "option");
        for (const brume_host::ParameterInfo& p : list)
            std::printf("%5d  %-*s  %-*s  %-*s  %s\n", p.index, idWidth, p.id.c_str(), displayWidth,
                        p.display.c_str(), unitWidth, p.label.c_str(), p.optionName.c_str());
        return 0;
    }
    // --open-editor ends here, before resume and processing, so no WAV file is created.
    if (options.openEditor) return openEditor(host);
    // Tempo, transport and resume are set before startProcess, and all of them before the first
    // block is processed.
    host.setTempo(tempoMap.front().bpm);
    host.setPlaying(true);
    host.resume();
    host.startProcess();

    SF_INFO info{};
    info.samplerate = options.rate;
    info.channels = 2;
    // Two channels at the render rate, 24-bit integer or 32-bit float.
    info.format = SF_FORMAT_WAV | (options.pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    SNDFILE* out = sf_open(options.out.c_str(), SFM_WRITE, &info);
    if (!out) {
        std::fprintf(stderr, "brume-render: cannot write '%s': %s\n", options.out.c_str(),
                     sf_strerror(nullptr));
        return 1;
    }
    // Samples beyond full scale are clipped in the integer format instead of wrapping.
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    const int block = options.block;
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    std::vector<float> interleaved(static_cast<size_t>(block) * 2);
    std::vector<brume_host::MidiMessage> messages;
    // nextTempo starts at 1 because entry 0 was already set before processing began.
    size_t nextEvent = 0, nextTempo = 1;
    float peak = 0.0f;
    int64_t nonFinite = 0, atBound = 0;
    // Progress lines appear only for renders longer than 10 s, at most one per block, at or after
    // each whole second.
    const bool showProgress = totalFrames > 10LL * options.rate;
    int64_t nextReport = options.rate;
    bool writeFailed = false;

    const auto renderStart = std::chrono::steady_clock::now();
    const double renderProcessorStart = threadProcessorSeconds();
    for (int64_t done = 0; done < totalFrames;) {
        // The last block may be shorter. For example 1000 frames in blocks of 512 gives blocks of
        // 512 and 488.
        const int frames = static_cast<int>(std::min<int64_t>(block, totalFrames - done));
        // Tempo changes take effect at the start of the first block at or after their frame. For
        // example a change at frame 600 with 512-frame blocks applies from frame 1024.
        while (nextTempo < tempoMap.size() && tempoMap[nextTempo].frame <= done)
            host.setTempo(tempoMap[nextTempo++].bpm);
        messages.clear();
        // Takes every event whose frame lies before the end of this block.
        while (nextEvent < schedule.size() && schedule[nextEvent].frame < done + frames) {
            // The event's offset inside this block: sample-accurate, never before the block.
            const ScheduledEvent& event = schedule[nextEvent++];
            brume_host::MidiMessage m = event.message;
            m.deltaFrames = static_cast<int32_t>(std::max<int64_t>(0, event.frame - done));
            messages.push_back(m);
        }
        // The block's MIDI is sent before processStereo, so the plug-in can apply it within this
        // block.
        if (!messages.empty()) host.sendMidi(messages);
        host.processStereo(left.data(), right.data(), frames);
        for (int i = 0; i < frames; ++i) {
            float l = left[static_cast<size_t>(i)], r = right[static_cast<size_t>(i)];
            // Non-finite samples are only counted. Finite ones update the peak and the count of
            // samples at or beyond outputSafetyBound.
            for (float* s : {&l, &r}) {
                if (!std::isfinite(*s)) {
                    ++nonFinite;
                    // A NaN has no integer form; in the float format it is kept as the plug-in made it.
                    if (options.pcm24) *s = 0.0f;
                } else {
                    peak = std::max(peak, std::fabs(*s));
                    if (std::fabs(*s) >= outputSafetyBound) ++atBound;
                }
            }
            interleaved[2 * static_cast<size_t>(i)] = l;
            interleaved[2 * static_cast<size_t>(i) + 1] = r;
        }
        // A short write ends the render. The failure is reported after the plug-in and the file
        // are closed.
        if (sf_writef_float(out, interleaved.data(), frames) != frames) {
            writeFailed = true;
            break;
        }
        done += frames;
        if (showProgress && (done >= nextReport || done == totalFrames)) {
            writeProgressLine(static_cast<double>(done) / options.rate,
                              static_cast<double>(totalFrames) / options.rate);
            while (nextReport <= done) nextReport += options.rate;
        }
    }

    // The render's own time: the blocks and the file writes, without the program's start, the
    // plug-in's load or its unload.
    const double renderSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count();
    // Measured on this thread, the one that ran every block.
    const double renderProcessorSeconds = threadProcessorSeconds() - renderProcessorStart;
    // Processing stops and the plug-in is suspended before its state is read, so the saved chunk
    // is the state after the render.
    host.stopProcess();
    host.suspend();
    bool chunkSaved = true;
    if (!options.saveChunk.empty()) {
        const std::vector<uint8_t> state = host.getChunk();
        // The output file is opened, and so emptied, before the state is checked for being empty.
        std::ofstream stream(options.saveChunk, std::ios::binary | std::ios::trunc);
        if (state.empty()) {
            std::fprintf(stderr, "brume-render: the plug-in gave no chunk to save\n");
            chunkSaved = false;
        } else if (!stream ||
                   !stream.write(reinterpret_cast<const char*>(state.data()),
                                 static_cast<std::streamsize>(state.size())) ||
                   !stream.flush()) {
            std::fprintf(stderr, "brume-render: cannot write chunk file '%s'\n", options.saveChunk.c_str());
            chunkSaved = false;
        }
    }
    // The automation count is read from the host before the plug-in is unloaded.
    const int automations = host.automateCount();
    host.unload();
    // sf_close runs whatever happened before, and its error counts as a failed write just like a
    // short write.
    const int closeError = sf_close(out);
    if (writeFailed || closeError != 0) {
        std::fprintf(stderr, "brume-render: writing '%s' failed\n", options.out.c_str());
        return 1;
    }
    // A failed chunk save makes the exit code 1 only after the WAV file has been closed.
    if (!chunkSaved) return 1;

    // For example a peak of 0.5 gives about -6.0 dBFS. Silence gives -infinity.
    const double peakDb = peak > 0.0f ? 20.0 * std::log10(peak) : -INFINITY;
    std::printf("output:   %s\n", options.out.c_str());
    std::printf("length:   %.3f s (%lld frames at %d Hz, %s)\n",
                static_cast<double>(totalFrames) / options.rate, static_cast<long long>(totalFrames),
                options.rate, options.pcm24 ? "24-bit PCM" : "32-bit float");
    std::printf("peak:     %.6f (%.1f dBFS)\n", peak, peakDb);
    // Processing seconds per second of audio. For example 2 s spent on 20 s of audio gives 0.1. An
    // empty render gives 0.
    auto realTimeFactor = [&](double seconds) {
        return totalFrames > 0 ? seconds * options.rate / static_cast<double>(totalFrames) : 0.0;
    };
    std::printf("render:   %.3f s (real-time factor %.4f), processor %.3f s (real-time factor %.4f)\n",
                renderSeconds, realTimeFactor(renderSeconds), renderProcessorSeconds,
                realTimeFactor(renderProcessorSeconds));
    std::printf("automation calls: %d\n", automations);
    if (!options.saveChunk.empty()) std::printf("chunk:    %s\n", options.saveChunk.c_str());
    // The warnings go to stderr after the summary and do not change the exit code of 0.
    if (nonFinite > 0)
        std::fprintf(stderr, "brume-render: warning: %lld samples were not finite numbers\n",
                     static_cast<long long>(nonFinite));
    if (atBound > 0)
        std::fprintf(stderr,
                     "brume-render: warning: %lld samples reached the safety bound of +-%g (+18 dBFS)\n",
                     static_cast<long long>(atBound), static_cast<double>(outputSafetyBound));
    return 0;
}
