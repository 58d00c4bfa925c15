#!/usr/bin/env python3
"""Speed of the Windows modules against the Linux module that ships, on the same machine.

The Linux side is the shipped build: Release with the bundled static libraries, as scripts/package.sh
configures build-release/ (here in build-bench/, which adds the benchmark program). The Windows side is
scripts/windows_build.sh's x64 and x86 builds, run under wine. The script builds all of them first.

Render benchmark (default): brume-render plays the built-in phrase at 48 kHz, slowed to four minutes
of audio, through each module, the median of RUNS runs, the builds taken in turn (each round starting
with the next build) so that a busy moment hits every build alike. Three figures, each a real-time
factor (seconds taken over seconds of audio):

  render cpu  the rendering thread's processor time over the render, as brume-render reports it: its
              blocks through the module and the file writes. This is the module's cost, the figure to
              compare; on a loaded machine it does not count the time other programs take. Under wine
              the thread's time moves in 10 ms steps, hence a render of some seconds.
  render      the same render's wall time.
  process     the whole program's wall time less that of an empty render (program start, module load,
              unload and exit). Under wine it also holds wine's process start and exit, about 0.15 s a
              run that no empty render cancels exactly.

Each wine prefix keeps one wineserver running for the whole measurement and is warmed by a first,
untimed run (in either mode): a wine program started without a server starts one, with wineboot and the prefix's
services, and that start runs beside the measured program for about half a second.

    scripts/windows_bench.py [--preset PROGRAM]... [RUNS]     (default 5)

--preset PROGRAM (repeatable) renders the same phrase through a factory program too (PROGRAM: its path
under the data folder's patches, e.g. "Foundry Analog/bass/Reese Unison Bass.brz", loaded by each build
from its own data folder) and prints each program's render cpu figure.

With --program it runs the benchmark program instead (brume_bench, Google Benchmark): each benchmark
in a process of its own, in the same order on every build, for at least MIN_TIME seconds of processor
time (default 2, long enough for wine's 10 ms clock step), RUNS rounds, and prints each benchmark's
median side by side with the Windows figures over the Linux one. The figure is the real-time factor
(the "rtf" counter: processor time over audio time) where the benchmark has one, else the processor
time per iteration. The benchmarks render in the plug-in's own float mode (flush-to-zero), as the
module's audio entry sets it.

    scripts/windows_bench.py --program [--min-time SECONDS] [RUNS] [FILTER]
        FILTER: a --benchmark_filter expression; default the start preset, worst case, full patch and
        filter benchmarks, and the loading of the factory Ogg map.

--no-build (either mode) skips building: the builds are there already (a second measurement beside a
running one, on other processors, must not build into the folders the first one runs from).

--also NAME=FOLDER (before RUNS, repeatable, either mode) times a further build folder in turn with
the three, for instance the same builds of an older commit: a Linux folder with brume_bench or
brume-render and its module, or a Windows one (its .exe programs beside tolvar_brume.dll).

The machine's load average is printed before and after. Pin the run to one processor for steady
figures (taskset -c 3 python3 scripts/windows_bench.py --program 9): wine, its server and the
programs then share that processor alike.
"""
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
arguments = sys.argv[1:]
program = bool(arguments) and arguments[0] == "--program"
if program:
    arguments = arguments[1:]
min_time = 2.0
also = []  # (name, folder) of further builds timed in turn with the three
presets = []  # factory programs rendered after the start preset (render benchmark)
build_first = True
while arguments[:1] in (["--min-time"], ["--also"], ["--preset"], ["--no-build"]):
    if arguments[0] == "--no-build":
        build_first = False
        arguments = arguments[1:]
        continue
    if arguments[0] == "--min-time":
        min_time = float(arguments[1])
    elif arguments[0] == "--preset":
        presets.append(arguments[1])
    else:
        also.append(tuple(arguments[1].split("=", 1)))
    arguments = arguments[2:]
runs = int(arguments[0]) if arguments else 5
jobs = os.environ.get("BRUME_JOBS", "4")
linux_build = os.path.join(root, "build-bench")
out = os.path.join(root, "build-windows", "bench")
os.makedirs(out, exist_ok=True)
empty_midi = os.path.join(out, "empty.mid")
with open(empty_midi, "wb") as f:
    f.write(b"MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0")

env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="winedbg.exe=d")
# name: (command prefix, wine prefix, build folder)
builds = {
    "linux x86-64": ([], None, linux_build),
    "wine x64": (["/usr/lib/wine/wine64"], os.path.join(root, "build-windows", "wine-x86_64"),
                 os.path.join(root, "build-windows", "x86_64")),
    "wine x86": (["/usr/lib/wine/wine"], os.path.join(root, "build-windows", "wine-i686"),
                 os.path.join(root, "build-windows", "i686")),
}
for also_name, folder in also:
    folder = os.path.abspath(folder)
    # A Windows build's programs end in .exe; its module's machine field tells 32 from 64 bits.
    dll = os.path.join(folder, "tolvar_brume.dll")
    if os.path.exists(dll):
        data = open(dll, "rb").read(4096)
        pe = int.from_bytes(data[0x3C:0x40], "little")
        arch = "x86_64" if int.from_bytes(data[pe + 4:pe + 6], "little") == 0x8664 else "i686"
        builds[also_name] = (["/usr/lib/wine/wine64" if arch == "x86_64" else "/usr/lib/wine/wine"],
                             os.path.join(root, "build-windows", "wine-" + arch), folder)
    else:
        builds[also_name] = ([], None, folder)


