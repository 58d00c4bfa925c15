#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows modules and programs from Debian's source
# packages (kiss_fft, libogg, libvorbis, libsndfile, and Google Benchmark for the benchmark program) and
# from the googletest package's sources, as static libraries, for one target. Everything lands in the build tree and is kept there: a second
# run finds the stamp of each library and builds nothing (unless the library's build options changed).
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

# The unpacked source folder of a Debian source package, fetched once.
source_dir() {
    local package=$1
    local dir
    dir=$(find "$root/src" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)
    if [ -z "$dir" ]; then
        (cd "$root/src" && apt-get source -qq "$package" >/dev/null 2>&1) ||
            { echo "apt-get source $package failed (is the deb-src entry there? run scripts/setup.sh)" >&2; exit 1; }
        dir=$(find "$root/src" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)
    fi
    echo "$dir"
}

# Configures, builds and installs one CMake project into the prefix unless its stamp is there with the
# same options (its arguments and CFLAGS, which CMake puts before the toolchain's own C flags).
build_cmake() {
    local name=$1 dir=$2
    shift 2
    local stamp=$prefix/.stamp-$name
    local options="${CFLAGS:-} $*"
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$options" ] && return 0
    echo "cross-building $name for $arch"
    local build=$root/build-$arch-$name
    rm -rf "$build"
    cmake -S "$dir" -B "$build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DBRUME_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include -DBUILD_SHARED_LIBS=OFF -DCMAKE_POLICY_DEFAULT_CMP0077=NEW "$@" >"$build.log" 2>&1 &&
    cmake --build "$build" -j "${BRUME_JOBS:-4}" >>"$build.log" 2>&1 &&
    cmake --install "$build" >>"$build.log" 2>&1 ||
        { echo "cross build of $name failed; see $build.log" >&2; tail -n 30 "$build.log" >&2; exit 1; }
    rm -rf "$build"
    echo "$options" >"$stamp"
}

# kiss_fft's twiddle factors come from cos and sin, whose results differ between C runtimes: its calls
# go to the program's own (brume_kiss_cos and brume_kiss_sin, defined beside the morph tables), so that
# every build of the module makes the same wave tables.
CFLAGS="-Dcos=brume_kiss_cos -Dsin=brume_kiss_sin" build_cmake kissfft "$(source_dir kissfft)" \
    -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON \
    -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF -DKISSFFT_PKGCONFIG=ON -DKISSFFT_OPENMP=OFF
build_cmake libogg "$(source_dir libogg)" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
build_cmake libvorbis "$(source_dir libvorbis)" -DOGG_ROOT="$prefix"
build_cmake libsndfile "$(source_dir libsndfile)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF \
    -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=ON
# Google Benchmark, only for the benchmark program (BRUME_WINDOWS_BENCH=ON, as scripts/windows_bench.py
# --program sets it); its version is the one of its project() line (the unpacked sources carry no git
# tags to read one from).
if [ "${BRUME_WINDOWS_BENCH:-OFF}" = ON ]; then
    build_cmake benchmark "$(source_dir benchmark)" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DGIT_VERSION=0.0.0
fi
# GoogleTest: the sources that Debian's googletest package installs.
build_cmake googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF
