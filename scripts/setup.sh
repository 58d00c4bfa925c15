#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# Runs apt-get only when something is missing, so repeated runs are quick.
set -euo pipefail
packages=(build-essential cmake pkg-config clang-format git googletest libgtest-dev libbenchmark-dev libsndfile1-dev
          libkissfft-dev amsynth dpf-plugins-vst
          libfreetype-dev fonts-dejavu-core libx11-dev libxext-dev libxtst-dev xvfb xauth libpng-dev
          clang libclang-rt-14-dev libvorbis-dev libogg-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