def executable(name, program_name):
    return os.path.join(builds[name][2], program_name + (".exe" if builds[name][1] else ""))


def run_environment(name):
    prefix = builds[name][1]
    return dict(env, WINEPREFIX=prefix) if prefix else env


def in_turn(round_index):
    """The builds in the order of one round: each round starts with the next build."""
    names = list(builds)
    k = round_index % len(names)
    return names[k:] + names[:k]


def load():
    return "load average " + " ".join(f"{x:.1f}" for x in os.getloadavg())


def build_all(targets):
    """The Linux build as it ships (scripts/package.sh's options, plus the benchmark program) and the
    Windows builds (unless --no-build: they are there already, for instance for a second measurement
    that runs beside the first on other processors)."""
    if not build_first:
        return
    subprocess.run(["bash", os.path.join(root, "scripts", "deps.sh"), "linux", os.path.join(root, "build-deps")],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "-S", root, "-B", linux_build, "-DCMAKE_BUILD_TYPE=Release", "-DBRUME_BUILD_TESTS=OFF",
                    "-DBRUME_BUILD_BENCH=ON", "-DBRUME_BUNDLED_DEPS=" + os.path.join(root, "build-deps", "linux")],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", linux_build, "-j", jobs, "--target"] + targets, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["bash", os.path.join(root, "scripts", "windows_build.sh")], check=True,
                   env=dict(os.environ, BRUME_WINDOWS_BENCH="ON" if program else "OFF"), stdout=subprocess.DEVNULL)


