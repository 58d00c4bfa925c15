#!/usr/bin/env bash
# Builds libogg and libvorbis (with vorbisfile) from Debian's source packages with clang, libFuzzer's
# coverage instrumentation and AddressSanitizer, as static libraries for the fuzz build: the Ogg
# reader's target then follows the decoder's own branches, and a memory fault inside the decoder on
# a hostile file is a finding. (The libraries are not built with UBSan: arithmetic that C leaves
# undefined inside the decoder is the library's own affair.) Everything lands in the build tree and
# is kept there: a second run finds the stamp of each library and builds nothing.
#
#   scripts/fuzz_deps.sh DEPS_ROOT
#
# DEPS_ROOT/src holds the unpacked sources, DEPS_ROOT/prefix the libraries, headers and pkg-config
# files that scripts/fuzz.sh points the fuzz build at (CMAKE_PREFIX_PATH).
set -euo pipefail
root=$(realpath -m "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=$root/prefix
mkdir -p "$root/src" "$prefix"
source "$here/scripts/debian_deps.sh"

flags="-g -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
for package in libogg libvorbis; do
    debian_build_cmake "$package" "$(debian_source_dir "$root/src" "$package")" "$prefix" "$root/build-$package" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" \
        -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
done
