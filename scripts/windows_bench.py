#!/usr/bin/env python3
"""Render benchmark of the Linux and Windows modules on the same machine: brume-render plays the
built-in phrase at 48 kHz (slowed to a minute of audio) through each module, natively and under
wine (x64 and x86). The real-time factor is the render's wall time, less the time of an empty
render (program start, module load; wine's start-up above all), divided by the audio's length;
the median of RUNS runs, taken in turn so that a busy moment hits every build alike.

    scripts/windows_bench.py [RUNS]     (default 5; after scripts/windows_build.sh)
"""
import os
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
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
    command, prefix = builds[name]
    e = dict(env, WINEPREFIX=prefix) if prefix else env
    wav = os.path.join(out, name.replace(" ", "_") + "-" + kind + ".wav")
    start = time.perf_counter()
    subprocess.run(command + ["--rate", "48000", "--out", wav] + extra, env=e, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, wav


results = {name: ([], []) for name in builds}
seconds = 0.0
for _ in range(runs):
    for name in builds:
        full, wav = timed(name, ["--tempo", "32", "--tail", "0"], "phrase")
        empty, _ = timed(name, ["--midi", empty_midi, "--tail", "0"], "empty")
        results[name][0].append(full)
        results[name][1].append(empty)
        if not seconds:
            # Float WAV: the data chunk's length over 8 bytes a stereo frame.
            data = open(wav, "rb").read()
            seconds = (len(data) - data.find(b"data") - 8) / 8 / 48000
for name, (full, empty) in results.items():
    rtf = (statistics.median(full) - statistics.median(empty)) / seconds
    print(f"{name:14s} rtf {rtf:.4f}  (median of {runs}: {statistics.median(full):.2f} s for {seconds:.1f} s of audio, "
          f"start-up {statistics.median(empty):.2f} s)")
