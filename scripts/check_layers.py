#!/usr/bin/env python3
"""Checks that includes between the source folders point down only.

The folders under src/ are layers, top to bottom: the plug-in class, the editor, the engine, the
oscillators, the sample pool, the arpeggiator, the core, then the platform layers (VST 2, GUI kit,
OS). A file may include headers of its own layer and of the layers below it, never above. Prints
each include that points up and exits 1 if there is one.
"""
import os
import re
import sys

LAYERS = ["plugin", "editor", "engine", "oscillators", "samplepool", "arp", "core", "vst2", "gui", "os"]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'\s*#\s*include\s+"([a-z0-9_]+)/')


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    upward = []
    for folder, _, files in os.walk(root):
        layer = os.path.relpath(folder, root).split(os.sep)[0]
        if layer not in RANK:
            continue
        for name in sorted(files):
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) in RANK and RANK[m.group(1)] < RANK[layer]:
                        upward.append(f"{os.path.relpath(path, root)}:{number}: {line.strip()}")
    for line in upward:
        print(f"include points up: src/{line}")
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
