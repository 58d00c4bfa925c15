# Sourced by the scripts that build third-party libraries from Debian's source packages
# (deps.sh, fuzz_deps.sh). Nothing they fetch or build is ever kept in git.

# debian_source_dir SRC_ROOT PACKAGE: the unpacked source folder of a Debian source package below
# SRC_ROOT, fetched with apt-get source the first time.
debian_source_dir() {
    local root=$1 package=$2
    local dir
    dir=$(find "$root" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)
    if [ -z "$dir" ]; then
        (cd "$root" && apt-get source -qq "$package" >/dev/null 2>&1) ||
            { echo "apt-get source $package failed (is the deb-src entry there? run scripts/setup.sh)" >&2; exit 1; }
        dir=$(find "$root" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)
    fi
    echo "$dir"
}

# The checkout these scripts belong to.
debian_deps_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# debian_stamp_text OPTIONS: what a stamp records of a build's options. Files of this checkout that
# they name (toolchain files with the files they include beside them, headers forced in) are recorded
# by their place in the checkout and their content, not by the checkout's own path: another checkout
# of the same sources (a worktree, a fresh clone whose build folders link to the same prefixes) finds
# the libraries built, and a changed file builds them again.
debian_stamp_text() {
    local options=$1 file included
    local text=${options//$debian_deps_checkout\//}
    for file in $(grep -o "$debian_deps_checkout/[^ ]*" <<<"$options" | sort -u); do
        [ -f "$file" ] || continue
        for included in "$file" $(grep -o 'CMAKE_CURRENT_LIST_DIR}/[^)]*' "$file" | sed "s|.*}|${file%/*}|"); do
            text+=" ${included#"$debian_deps_checkout"/}:$(sha256sum <"$included" | cut -c1-16)"
        done
    done
    echo "$text"
}

# debian_build_cmake NAME SOURCE PREFIX BUILD [CMAKE_ARGS...]: configures, builds and installs one CMake
# project as static libraries into PREFIX, unless PREFIX/.stamp-NAME says it is there with the same
# options (its arguments and CFLAGS, which CMake puts before the project's own C flags, as
# debian_stamp_text records them): a changed option builds it again. BUILD is the build folder
# (removed once installed), BUILD.log its log; BRUME_JOBS the job count (default 4).
debian_build_cmake() {
    local name=$1 dir=$2 prefix=$3 build=$4
    shift 4
    local stamp=$prefix/.stamp-$name
    local options
    options=$(debian_stamp_text "${CFLAGS:-} $*")
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$options" ] && return 0
    echo "building $name into $prefix"
    rm -rf "$build"
    cmake -S "$dir" -B "$build" -G "Unix Makefiles" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include -DBUILD_SHARED_LIBS=OFF -DCMAKE_POLICY_DEFAULT_CMP0077=NEW "$@" >"$build.log" 2>&1 &&
    cmake --build "$build" -j "${BRUME_JOBS:-4}" >>"$build.log" 2>&1 &&
    cmake --install "$build" >>"$build.log" 2>&1 ||
        { echo "build of $name failed; see $build.log" >&2; tail -n 30 "$build.log" >&2; exit 1; }
    rm -rf "$build"
    echo "$options" >"$stamp"
}
