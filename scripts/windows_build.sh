#!/usr/bin/env bash
# Cross-builds the Windows module, render program and test suite for 64-bit and 32-bit Windows
# with mingw-w64, statically linked:
#
#   scripts/windows_build.sh [x86_64|i686 ...]      (both when none is named)
#
# Needs the native build in build/ (its make_font_atlas, make_factory_data and make_skin run during the cross
# build). Outputs: build-windows/x86_64 and build-windows/i686, each with tolvar_brume.dll and its
# tolvar_brume_data folder, brume-render.exe and brume_tests.exe. The third-party libraries are
# cross-built once into build-windows/deps and kept.
set -euo pipefail
cd "$(dirname "$0")/.."
archs=("$@")
[ ${#archs[@]} -eq 0 ] && archs=(x86_64 i686)
native=$PWD/build
# Brought up to date every time, so the factory data follows the sources.
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${BRUME_JOBS:-4}" --target make_factory_data make_font_atlas make_skin >/dev/null
for arch in "${archs[@]}"; do
    bash scripts/deps.sh "$arch" build-windows/deps
    out=build-windows/$arch
    cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-$arch.cmake" \
        -DBRUME_WINDOWS_DEPS="$PWD/build-windows/deps/$arch" -DCMAKE_PREFIX_PATH="$PWD/build-windows/deps/$arch" \
        -DBRUME_NATIVE_BUILD="$native" -DCMAKE_BUILD_TYPE=Release -DBRUME_BUILD_BENCH="${BRUME_WINDOWS_BENCH:-OFF}" >/dev/null
    cmake --build "$out" -j "${BRUME_JOBS:-4}"
    bash scripts/windows_check.sh "$out" "$arch"
done
