#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows modules and programs from Debian's source
# packages (kiss_fft, libogg, libvorbis, libsndfile) and from the googletest package's sources, as
# static libraries, for one target. Everything lands in the build tree and is kept there: a second
# run finds the stamp of each library and builds nothing.
#
#   scripts/windows_deps.sh x86_64|i686 DEPS_ROOT
#
# DEPS_ROOT/src holds the unpacked sources (shared by both targets), DEPS_ROOT/<arch> the
# installed prefix that the toolchain files point CMake and pkg-config at.
set -euo pipefail
arch=$1
root=$(realpath -m "$2")
here=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$here/cmake/toolchain-mingw-$arch.cmake
prefix=$root/$arch
mkdir -p "$root/src" "$prefix"

source "$here/scripts/debian_deps.sh"
source_dir() { debian_source_dir "$root/src" "$1"; }

# Configures, builds and installs one CMake project into the prefix unless its stamp is there.
build_cmake() {
    local name=$1 dir=$2
    shift 2
    debian_build_cmake "$name" "$dir" "$prefix" "$root/build-$arch-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DBRUME_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
}

build_cmake kissfft "$(source_dir kissfft)" -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON \
    -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF -DKISSFFT_PKGCONFIG=ON -DKISSFFT_OPENMP=OFF
build_cmake libogg "$(source_dir libogg)" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
build_cmake libvorbis "$(source_dir libvorbis)" -DOGG_ROOT="$prefix"
build_cmake libsndfile "$(source_dir libsndfile)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF \
    -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=ON
# GoogleTest: the sources that Debian's googletest package installs.
build_cmake googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF
