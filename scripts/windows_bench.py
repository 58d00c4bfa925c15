#!/usr/bin/env python3
"""Render benchmark of the Linux and Windows modules on the same machine: brume-render plays the
built-in phrase at 48 kHz (slowed to a minute of audio) through each module, natively and under
wine (x64 and x86); the median of RUNS runs, taken in turn so that a busy moment hits every build
alike. Three figures, each a real-time factor (seconds taken over seconds of audio):

  render   the render's own time as brume-render reports it: its blocks through the module and the
           file writes, from the first block to the last. This is the module's speed, the figure to
           compare.
  process  the whole program's wall time less that of an empty render (program start, module load,
           unload and exit). Under wine it also holds wine's process start and exit, about 0.15 s a
           run that no empty render cancels exactly.
  cpu      the program's processor time (user and system) less the empty render's: a check that
           does not depend on waiting.

Each wine prefix keeps one wineserver running for the whole measurement and is warmed by a first,
untimed render: a wine program started without a server starts one, with wineboot and the prefix's
services, and that start runs beside the render for about half a second.

    scripts/windows_bench.py [RUNS]     (default 5; after scripts/windows_build.sh)

With --program it runs the benchmark program instead (brume_bench, Google Benchmark): it builds the
Linux one in build/ and the Windows ones (scripts/windows_build.sh with BRUME_WINDOWS_BENCH=ON), then
runs the three in turn RUNS times and prints each benchmark's median real-time factor (its "rtf"
counter, else its time per iteration) side by side, with the Windows figures over the Linux one:

    scripts/windows_bench.py --program [RUNS] [FILTER]     (FILTER: a --benchmark_filter expression;
                                                            default the start preset, worst case, full
                                                            patch and filter benchmarks)

On a shared or busy machine the figures of unpinned runs move by 10 % and more from run to run; pinned
to one processor (taskset -c 3 python3 scripts/windows_bench.py --program 9) the three builds run alike.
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
program = len(sys.argv) > 1 and sys.argv[1] == "--program"
arguments = sys.argv[2:] if program else sys.argv[1:]
runs = int(arguments[0]) if arguments else 5
out = os.path.join(root, "build-windows", "bench")
os.makedirs(out, exist_ok=True)
empty_midi = os.path.join(out, "empty.mid")
with open(empty_midi, "wb") as f:
    f.write(b"MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0")

env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="winedbg.exe=d")
builds = {
    "linux x86-64": ([os.path.join(root, "build", "brume-render")], None),
    "wine x64": (["/usr/lib/wine/wine64", os.path.join(root, "build-windows", "x86_64", "brume-render.exe")],
                 os.path.join(root, "build-windows", "wine-x86_64")),
    "wine x86": (["/usr/lib/wine/wine", os.path.join(root, "build-windows", "i686", "brume-render.exe")],
                 os.path.join(root, "build-windows", "wine-i686")),
}


def timed(name, extra, kind):
    """Wall and CPU seconds of one brume-render run, its own render seconds, and the WAV it wrote."""
    command, prefix = builds[name]
    e = dict(env, WINEPREFIX=prefix) if prefix else env
    wav = os.path.join(out, name.replace(" ", "_") + "-" + kind + ".wav")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    report = subprocess.run(command + ["--rate", "48000", "--out", wav] + extra, env=e, check=True,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    found = re.search(r"^render: +([0-9.]+) s", report, re.MULTILINE)
    if not found:
        sys.exit(f"{name}: brume-render reported no render time:\n{report}")
    return wall, cpu, float(found.group(1)), wav


def start_wineservers():
    """Starts one persistent wineserver per wine prefix; returns the prefixes whose server it started
    (a prefix whose server already runs, for another program, keeps it and is left alone)."""
    started = []
    for _, prefix in builds.values():
        if prefix and subprocess.run(["wineserver", "-p"], env=dict(env, WINEPREFIX=prefix),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            started.append(prefix)
    return started


def stop_wineservers(prefixes):
    for prefix in prefixes:
        subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def bench_program(selection):
    """The benchmark program's figures, side by side."""
    jobs = os.environ.get("BRUME_JOBS", "4")
    subprocess.run(["cmake", "--build", os.path.join(root, "build"), "-j", jobs, "--target", "brume_bench"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["bash", os.path.join(root, "scripts", "windows_build.sh")], check=True,
                   env=dict(os.environ, BRUME_WINDOWS_BENCH="ON"), stdout=subprocess.DEVNULL)
    programs = {
        "linux x86-64": ([os.path.join(root, "build", "brume_bench")], None, os.path.join(root, "build")),
        "wine x64": (["/usr/lib/wine/wine64", "./brume_bench.exe"], os.path.join(root, "build-windows", "wine-x86_64"),
                     os.path.join(root, "build-windows", "x86_64")),
        "wine x86": (["/usr/lib/wine/wine", "./brume_bench.exe"], os.path.join(root, "build-windows", "wine-i686"),
                     os.path.join(root, "build-windows", "i686")),
    }
    figures = {}  # benchmark -> build -> [figure per run]
    for _ in range(runs):
        for name, (command, prefix, folder) in programs.items():
            e = dict(env, WINEPREFIX=prefix) if prefix else env
            out = subprocess.run(command + ["--benchmark_filter=" + selection, "--benchmark_format=json"], env=e,
                                 cwd=folder, check=True, capture_output=True, text=True).stdout
            for b in json.loads(out[out.find("{"):])["benchmarks"]:
                figure = b["rtf"] if "rtf" in b else b["real_time"]
                figures.setdefault(b["name"], {}).setdefault(name, []).append(figure)
    print(f"{'benchmark (median of ' + str(runs) + ')':34s}" + "".join(f"{n:>14s}" for n in programs) +
          "  x64/linux  x86/linux")
    for bench, per_build in figures.items():
        medians = [statistics.median(per_build[n]) if n in per_build else float("nan") for n in programs]
        print(f"{bench:34s}" + "".join(f"{m:14.4g}" for m in medians) +
              f"  {medians[1] / medians[0]:9.2f}  {medians[2] / medians[0]:9.2f}")


if program:
    bench_program(arguments[1] if len(arguments) > 1 else
                  "BM_StartPresetHeld24Poly|BM_StartPresetHeld24Arp|BM_WaveShaperUnison16$|BM_EffectsFullPatch|BM_Filter")
    sys.exit(0)

series = ("render", "full", "empty", "full cpu", "empty cpu")
results = {name: {k: [] for k in series} for name in builds}
seconds = 0.0
servers = start_wineservers()
try:
    for name in builds:  # untimed: the prefixes' services start, the files come into the cache
        timed(name, ["--midi", empty_midi, "--tail", "0"], "empty")
    for _ in range(runs):
        for name in builds:
            full, full_cpu, render, wav = timed(name, ["--tempo", "32", "--tail", "0"], "phrase")
            empty, empty_cpu, _, _ = timed(name, ["--midi", empty_midi, "--tail", "0"], "empty")
            for key, figure in zip(series, (render, full, empty, full_cpu, empty_cpu)):
                results[name][key].append(figure)
            if not seconds:
                # Float WAV: the data chunk's length over 8 bytes a stereo frame.
                data = open(wav, "rb").read()
                seconds = (len(data) - data.find(b"data") - 8) / 8 / 48000
finally:
    stop_wineservers(servers)

m = {name: {k: statistics.median(v) for k, v in r.items()} for name, r in results.items()}
figures = {name: (f["render"] / seconds, (f["full"] - f["empty"]) / seconds,
                  (f["full cpu"] - f["empty cpu"]) / seconds) for name, f in m.items()}
linux = figures["linux x86-64"]
print(f"real-time factors, median of {runs}, {seconds:.1f} s of audio      render      process          cpu")
for name, f in figures.items():
    print(f"{name:44s}" + "".join(f"  {x:.4f} {x / l:4.2f}x" for x, l in zip(f, linux)))
print("(render: the render's own time; process: the program's wall time less an empty render's, "
      "start-up " + ", ".join(f"{n} {m[n]['empty']:.2f} s" for n in builds) + ")")
