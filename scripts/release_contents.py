#!/usr/bin/env python3
"""Checks a release archive against the one list of what a release holds: a single top folder with
the module, its data folder (patches, cycles, samples, arpeggiator scripts and the three skin PSD
files) and INSTALL.txt, and nothing else.

    release_contents.py ARCHIVE.zip|ARCHIVE.tar.gz

The module is tolvar_brume.dll in a .zip and tolvar_brume.so in a .tar.gz. Prints how many files it
found per entry of the list; fails naming what is missing or not on the list.
"""
import fnmatch
import sys
import tarfile
import zipfile

DATA = "tolvar_brume_data"
SKIN = ("tolvar_brume_skin.psd", "tolvar_brume_skin_knobs.psd", "tolvar_brume_skin_fonts.psd")

# (what, pattern below the top folder, at least how many files); fnmatch's '*' spans folders.
RELEASE = [
    ("module", "{module}", 1),
    ("install note", "INSTALL.txt", 1),
    ("factory presets", DATA + "/patches/*/*/*.brz", 1),
    ("single-cycle waves", DATA + "/cycles/*.wav", 1),
    ("sample maps", DATA + "/samples/*.sfz", 1),
    ("WAV samples", DATA + "/samples/*.wav", 1),
    ("Ogg Vorbis samples", DATA + "/samples/*.ogg", 1),
    ("arpeggiator scripts", DATA + "/arps/*.txt", 1),
] + [("skin " + name, DATA + "/skin/" + name, 1) for name in SKIN]


def members(path):
    """The archive's file names (folders left out)."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return [info.filename for info in archive.infolist() if not info.is_dir()]
    with tarfile.open(path) as archive:
        return [info.name for info in archive.getmembers() if info.isfile()]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    module = "tolvar_brume.dll" if path.endswith(".zip") else "tolvar_brume.so"
    names = members(path)
    tops = {name.split("/", 1)[0] for name in names}
    if len(tops) != 1 or any("/" not in name for name in names):
        sys.exit(f"{path}: expected one top folder, found {sorted(tops)}")
    top = tops.pop()
    inside = [name.split("/", 1)[1] for name in names]
    problems, counts = [], []
    covered = set()
    for what, pattern, least in RELEASE:
        found = [name for name in inside if fnmatch.fnmatchcase(name, pattern.format(module=module))]
        covered.update(found)
        counts.append(f"{len(found)} {what}")
        if len(found) < least:
            problems.append(f"no {what} ({pattern.format(module=module)})")
    problems += [f"not on the list: {name}" for name in sorted(set(inside) - covered)]
    if problems:
        sys.exit(f"{path} ({top}):\n  " + "\n  ".join(problems))
    print(f"{path}: holds what a release holds: " + ", ".join(counts))


if __name__ == "__main__":
    main()
