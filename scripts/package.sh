#!/usr/bin/env bash
# Release packages in dist/: the module, its data folder and a short install note, for each of
#   tolvar_brume-<version>-win64.zip, tolvar_brume-<version>-win32.zip and
#   tolvar_brume-<version>-linux-x86_64.tar.gz.
# Builds what is missing: the native Release build in build-release/, the Windows builds with
# scripts/windows_build.sh. The modules are stripped of debug information.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
version=$(sed -n 's/^project(TolvarBrume VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
jobs=${BRUME_JOBS:-4}

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBRUME_BUILD_TESTS=OFF -DBRUME_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j "$jobs" --target tolvar_brume brume_factory_data
bash scripts/windows_build.sh x86_64 i686

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p dist

# stage NAME MODULE STRIP NOTE: a folder NAME holding the module, the data folder and INSTALL.txt.
stage() {
    local name=$1 module=$2 strip=$3 note=$4
    local dir=$stage/$name
    mkdir -p "$dir"
    cp "$module" "$dir/"
    $strip --strip-debug "$dir/$(basename "$module")"
    cp -r "$(dirname "$module")/tolvar_brume_data" "$dir/"
    printf '%s\n' "$note" >"$dir/INSTALL.txt"
}

windows_note() {
    cat <<TXT
Tolvar Brume $version, VST 2 instrument for $1 Windows hosts.

Install: copy tolvar_brume.dll and the folder tolvar_brume_data, side by side, into the folder
your host scans for VST plug-ins (for instance C:\\Program Files\\VSTPlugins$2). The plug-in
finds its presets, waves, samples and arpeggiator scripts in tolvar_brume_data beside the DLL,
and keeps your own presets under %APPDATA%\\tolvar_brume_userdata.
$3
TXT
}

stage "tolvar_brume-$version-win64" build-windows/x86_64/tolvar_brume.dll x86_64-w64-mingw32-strip \
    "$(windows_note 64-bit "" "")"
stage "tolvar_brume-$version-win32" build-windows/i686/tolvar_brume.dll i686-w64-mingw32-strip \
    "$(windows_note 32-bit " (x86)" "Needs a processor with SSE2 (every x86 processor of the last twenty years).")"
stage "tolvar_brume-$version-linux-x86_64" build-release/tolvar_brume.so strip "Tolvar Brume $version, VST 2 instrument for Linux hosts on x86-64.

Install: copy tolvar_brume.so and the folder tolvar_brume_data, side by side, into ~/.vst (Ardour
and the other Linux hosts search it; any folder in your host's VST path works). The plug-in finds
its factory data in tolvar_brume_data beside the module."

for arch in win64 win32; do
    name=tolvar_brume-$version-$arch
    rm -f "dist/$name.zip"
    (cd "$stage" && python3 -m zipfile -c "$root/dist/$name.zip" "$name")
done
name=tolvar_brume-$version-linux-x86_64
tar -C "$stage" -czf "dist/$name.tar.gz" "$name"
ls -l dist/
