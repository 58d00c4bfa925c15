#!/usr/bin/env python3
"""Checks release archives against the one list of what a release holds: a single top folder with
the module, its data folder (patches, cycles, samples, arpeggiator scripts and the three skin PSD
files) and INSTALL.txt, and nothing else.

    release_contents.py ARCHIVE.zip|ARCHIVE.tar.gz ...

The module is tolvar_brume.dll in a .zip and tolvar_brume.so in a .tar.gz. The archive's name,
tolvar_brume-<version>-<platform>, gives the version that INSTALL.txt's first line and a DLL's
version resource (its file and product version, product name and description) must carry.
INSTALL.txt ends its lines with CR LF in a .zip (Windows) and with LF alone in a .tar.gz. Given
several archives, their skin files must be the same bytes: every module shows the same skin.
Prints how many files it found per entry of the list; fails naming what is missing, not on the list
or different.
"""
import fnmatch
import re
import struct
import sys
import tarfile
import zipfile

DATA = "tolvar_brume_data"
SKIN = ("tolvar_brume_skin.psd", "tolvar_brume_skin_knobs.psd", "tolvar_brume_skin_fonts.psd")
PRODUCT = "Tolvar Brume"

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


def read_archive(path):
    """The archive's files (folders left out) as {name: bytes}."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return {info.filename: archive.read(info) for info in archive.infolist() if not info.is_dir()}
    with tarfile.open(path) as archive:
        return {info.name: archive.extractfile(info).read() for info in archive.getmembers() if info.isfile()}


def version_resource(image):
    """A PE image's version resource: (file version, product version, {string name: value}), or None
    when it has none. The file and product versions are tuples of four numbers."""
    if image[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        return None
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]  # the resource directory
    if rva == 0:
        return None
    table = optional + optional_size
    for k in range(sections):
        size, address, raw_size, raw = struct.unpack_from("<IIII", image, table + 40 * k + 8)
        if address <= rva < address + max(size, raw_size):
            base = raw + rva - address
            break
    else:
        return None

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", image, base + offset + 12)
        return [struct.unpack_from("<II", image, base + offset + 16 + 8 * k) for k in range(named + numbered)]

    # Type 16 (version), then its first name and its first language.
    offset = next((to for name, to in entries(0) if name == 16), None)
    for _ in range(2):
        if offset is None or not offset & 0x80000000:
            return None
        level = entries(offset & 0x7FFFFFFF)
        offset = level[0][1] if level else None
    if offset is None or offset & 0x80000000:
        return None
    data_rva, data_size = struct.unpack_from("<II", image, base + offset)
    start = base + data_rva - rva
    info = image[start:start + data_size]

    def block(pos):
        """One block of the resource (key, type, value bytes, children) and where it ends."""
        length, value_length, kind = struct.unpack_from("<HHH", info, pos)
        end = pos + length
        key_end = pos + 6
        while info[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = info[pos + 6:key_end].decode("utf-16-le")
        at = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        value = info[at:at + value_bytes]
        at = (at + value_bytes + 3) & ~3
        children = []
        while at < end:
            child, child_end = block(at)
            children.append(child)
            at = (child_end + 3) & ~3
        return (key, kind, value, children), end

    (key, _, fixed, children), _ = block(0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52 or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        return None
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)

    def four(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    for name, _, _, tables in children:
        if name == "StringFileInfo":
            for _, _, _, values in tables:
                for text_key, _, text, _ in values:
                    strings[text_key] = text.decode("utf-16-le").rstrip("\0")
    return four(file_ms, file_ls), four(product_ms, product_ls), strings


def check_version_resource(image, version, platform):
    """What is wrong with a DLL's version resource, as a list of problems."""
    found = version_resource(image)
    if found is None:
        return ["the DLL has no version resource"]
    file_version, product_version, strings = found
    numbers = tuple(int(part) for part in version.split(".")) + (0,) * (4 - len(version.split(".")))
    bits = "64-bit" if platform == "win64" else "32-bit"
    problems = []
    for what, got in (("file version", file_version), ("product version", product_version)):
        if got != numbers:
            problems.append(f"version resource: {what} {'.'.join(map(str, got))}, expected {version}")
    for name, expected in (("FileVersion", version), ("ProductVersion", version), ("ProductName", PRODUCT)):
        if strings.get(name) != expected:
            problems.append(f"version resource: {name} {strings.get(name)!r}, expected {expected!r}")
    description = strings.get("FileDescription", "")
    if PRODUCT not in description or bits not in description:
        problems.append(f"version resource: FileDescription {description!r} names no {PRODUCT} ({bits})")
    return problems


def check_note(note, version, windows):
    """What is wrong with INSTALL.txt, as a list of problems."""
    problems = []
    if windows and (note.count(b"\n") == 0 or note.count(b"\n") != note.count(b"\r\n") or
                    note.count(b"\r") != note.count(b"\r\n")):
        problems.append("INSTALL.txt: every line of a Windows note ends in CR LF")
    if not windows and b"\r" in note:
        problems.append("INSTALL.txt: a Linux note's lines end in LF alone")
    first = note.split(b"\n", 1)[0].decode("utf-8", "replace")
    if f"{PRODUCT} {version}," not in first:
        problems.append(f"INSTALL.txt: its first line names no '{PRODUCT} {version}': {first!r}")
    return problems


def check(path):
    """Checks one archive; answers its skin files ({name: bytes}) and exits on a problem."""
    module = "tolvar_brume.dll" if path.endswith(".zip") else "tolvar_brume.so"
    files = read_archive(path)
    names = list(files)
    tops = {name.split("/", 1)[0] for name in names}
    if len(tops) != 1 or any("/" not in name for name in names):
        sys.exit(f"{path}: expected one top folder, found {sorted(tops)}")
    top = tops.pop()
    inside = {name.split("/", 1)[1]: data for name, data in files.items()}
    problems, counts = [], []
    covered = set()
    for what, pattern, least in RELEASE:
        found = [name for name in inside if fnmatch.fnmatchcase(name, pattern.format(module=module))]
        covered.update(found)
        counts.append(f"{len(found)} {what}")
        if len(found) < least:
            problems.append(f"no {what} ({pattern.format(module=module)})")
    problems += [f"not on the list: {name}" for name in sorted(set(inside) - covered)]
    named = re.fullmatch(r"tolvar_brume-([0-9]+(?:\.[0-9]+){0,3})-(win64|win32|linux-x86_64)", top)
    if not named:
        problems.append(f"the top folder {top} is not tolvar_brume-<version>-win64|win32|linux-x86_64")
    else:
        version, platform = named.groups()
        if "INSTALL.txt" in inside:
            problems += check_note(inside["INSTALL.txt"], version, module.endswith(".dll"))
        if module.endswith(".dll") and module in inside:
            problems += check_version_resource(inside[module], version, platform)
    if problems:
        sys.exit(f"{path} ({top}):\n  " + "\n  ".join(problems))
    print(f"{path}: holds what a release holds: " + ", ".join(counts))
    return {name: inside[DATA + "/skin/" + name] for name in SKIN}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    skins = [(path, check(path)) for path in sys.argv[1:]]
    first_path, first = skins[0]
    different = [f"{name}: {path} differs from {first_path}" for path, skin in skins[1:] for name in SKIN
                 if skin[name] != first[name]]
    if different:
        sys.exit("the archives' skins differ:\n  " + "\n  ".join(different))
    if len(skins) > 1:
        print(f"the {len(skins)} archives' skins are the same bytes")


if __name__ == "__main__":
    main()
