#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a plain build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the thread check under ThreadSanitizer, every fuzz target for a
# bounded time (FUZZ_SECONDS, default 60), the Windows suites, and last the release archives, each
# checked and tried where it is unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The sources follow .clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
# Includes between the source folders point down only.
python3 scripts/check_layers.py
jobs=$(nproc)
# The tested module is the one that ships: kiss_fft, libvorbis, libogg (static builds of Debian's
# sources, made once in build-deps/) and the C++ runtime linked in; its needed libraries are checked.
BRUME_JOBS=$jobs bash scripts/deps.sh linux build-deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRUME_BUNDLED_DEPS="$PWD/build-deps/linux"
cmake --build build -j "$jobs"
bash scripts/linux_check.sh build/tolvar_brume.so
ctest --test-dir build --output-on-failure -j "$jobs"
# The real-window GUI tests skip without an X server: run them once more under a virtual one.
xvfb-run -a build/brume_tests --gtest_filter='GuiX11*:EditorX11*:BrowserX11*'
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DBRUME_SANITIZE=ON
cmake --build build-san -j "$jobs"
# LeakSanitizer skips thread-local storage (use_tls=0): its tracer crashes reading glibc's dynamic
# TLS table once the tests have loaded the module with dlopen, and our only thread-local value (the
# per-thread random state) holds no pointer, so no leak of ours can hide there. What only the TLS of
# the dynamic loader and of a peer's libraries still references is suppressed (tests/lsan.supp).
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="use_tls=0:suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-san --output-on-failure -j "$jobs"
# The thread check: the plug-in called from several threads at once, under ThreadSanitizer. Only the
# parameter floats are suppressed (tests/threads/tsan.supp); any other report fails.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRUME_TSAN=ON -DBRUME_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target brume_thread_tests
TSAN_OPTIONS="suppressions=$PWD/tests/threads/tsan.supp halt_on_error=1 history_size=7" \
    build-tsan/brume_thread_tests
# The fuzz targets, all at once, each for a bounded time.
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
# Windows: both targets cross-built, their suites and golden renders under wine, and a real host
# (LMMS's 32-bit VST server) rendering through the 32-bit module.
BRUME_JOBS=$jobs bash scripts/windows_test.sh
bash scripts/lmms_host_test.sh
# The release archives: made and checked against the list of what a release holds, then each one
# unpacked into a fresh folder renders a sample-map preset and opens its editor (Linux under Xvfb,
# both Windows archives under wine).
BRUME_JOBS=$jobs bash scripts/package.sh
bash scripts/release_test.sh
