#!/usr/bin/env bash
# Sets up, builds the plug-in module and renders a short phrase through it into out/demo.wav.
# Extra arguments go to brume-render (see `build/brume-render --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target tolvar_brume brume-render
mkdir -p out
./build/brume-render --plugin build/tolvar_brume.so --out out/demo.wav "$@"
