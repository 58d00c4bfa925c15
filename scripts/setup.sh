#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# Runs apt-get only when something is missing, so repeated runs are quick.
set -euo pipefail
packages=(build-essential cmake pkg-config clang-format git googletest libgtest-dev libbenchmark-dev libsndfile1-dev
          libkissfft-dev amsynth dpf-plugins-vst
          libfreetype-dev fonts-dejavu-core libx11-dev libxext-dev libxtst-dev xvfb xauth libpng-dev
          clang libclang-rt-14-dev libvorbis-dev libogg-dev
          g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix dpkg-dev python3 wine wine64 wine32:i386)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    # wine32 is an i386 package.
    dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The Windows builds cross-build their libraries from Debian source packages (apt-get source).
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
        'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
        $SUDO tee /etc/apt/sources.list.d/brume-src.sources >/dev/null
    $SUDO apt-get update
fi
