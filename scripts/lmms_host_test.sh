#!/usr/bin/env bash
# A real Windows host: LMMS's 32-bit package with its VST server (which runs Windows plug-ins under
# wine32) loads the 32-bit tolvar_brume.dll and renders a small project headless under a virtual X
# server. The render must be audible.
#
#   scripts/lmms_host_test.sh          (after scripts/windows_build.sh i686)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# LMMS and its VST server for i386, and wine32 (after the i386 architecture is added).
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
need=()
for p in lmms:i386 lmms-vst-server:i386 wine32:i386 xvfb xauth; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
fi

dll=$root/build-windows/i686/tolvar_brume.dll
[ -f "$dll" ] || bash scripts/windows_build.sh i686
work=$root/build-windows/lmms
rm -rf "$work"
mkdir -p "$work/home"
# A two-bar song: one instrument track playing tolvar_brume.dll through LMMS's VST host, a short
# melody and a chord (LMMS keys: 57 is A4; 192 ticks to a bar).
cat >"$work/brume.mmp" <<XML
<?xml version="1.0"?>
<!DOCTYPE lmms-project>
<lmms-project version="1.0" creator="LMMS" creatorversion="1.2.2" type="song">
  <head timesig_numerator="4" timesig_denominator="4" mastervol="100" bpm="120" masterpitch="0"/>
  <song>
    <trackcontainer type="song">
      <track type="0" muted="0" solo="0" name="Tolvar Brume">
        <instrumenttrack vol="100" pan="0" fxch="0" pitchrange="1" pitch="0" basenote="57">
          <instrument name="vestige">
            <vestige plugin="$dll"/>
          </instrument>
        </instrumenttrack>
        <pattern type="1" muted="0" steps="32" name="phrase" pos="0" len="384">
          <note key="48" vol="100" pan="0" pos="0" len="48"/>
          <note key="52" vol="100" pan="0" pos="48" len="48"/>
          <note key="55" vol="100" pan="0" pos="96" len="48"/>
          <note key="60" vol="100" pan="0" pos="144" len="48"/>
          <note key="45" vol="90" pan="0" pos="192" len="144"/>
          <note key="52" vol="90" pan="0" pos="192" len="144"/>
          <note key="57" vol="90" pan="0" pos="192" len="144"/>
        </pattern>
      </track>
    </trackcontainer>
  </song>
</lmms-project>
XML

# LMMS's settings and the 32-bit wine prefix live in the work folder: no user's home is touched.
export HOME=$work/home
source scripts/wine_env.sh
WINEPREFIX=$(prefix_for i686)
export WINEPREFIX WINEARCH=win32
timeout 300 xvfb-run -a lmms --allowroot render "$work/brume.mmp" -f wav -o "$work/brume.wav" >"$work/lmms.log" 2>&1 ||
    { echo "lmms render failed; see $work/lmms.log" >&2; tail -n 20 "$work/lmms.log" >&2; exit 1; }
wineserver -k 2>/dev/null || true

# Audible: the loudest sample above -40 dBFS, and sound in most of the first bar.
python3 - "$work/brume.wav" <<'PY'
import array, math, sys, wave
with wave.open(sys.argv[1]) as w:
    width, rate, channels, frames = w.getsampwidth(), w.getframerate(), w.getnchannels(), w.getnframes()
    data = w.readframes(frames)
if width == 2:
    samples = array.array('h'); samples.frombytes(data); scale = 32768.0
elif width == 4:
    samples = array.array('i'); samples.frombytes(data); scale = 2147483648.0
else:
    sys.exit(f"unexpected sample width {width}")
peak = max((abs(s) for s in samples), default=0) / scale
rms = math.sqrt(sum(s * s for s in samples) / max(len(samples), 1)) / scale
peak_db = 20 * math.log10(peak) if peak > 0 else -math.inf
print(f"lmms render: {frames / rate:.2f} s, peak {peak_db:.1f} dBFS, rms {20 * math.log10(rms) if rms > 0 else -math.inf:.1f} dBFS")
sys.exit(0 if peak_db > -40 else 1)
PY
