#!/usr/bin/env bash
# Release packages in dist/: the module, its data folder and a short install note, for each of
#   tolvar_brume-<version>-win64.zip, tolvar_brume-<version>-win32.zip and
#   tolvar_brume-<version>-linux-x86_64.tar.gz.
# Builds what is missing: the native Release build in build-release/ (its module self-contained, with
# the static libraries of scripts/deps.sh in build-deps/), the Windows builds with
# scripts/windows_build.sh. The modules are stripped of debug information. Every archive is checked
# against the list of what a release holds (scripts/release_contents.py); scripts/release_test.sh
# then tries each one unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
version=$(sed -n 's/^project(TolvarBrume VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
jobs=${BRUME_JOBS:-4}

bash scripts/deps.sh linux build-deps
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBRUME_BUILD_TESTS=OFF -DBRUME_BUILD_BENCH=OFF \
    -DBRUME_BUNDLED_DEPS="$root/build-deps/linux" >/dev/null
# The render program brings the module, the factory data and the skin with it (and tries the
# archives in scripts/release_test.sh).
cmake --build build-release -j "$jobs" --target tolvar_brume brume_factory_data brume_skin brume-render
bash scripts/linux_check.sh build-release/tolvar_brume.so
bash scripts/windows_build.sh x86_64 i686

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p dist

# The number the plug-in reports to hosts as its version (getVendorVersion); hosts store it with
# their sessions, so it stays as it is whatever the release's version.
vendor_version=$(sed -n '/::getVendorVersion()/,/^}/s/^ *return \([0-9]*\);/\1/p' src/plugin/tolvar_brume.cpp)
[ -n "$vendor_version" ] || { echo "no vendor version in src/plugin/tolvar_brume.cpp" >&2; exit 1; }

# stage NAME MODULE STRIP NOTE [crlf]: a folder NAME holding the module, the data folder and
# INSTALL.txt (with CR LF line ends when asked, as Windows editors expect).
stage() {
    local name=$1 module=$2 strip=$3 note=$4 ends=${5:-}
    local dir=$stage/$name
    mkdir -p "$dir"
    cp "$module" "$dir/"
    $strip --strip-debug "$dir/$(basename "$module")"
    cp -r "$(dirname "$module")/tolvar_brume_data" "$dir/"
    # The script assembler's log of a run in the build tree is no part of a release.
    rm -f "$dir/tolvar_brume_data/arps/assembler.log"
    if [ "$ends" = crlf ]; then
        printf '%s\n' "$note" | sed 's/$/\r/' >"$dir/INSTALL.txt"
    else
        printf '%s\n' "$note" >"$dir/INSTALL.txt"
    fi
}

windows_note() {
    cat <<TXT
Tolvar Brume $version, VST 2 instrument for $1 Windows hosts.

Install: copy tolvar_brume.dll and the folder tolvar_brume_data, side by side, into the folder
your host scans for VST plug-ins (for instance $2). The plug-in
finds its presets, waves, samples, arpeggiator scripts and skin in tolvar_brume_data beside the
DLL, and keeps your own presets under %APPDATA%\\tolvar_brume_userdata. Both may lie in folders
whose names have letters outside the system's code page (Cyrillic or Japanese on a Western
system, for instance).${3:+
$3}

Version: the DLL's properties (Details) show version $version. Hosts that show a plug-in's
version number get $vendor_version from it (some show that number in another form, MusE as
0.3.232).

Uninstall: delete tolvar_brume.dll and tolvar_brume_data from the plug-in folder. Outside it the
plug-in makes one folder, %APPDATA%\\tolvar_brume_userdata, holding your presets (patches) and
a record of its messages (messages.log). Delete that folder too to remove everything, but that
deletes your own presets: copy its patches folder elsewhere first to keep them.
TXT
}

linux_note() {
    local glibc
    glibc=$(objdump -T build-release/tolvar_brume.so | grep -o 'GLIBC_[0-9.]*' | sort -V | tail -n1)
    cat <<TXT
Tolvar Brume $version, VST 2 instrument for Linux hosts on x86-64.

Install: copy tolvar_brume.so and the folder tolvar_brume_data, side by side, into a folder your
host searches for VST 2 plug-ins. The plug-in finds its presets, waves, samples, arpeggiator
scripts and skin in tolvar_brume_data beside the module, and keeps your own presets under
\$XDG_DATA_HOME/tolvar_brume_userdata (~/.local/share/tolvar_brume_userdata by default).

Where hosts search, as checked with Debian 12's packages:
- Ardour 7.3: /usr/lib/vst, /usr/local/lib/vst, and the folders lxvst and linux_vst in /usr/lib,
  /usr/lib64, /usr/local/lib and /usr/local/lib64; not ~/.vst. To add a folder such as ~/.vst:
  Edit > Preferences > Plugins > VST, "Linux VST2 Path", Edit, add it, then scan for plug-ins
  (Window > Plugin Manager). Starting Ardour with LXVST_PATH=~/.vst works only while no path
  is set there (once one is, Ardour ignores the variable), and it replaces the default folders.
- Qtractor 0.9.31: ~/.vst, ~/.vst2 and ~/.lxvst, and the folders vst, vst2 and lxvst in
  /usr/lib, /usr/lib64, /usr/local/lib and /usr/local/lib64.
So ~/.vst suits Qtractor at once and Ardour once it is added there; /usr/local/lib/vst (as root)
suits both as they come.

Needs: an x86-64 Linux with the C library glibc ${glibc#GLIBC_} or later and the X11 libraries
libX11 and libXext. Nothing else: kiss_fft, libvorbis, libogg and the C++ runtime are built in.

Version: $version. Hosts that show a plug-in's version number get $vendor_version from it (some
show that number in another form, MusE as 0.3.232).

Uninstall: delete tolvar_brume.so and tolvar_brume_data from the plug-in folder. Outside it the
plug-in makes one folder, tolvar_brume_userdata in \$XDG_DATA_HOME (~/.local/share by default;
in \$APPDATA instead when that variable is set), holding your presets (patches) and a record of
its messages (messages.log). Delete that folder too to remove everything, but that deletes your
own presets: copy its patches folder elsewhere first to keep them.
TXT
}

stage "tolvar_brume-$version-win64" build-windows/x86_64/tolvar_brume.dll x86_64-w64-mingw32-strip \
    "$(windows_note 64-bit 'C:\Program Files\VstPlugins' "")" crlf
stage "tolvar_brume-$version-win32" build-windows/i686/tolvar_brume.dll i686-w64-mingw32-strip \
    "$(windows_note 32-bit 'C:\Program Files (x86)\VstPlugins' \
        "Needs a processor with SSE2 (every x86 processor of the last twenty years).")" crlf
stage "tolvar_brume-$version-linux-x86_64" build-release/tolvar_brume.so strip "$(linux_note)"

for arch in win64 win32; do
    name=tolvar_brume-$version-$arch
    rm -f "dist/$name.zip"
    (cd "$stage" && python3 -m zipfile -c "$root/dist/$name.zip" "$name")
done
name=tolvar_brume-$version-linux-x86_64
tar -C "$stage" -czf "dist/$name.tar.gz" "$name"

# Each archive against the list, and the three skins the same bytes.
python3 scripts/release_contents.py "dist/tolvar_brume-$version-win64.zip" "dist/tolvar_brume-$version-win32.zip" \
    "dist/tolvar_brume-$version-linux-x86_64.tar.gz"
ls -l dist/
