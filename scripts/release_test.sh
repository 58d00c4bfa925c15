#!/usr/bin/env bash
# Tries each release archive as a user would: unpacked into a fresh folder, a host loads the module
# from there, renders a sample-map preset (Ogg Vorbis samples) and opens the editor in a window,
# everything under one virtual X server (so that wine's desktop has it too). The Linux archive runs in build-release's brume-render, the Windows
# archives in the cross-built brume-render.exe under wine. Each render must match the render of
# the same preset by the module in its build folder (the difference below -90 dB), so a data file
# missing from the archive, or not found beside the unpacked module, fails.
#
#   scripts/release_test.sh          (after scripts/package.sh)
set -euo pipefail
[ -n "${BRUME_RELEASE_TEST_X:-}" ] || exec env BRUME_RELEASE_TEST_X=1 xvfb-run -a bash "$0" "$@"
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(TolvarBrume VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
source scripts/wine_env.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
preset="tolvar_brume_data/patches/Kelvane - Ambient Voltage/samples/Ogg Harp.brz"
render_options=(--tempo 480 --tail 1)

# check NAME MODULE_IN_BUILD RUN...: unpacks dist/NAME.*, then renders with RUN (the host program
# and what it needs) from there and from the build folder, compares, and opens the editor.
check() {
    local name=$1 built=$2
    shift 2
    local unpacked=$work/$name
    case $name in
    *linux*) tar -C "$work" -xzf "dist/$name.tar.gz" ;;
    *) python3 -m zipfile -e "dist/$name.zip" "$work" ;;
    esac
    local module
    module=$(find "$unpacked" -maxdepth 1 -name 'tolvar_brume.*')
    echo "== $name: render and editor from $unpacked =="
    "$@" --plugin "$(host_path "$built")" \
        --preset "$(host_path "$(dirname "$built")/$preset")" "${render_options[@]}" --out "$(host_path "$work/$name-built.wav")" >/dev/null
    "$@" --plugin "$(host_path "$module")" --preset "$(host_path "$unpacked/$preset")" \
        "${render_options[@]}" --out "$(host_path "$work/$name.wav")" | grep -E '^(plug-in|peak):'
    python3 scripts/wav_compare.py "$work/$name-built.wav" "$work/$name.wav" -90
    "$@" --plugin "$(host_path "$module")" --open-editor | grep '^editor:.*in a window'
}

host_path() { echo "$1"; }
check "tolvar_brume-$version-linux-x86_64" build-release/tolvar_brume.so build-release/brume-render

# Windows programs get Windows paths (Z: is wine's drive for the whole file system).
host_path() { winepath -w "$1" 2>/dev/null; }
for arch in x86_64 i686; do
    WINEPREFIX=$(prefix_for "$arch")
    export WINEPREFIX
    wineserver -k 2>/dev/null || true
    check "tolvar_brume-$version-$([ "$arch" = x86_64 ] && echo win64 || echo win32)" \
        "build-windows/$arch/tolvar_brume.dll" "$(wine_for "$arch")" "build-windows/$arch/brume-render.exe"
    wineserver -k 2>/dev/null || true
done
echo "release archives: each renders and opens its editor where it was unpacked"
