#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a plain build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The sources follow .clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The real-window GUI tests skip without an X server: run them once more under a virtual one.
xvfb-run -a build/brume_tests --gtest_filter='GuiX11*'
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DBRUME_SANITIZE=ON
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-san --output-on-failure -j "$jobs"
# Windows: both targets cross-built, their suites and golden renders under wine, and a real host
# (LMMS's 32-bit VST server) rendering through the 32-bit module.
BRUME_JOBS=$jobs bash scripts/windows_test.sh
bash scripts/lmms_host_test.sh
