#!/usr/bin/env bash
# The Windows side of the test command: cross-builds both Windows targets (scripts/windows_build.sh),
# then, under wine with a virtual X server:
#   - runs the whole test suite as a 64-bit program (wine64) and as a 32-bit one (wine32), each a
#     host loading its own bitness of tolvar_brume.dll, and the editor's removal and re-entry tests
#     once more with wine's heap checking;
#   - renders a MIDI file with brume-render.exe for both, with the start preset and with factory
#     programs of every kind of sound (sample maps of WAV and of Ogg Vorbis files, an arpeggio, a
#     resonant Ladder bass, the chorus), with parameters a host set by normalised values, and with
#     the state those left loaded back, and checks that each render has the same samples, bit for
#     bit, as the Linux module's, and that the state saved after it (every parameter's stored
#     value) has the same bytes.
# The wine prefixes are made once in build-windows/ and kept; wine's debug output is off.
# Needs the native build in build/ (brume-render and the module) built first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/windows_build.sh x86_64 i686

source scripts/wine_env.sh

# The MIDI file of the golden comparison: a short figure, a chord and a held note, in the build
# tree.
midi=$root/build-windows/golden.mid
python3 - "$midi" <<'PY'
import struct, sys
def var(n):
    out = [n & 0x7f]; n >>= 7
    while n: out.insert(0, (n & 0x7f) | 0x80); n >>= 7
    return bytes(out)
ev = bytearray(var(0) + bytes([0xFF, 0x51, 3]) + (500000).to_bytes(3, 'big'))
for note, length in [(60, 240), (64, 240), (67, 240), (72, 480)]:
    ev += var(0) + bytes([0x90, note, 100]) + var(length) + bytes([0x80, note, 0])
ev += var(0) + bytes([0x90, 48, 90, 0, 0x90, 55, 90, 0, 0x90, 64, 90]) + var(960)
ev += bytes([0x80, 48, 0, 0, 0x80, 55, 0, 0, 0x80, 64, 0]) + var(0) + bytes([0xFF, 0x2F, 0])
open(sys.argv[1], 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(ev)) + ev)
PY
# Host automation: normalised values as a host writes them, a table per value curve, set on the start
# preset. The exponential curve's table has a parameter of each centre and range its parameters use,
# each at a value where the C runtimes' exp2 and log round differently (glibc against mingw-w64; LimG's
# is a review's case). The linear and stepped curves need no such function; the cubic curve, which no
# parameter uses, is covered by the test suite.
automated_linear=(O0Amp=0.6n EG0S=0.7n PhsM=0.45n DlyFB=0.37n)
automated_stepped=(LimOn=1n PhsOn=1n EqPeqOn=1n PhsS=0.4n O0S-C=0.3n)
automated_exponential=(LimG=0.512996256351471n EG0AT=0.36328125n EG0DT1=0.318237305n EG0RT1=0.323944092n
    LF0PRD=0.371276855n O0USS=0.36328125n LF0AT=0.333557129n LF0RT=0.306915283n EqPeqQ=0.309005737n
    SQ0P=0.385742188n ChFDl=0.389038086n LimA=0.306838989n LimR=0.306915283n LimT=0.333557129n
    PhsF=0.30859375n PhsP=0.391555786n Kbd0G=0.331069946n DstLFD=0.323944092n DstXF=0.314315796n)
# The golden renders: a name, the preset each plays the MIDI file with (none: the start preset), the
# golden case whose Linux state it loads first (none: none), and the parameters it sets.
patches="tolvar_brume_data/patches"
golden_cases=(
    "start|||"
    "glass-organ|$patches/Kelvane - Ambient Voltage/samples/Glass Organ.brz||"
    "up-down-arp|$patches/Kelvane - Ambient Voltage/arps/Up-Down Glass Arp.brz||"
    "ladder-mono-bass|$patches/Foundry Analog/bass/Ladder Mono Bass.brz||"
    "rotary-organ|$patches/Glasswork Strings/keys/Rotary Glass Organ.brz||"
    "ogg-harp|$patches/Kelvane - Ambient Voltage/samples/Ogg Harp.brz||"
    "automated|||${automated_linear[*]} ${automated_stepped[*]} ${automated_exponential[*]}"
    # The automated state saved on Linux, loaded as a host loads a session (the stored values go
    # through the curves again).
    "automated-reloaded||automated|"
)
# Renders every golden case with one build's render program, run in its build folder, and saves the
# state after it: render_golden SUFFIX COMMAND... A render that fails is tried again (twice at most), so
# that a process start that wine lets fail by chance is not taken for the module's answer.
render_golden() {
    local suffix=$1 case name preset state settings setting params try
    shift
    for case in "${golden_cases[@]}"; do
        IFS='|' read -r name preset state settings <<<"$case"
        params=()
        for setting in $settings; do params+=(--param "$setting"); done
        for try in 1 2 3; do
            "$@" --midi "$midi" ${state:+--chunk "$root/build-windows/golden/$state-linux.brz"} \
                ${preset:+--preset "$preset"} "${params[@]}" --out "$root/build-windows/golden/$name-$suffix.wav" \
                --save-chunk "$root/build-windows/golden/$name-$suffix.brz" --tail 1 >/dev/null && break
            [ "$try" = 3 ] && return 1
        done
    done
}
mkdir -p build-windows/golden
(cd build && render_golden linux ./brume-render)

status=0
for arch in x86_64 i686; do
    export WINEPREFIX
    WINEPREFIX=$(prefix_for "$arch")
    wine=$(wine_for "$arch")
    echo "== Windows test suite ($arch, $(basename "$wine")) =="
    (cd "build-windows/$arch" && xvfb-run -a "$wine" ./brume_tests.exe --gtest_brief=1) || status=1
    # The editor closed, the plug-in removed and the module unloaded by the host from inside the
    # editor's dialogs and callbacks: once more with wine's heap checking, where a read of freed
    # memory ends the process instead of passing unseen.
    echo "== Editor removal and re-entry under heap checking ($arch) =="
    (cd "build-windows/$arch" && WINEDEBUG=-all,warn+heap xvfb-run -a "$wine" ./brume_tests.exe --gtest_brief=1 \
        --gtest_filter='EditorRemovalWin32*:EditorWin32*') || status=1
    echo "== Golden renders ($arch) =="
    if (cd "build-windows/$arch" && render_golden "$arch" "$wine" ./brume-render.exe); then
        for case in "${golden_cases[@]}"; do
            name=${case%%|*}
            echo -n "$name: "
            python3 scripts/wav_compare.py "build-windows/golden/$name-linux.wav" "build-windows/golden/$name-$arch.wav" \
                identical || status=1
            cmp -s "build-windows/golden/$name-linux.brz" "build-windows/golden/$name-$arch.brz" ||
                { echo "$name: the saved state differs from the Linux module's"; status=1; }
        done
    else
        echo "brume-render.exe failed" >&2
        status=1
    fi
    wineserver -k || true
done
exit $status
