#!/usr/bin/env bash
# Builds the third-party libraries that our binaries link statically, from Debian's source packages
# (kiss_fft, libogg, libvorbis, libsndfile, and Google Benchmark for the Windows benchmark program) and
# from the googletest package's sources, for one target. Everything lands in the build tree and is
# kept there: a second run finds the stamp of each library and builds nothing (unless the library's
# build options changed).
#
#   scripts/deps.sh x86_64|i686|linux DEPS_ROOT
#
# x86_64 and i686: cross builds with mingw-w64 for the Windows modules, programs and tests
# (scripts/windows_build.sh; DEPS_ROOT build-windows/deps). linux: position-independent builds with
# hidden symbols of the libraries the Linux module links in, so that it needs no third-party shared
# library (CMake option BRUME_BUNDLED_DEPS; DEPS_ROOT build-deps); the Linux programs and tests
# link the system's packages.
#
# DEPS_ROOT/src holds the unpacked sources (shared by the targets of one root), DEPS_ROOT/<target>
# the installed prefix that the builds point CMake and pkg-config at.
set -euo pipefail
arch=$1
root=$(realpath -m "$2")
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=$root/$arch
case $arch in
x86_64 | i686)
    target_options=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw-$arch.cmake" -DBRUME_WINDOWS_DEPS="$prefix") ;;
linux)
    target_options=(-DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_C_VISIBILITY_PRESET=hidden
        -DCMAKE_CXX_VISIBILITY_PRESET=hidden -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON) ;;
*)
    echo "usage: scripts/deps.sh x86_64|i686|linux DEPS_ROOT" >&2
    exit 2 ;;
esac
mkdir -p "$root/src" "$prefix"

source "$here/scripts/debian_deps.sh"
source_dir() { debian_source_dir "$root/src" "$1"; }

# Configures, builds and installs one CMake project into the prefix unless its stamp is there.
build_cmake() {
    local name=$1 dir=$2
    shift 2
    debian_build_cmake "$name" "$dir" "$prefix" "$root/build-$arch-$name" "${target_options[@]}" \
        -DCMAKE_BUILD_TYPE=Release "$@"
}

# kiss_fft's twiddle factors come from cos and sin, whose results differ between C runtimes: its calls
# go to the program's own (cmake/kissfft_maths.h). And its project's -ffast-math comes out again
# (cmake/kissfft_without_fast_math.cmake): the 32-bit build would regroup its sums otherwise. So every
# build of the module makes the same wave tables.
CFLAGS="-include $here/cmake/kissfft_maths.h" build_cmake kissfft "$(source_dir kissfft)" \
    -DCMAKE_PROJECT_kissfft_INCLUDE="$here/cmake/kissfft_without_fast_math.cmake" -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF -DKISSFFT_PKGCONFIG=ON -DKISSFFT_OPENMP=OFF
build_cmake libogg "$(source_dir libogg)" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
build_cmake libvorbis "$(source_dir libvorbis)" -DOGG_ROOT="$prefix"
# The Linux module needs no more (a library it should link in goes above this line, and its name
# into BRUME_BUNDLED_LIBRARIES in CMakeLists.txt); the Windows programs and tests also read and
# write WAV files and run on GoogleTest.
[ "$arch" = linux ] && exit 0
build_cmake libsndfile "$(source_dir libsndfile)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF \
    -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=ON
# GoogleTest: the sources that Debian's googletest package installs.
build_cmake googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF
# Google Benchmark, only for the benchmark program (BRUME_WINDOWS_BENCH=ON, as scripts/windows_bench.py
# --program sets it); its version is the one of its project() line (the unpacked sources carry no git
# tags to read one from).
if [ "${BRUME_WINDOWS_BENCH:-OFF}" = ON ]; then
    build_cmake benchmark "$(source_dir benchmark)" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DGIT_VERSION=0.0.0
fi
