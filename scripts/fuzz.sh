#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/fuzz_<name>.cpp) with clang and libFuzzer in build-fuzz and runs
# every one of them at the same time, each for the given number of seconds (default 60), starting
# from its seed folders and from what earlier runs kept in build-fuzz/corpus/<target>.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# A finding stops its target and fails the script; the input that caused it is kept as
# build-fuzz/artifacts/<target>-crash-... (or -leak-, -oom-, -timeout-; replay it: build-fuzz/<target>
# FILE) and the target's log is build-fuzz/logs/<target>.log. Runs as long as asked: scripts/fuzz.sh
# 3600. BRUME_JOBS sets the build's job count (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each target's seed folders (relative to build-fuzz): the table in scripts/fuzz_targets.sh.
source scripts/fuzz_targets.sh
# Longest inputs, where the seeds' own size is too short: long enough that the structure of a chunk
# (parameter records, dictionary entries) or of a WAV file (cue points, labels, loops) can repeat
# many times over. The Ogg reader's mutator may copy pages and chain streams. A sample map may name more
# files than the pool has slots for.
declare -A max_len=(
    [fuzz_set_chunk]=262144
    [fuzz_preset_file]=262144
    [fuzz_wav_reader]=1048576
    [fuzz_ogg_reader]=131072
    [fuzz_sample_map]=65536
)
# Memory: a target's process may not grow beyond 768 MB, nor make one allocation of 256 MB or more,
# so that an allocation out of proportion to its input is a finding. A target needs about 450 MB
# (AddressSanitizer's quarantine and the corpus included). The largest allocation an input of the
# lengths above may ask for is 64 MB: the first octave level of a stereo Ogg stream at the reader's
# bound of 2^22 frames (a stream that decodes to more is refused).
memory=(-rss_limit_mb=768 -malloc_limit_mb=256)

seconds=${1:-60}
shift || true
bash scripts/setup.sh
# libogg and libvorbis with coverage, from Debian's source packages, once (build-fuzz/deps).
deps=$PWD/build-fuzz/deps/prefix
BRUME_JOBS=${BRUME_JOBS:-$(nproc)} bash scripts/fuzz_deps.sh build-fuzz/deps
# A build folder configured before the fuzz build took those libraries is configured anew.
if [ -f build-fuzz/CMakeCache.txt ] && ! grep -q "^pkgcfg_lib_VORBISFILE_vorbisfile:FILEPATH=$deps/" build-fuzz/CMakeCache.txt; then
    rm build-fuzz/CMakeCache.txt
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRUME_FUZZ=ON \
    -DCMAKE_PREFIX_PATH="$deps" >/dev/null
cmake --build build-fuzz -j "${BRUME_JOBS:-$(nproc)}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
mkdir -p build-fuzz/logs build-fuzz/artifacts
declare -A pids=()
for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    folders=("$corpus")
    for folder in ${seeds[$target]:-}; do folders+=("build-fuzz/$folder"); done
    options=("${memory[@]}")
    if [ -n "${max_len[$target]:-}" ]; then options+=(-max_len="${max_len[$target]}"); fi
    # Leaks fail too; UBSan findings stop the target at once. Each input may take 25 s at most.
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/$target" -max_total_time="$seconds" -timeout=25 "${options[@]}" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts/$target-" "${folders[@]}" >"build-fuzz/logs/$target.log" 2>&1 &
    pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
    if wait "${pids[$target]}"; then
        runs=$(grep -o 'Done [0-9]* runs' "build-fuzz/logs/$target.log" | tail -1 || true)
        echo "fuzz: $target: ${runs:-done}"
    else
        failed=1
        echo "fuzz: $target FAILED; the end of build-fuzz/logs/$target.log:"
        grep -vE '^(Tolvar Brume:|above external|this patch could)' "build-fuzz/logs/$target.log" | tail -40
    fi
done
exit $failed
