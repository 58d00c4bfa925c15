#!/usr/bin/env bash
# The Windows side of the test command: cross-builds both Windows targets (scripts/windows_build.sh),
# then, under wine with a virtual X server:
#   - runs the whole test suite as a 64-bit program (wine64) and as a 32-bit one (wine32), each a
#     host loading its own bitness of tolvar_brume.dll, and the editor's removal and re-entry tests
#     once more with wine's heap checking;
#   - renders a MIDI file with brume-render.exe for both, with the start preset and with factory
#     programs of every kind of sound (sample maps of WAV and of Ogg Vorbis files, an arpeggio, a
#     resonant Ladder bass, the chorus), and checks that each render has the same samples, bit for
#     bit, as the Linux module's.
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
# The golden renders: a name and the preset each plays the MIDI file with (none: the start preset).
patches="tolvar_brume_data/patches"
golden_cases=(
    "start|"
    "glass-organ|$patches/Kelvane - Ambient Voltage/samples/Glass Organ.brz"
    "up-down-arp|$patches/Kelvane - Ambient Voltage/arps/Up-Down Glass Arp.brz"
    "ladder-mono-bass|$patches/Foundry Analog/bass/Ladder Mono Bass.brz"
    "rotary-organ|$patches/Glasswork Strings/keys/Rotary Glass Organ.brz"
    "ogg-harp|$patches/Kelvane - Ambient Voltage/samples/Ogg Harp.brz"
)
# Renders every golden case with one build's render program, run in its build folder:
# render_golden SUFFIX COMMAND... A render that fails is tried again (twice at most), so that a process
# start that wine lets fail by chance is not taken for the module's answer.
render_golden() {
    local suffix=$1 case name preset try
    shift
    for case in "${golden_cases[@]}"; do
        name=${case%%|*}
        preset=${case#*|}
        for try in 1 2 3; do
            "$@" --midi "$midi" ${preset:+--preset "$preset"} --out "$root/build-windows/golden/$name-$suffix.wav" \
                --tail 1 >/dev/null && break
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
        done
    else
        echo "brume-render.exe failed" >&2
        status=1
    fi
    wineserver -k || true
done
exit $status
