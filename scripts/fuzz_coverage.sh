#!/usr/bin/env bash
# Shows what the fuzz targets reach: builds them with clang's source-based coverage (folder
# build-fuzz-cov: the fuzz build plus -fprofile-instr-generate -fcoverage-mapping), replays each
# target's corpus as scripts/fuzz.sh left it (build-fuzz/corpus/<target>) with its seed folders, each
# input once, and prints, for every function whose name contains one of the given texts, how many
# times each target ran it ("-" where it never ran). Without texts it prints each target's summary.
#
#   scripts/fuzz_coverage.sh [TEXT...]      e.g. scripts/fuzz_coverage.sh RegionPlayer:: readWav
#
# TARGETS (blank-separated) limits the replay to some targets. The merged profile of each target stays
# in build-fuzz-cov/profiles/<target>.profdata for llvm-cov show (the lines and branches behind a
# count): llvm-cov show build-fuzz-cov/<target> -instr-profile=... -name-regex=...
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz_targets.sh

deps=$PWD/build-fuzz/deps/prefix
BRUME_JOBS=${BRUME_JOBS:-$(nproc)} bash scripts/fuzz_deps.sh build-fuzz/deps
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S . -B build-fuzz-cov -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRUME_FUZZ=ON \
    -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
# The build runs the seed writers, which are instrumented too: their profiles go nowhere.
LLVM_PROFILE_FILE=/dev/null cmake --build build-fuzz-cov -j "${BRUME_JOBS:-$(nproc)}" >/dev/null

targets=(${TARGETS:-})
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
profiles=build-fuzz-cov/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
for target in "${targets[@]}"; do
    folders=()
    if [ -d "build-fuzz/corpus/$target" ]; then folders+=("build-fuzz/corpus/$target"); fi
    for folder in ${seeds[$target]:-}; do folders+=("build-fuzz-cov/$folder"); done
    # -runs=0: every input of the folders once, no fuzzing. A finding in the replay is reported by
    # its exit code only: the counts are what matters here.
    LLVM_PROFILE_FILE="$PWD/$profiles/$target-%p.profraw" ASAN_OPTIONS=detect_leaks=0 \
        "build-fuzz-cov/$target" -runs=0 -timeout=100 "${folders[@]}" >"$profiles/$target.log" 2>&1 ||
        echo "fuzz_coverage: $target ended with $? (see $profiles/$target.log)"
    llvm-profdata merge -sparse "$profiles/$target"-*.profraw -o "$profiles/$target.profdata"
    rm -f "$profiles/$target"-*.profraw
    if [ $# -eq 0 ]; then
        echo "== $target"
        llvm-cov report "build-fuzz-cov/$target" -instr-profile="$profiles/$target.profdata" | tail -1
    fi
done
[ $# -eq 0 ] && exit 0

# Functions by name: each target's execution counts, from llvm-cov's export of its profile.
for target in "${targets[@]}"; do
    llvm-cov export "build-fuzz-cov/$target" -instr-profile="$profiles/$target.profdata" -skip-expansions \
        >"$profiles/$target.json"
done
python3 - "$profiles" "${targets[*]}" "$@" <<'EOF'
import json, subprocess, sys
profiles, targets, texts = sys.argv[1], sys.argv[2].split(), sys.argv[3:]
counts = {}  # demangled name -> target -> count
for target in targets:
    with open(f"{profiles}/{target}.json") as f:
        functions = json.load(f)["data"][0]["functions"]
    # A function of internal linkage carries its file's name before a colon.
    names = [fn["name"].rsplit(":", 1)[-1] for fn in functions]
    demangled = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                               check=True).stdout.split("\n")
    for fn, name in zip(functions, demangled):
        if any(t in name for t in texts):
            per = counts.setdefault(name, {})
            per[target] = per.get(target, 0) + fn["count"]
width = max([len(n) for n in counts] + [8])
short = [t.removeprefix("fuzz_") for t in targets]
print("function".ljust(width), *[s.rjust(max(len(s), 9)) for s in short])
for name in sorted(counts):
    cells = [(str(counts[name].get(t, 0)) if counts[name].get(t, 0) else "-").rjust(max(len(s), 9))
             for t, s in zip(targets, short)]
    print(name.ljust(width), *cells)
EOF
