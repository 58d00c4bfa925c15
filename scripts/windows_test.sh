#!/usr/bin/env bash
# The Windows side of the test command: cross-builds both Windows targets (scripts/windows_build.sh),
# then, under wine with a virtual X server:
#   - runs the whole test suite as a 64-bit program (wine64) and as a 32-bit one (wine32), each a
#     host loading its own bitness of tolvar_brume.dll;
#   - renders a MIDI file with brume-render.exe for both and compares each with the Linux module's
#     render of the same file (the difference must stay below -90 dB).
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
./build/brume-render --midi "$midi" --out build-windows/golden-linux.wav --tail 1 >/dev/null

status=0
for arch in x86_64 i686; do
    export WINEPREFIX
    WINEPREFIX=$(prefix_for "$arch")
    wine=$(wine_for "$arch")
    echo "== Windows test suite ($arch, $(basename "$wine")) =="
    (cd "build-windows/$arch" && xvfb-run -a "$wine" ./brume_tests.exe --gtest_brief=1) || status=1
    echo "== Golden render ($arch) =="
    (cd "build-windows/$arch" && "$wine" ./brume-render.exe --midi "$midi" --out "../golden-$arch.wav" --tail 1 >/dev/null) &&
        python3 scripts/wav_compare.py build-windows/golden-linux.wav "build-windows/golden-$arch.wav" -90 || status=1
    wineserver -k || true
done
exit $status