def start_wineservers(program_name):
    """Starts one persistent wineserver per wine prefix and warms each build with an untimed run of
    program_name --help (the prefix's services start, the files come into the cache); returns the
    prefixes whose server it started (a prefix whose server already runs, for another program, keeps
    it and is left alone)."""
    started = []
    for _, prefix, _ in builds.values():
        if prefix and prefix not in started and subprocess.run(
                ["wineserver", "-p"], env=dict(env, WINEPREFIX=prefix), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            started.append(prefix)
    # The services that the first program of a prefix starts stay with its server, holding what they
    # inherited: that first run's output goes nowhere, so that no later run's pipe is kept open.
    for name in builds:
        subprocess.run(builds[name][0] + [executable(name, program_name), "--help"], env=run_environment(name),
                       cwd=builds[name][2], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return started


def stop_wineservers(prefixes):
    for prefix in prefixes:
        subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_benchmark(name, benchmark):
    """One benchmark alone in a process of one build: (figure, unit)."""
    command = builds[name][0] + [executable(name, "brume_bench"), "--benchmark_filter=^" + re.escape(benchmark) + "$",
                                 f"--benchmark_min_time={min_time}", "--benchmark_format=json"]
    report = subprocess.run(command, env=run_environment(name), cwd=builds[name][2], check=True,
                            capture_output=True, text=True).stdout
    found = json.loads(report[report.find("{"):])["benchmarks"]
    if len(found) != 1 or found[0].get("error_occurred"):
        sys.exit(f"{name}: {benchmark} did not run alone and without error:\n{report}")
    b = found[0]
    return (b["rtf"], "rtf") if "rtf" in b else (b["cpu_time"], b["time_unit"])


def bench_program(selection):
    """The benchmark program's figures, side by side."""
    build_all(["brume_bench", "brume_factory_data"])
    servers = start_wineservers("brume_bench")
    try:
        # The benchmarks that the three builds have are timed; a further build (--also) that lacks one
        # (an older commit's) shows none for it.
        listed = {}
        for name in builds:
            listed[name] = set(subprocess.run(
                builds[name][0] + [executable(name, "brume_bench"), "--benchmark_list_tests=true",
                                   "--benchmark_filter=" + selection],
                env=run_environment(name), cwd=builds[name][2], check=True, capture_output=True,
                text=True).stdout.split())
        benchmarks = sorted(set.intersection(*(listed[name] for name in list(builds)[:3])))
        left_out = sorted(set.union(*listed.values()) - set(benchmarks))
        figures = {b: {n: [] for n in builds} for b in benchmarks}
        units = {}
        print(f"{len(benchmarks)} benchmarks, one per process, at least {min_time:g} s each; {load()}" +
              (f"; not on all three builds: {' '.join(left_out)}" if left_out else ""), flush=True)
        for r in range(runs):
            for benchmark in benchmarks:
                for name in in_turn(r):
                    if benchmark in listed[name]:
                        figure, units[benchmark] = run_benchmark(name, benchmark)
                        figures[benchmark][name].append(figure)
    finally:
        stop_wineservers(servers)
    others = list(builds)[1:]
    print(f"{'benchmark (median of ' + str(runs) + ')':40s}" + "".join(f"{n:>14s}" for n in builds) +
          "".join(f"{n + '/linux':>18s}" for n in others))
    for benchmark in benchmarks:
        medians = [statistics.median(figures[benchmark][n]) if figures[benchmark][n] else None for n in builds]
        print(f"{benchmark + ' (' + units[benchmark] + ')':40s}" +
              "".join(f"{m:14.4g}" if m is not None else f"{'-':>14s}" for m in medians) +
              "".join(f"{m / medians[0]:18.2f}" if m is not None else f"{'-':>18s}" for m in medians[1:]))
    print(load())


def timed(name, extra, kind):
    """Wall seconds of one brume-render run, the render's own wall and processor seconds, and the WAV
    it wrote."""
    wav = os.path.join(out, name.replace(" ", "_") + "-" + kind + ".wav")
    command = builds[name][0] + [executable(name, "brume-render"), "--rate", "48000", "--out", wav] + extra
    start = time.perf_counter()
    report = subprocess.run(command, env=run_environment(name), check=True, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout
    wall = time.perf_counter() - start
    found = re.search(r"^render: +([0-9.]+) s .*processor ([0-9.]+) s", report, re.MULTILINE)
    if not found:
        sys.exit(f"{name}: brume-render reported no render time:\n{report}")
    return wall, float(found.group(1)), float(found.group(2)), wav


def bench_render():
    build_all(["tolvar_brume", "brume_factory_data", "brume_skin", "brume-render"])
    series = ("render cpu", "render", "full", "empty")
    results = {name: {k: [] for k in series} for name in builds}
    # The render cpu figures of the factory programs named by --preset, by program and build.
    program_cpu = {preset: {name: [] for name in builds} for preset in presets}
    seconds = 0.0
    print(load(), flush=True)
    servers = start_wineservers("brume-render")
    try:
        for name in builds:  # untimed: the module and its data come into the cache
            timed(name, ["--midi", empty_midi, "--tail", "0"], "empty")
        for r in range(runs):
            for name in in_turn(r):
                full, render, render_cpu, wav = timed(name, ["--tempo", "8", "--tail", "0"], "phrase")
                empty, _, _, _ = timed(name, ["--midi", empty_midi, "--tail", "0"], "empty")
                for key, figure in zip(series, (render_cpu, render, full, empty)):
                    results[name][key].append(figure)
                if not seconds:
                    # Float WAV: the data chunk's length over 8 bytes a stereo frame.
                    data = open(wav, "rb").read()
                    seconds = (len(data) - data.find(b"data") - 8) / 8 / 48000
                # The same phrase through each program, loaded from the build's own data folder.
                for preset in presets:
                    path = os.path.join(builds[name][2], "tolvar_brume_data", "patches", preset)
                    program_cpu[preset][name].append(
                        timed(name, ["--preset", path, "--tempo", "8", "--tail", "0"], "program")[2])
    finally:
        stop_wineservers(servers)

    m = {name: {k: statistics.median(v) for k, v in r.items()} for name, r in results.items()}
    figures = {name: (f["render cpu"] / seconds, f["render"] / seconds, (f["full"] - f["empty"]) / seconds)
               for name, f in m.items()}
    linux = figures["linux x86-64"]
    print(f"real-time factors, median of {runs}, {seconds:.1f} s of audio   render cpu       render      process")
    for name, f in figures.items():
        print(f"{name:44s}" + "".join(f"  {x:.4f} {x / l:4.2f}x" for x, l in zip(f, linux)))
    print("(render cpu: the render's processor time; render: its wall time; process: the program's wall time "
          "less an empty render's, start-up " + ", ".join(f"{n} {m[n]['empty']:.2f} s" for n in builds) + ")")
    if presets:
        print(f"render cpu of the factory programs (real-time factor, median of {runs}; each build over linux)")
        print(f"{'program':44s}" + "".join(f"{n:>14s}" for n in builds) + "".join(f"{n:>14s}" for n in list(builds)[1:]))
        for preset, by_build in program_cpu.items():
            medians = [statistics.median(by_build[n]) / seconds for n in builds]
            print(f"{preset[-44:]:44s}" + "".join(f"{x:14.4f}" for x in medians) +
                  "".join(f"{x / medians[0]:13.2f}x" for x in medians[1:]))
    print(load())


if program:
    bench_program(arguments[1] if len(arguments) > 1 else
                  "BM_StartPresetHeld24Poly|BM_StartPresetHeld24Arp|BM_WaveShaperUnison16$|BM_EffectsFullPatch|"
                  "BM_Filter|BM_LoadOggHarpSamples")
else:
    bench_render()
