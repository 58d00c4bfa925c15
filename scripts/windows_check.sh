#!/usr/bin/env bash
# Checks a Windows build's binaries without running them:
#   - the DLL exports exactly VSTPluginMain and main;
#   - the DLL and the programs import no MinGW runtime DLL (libgcc, libstdc++, libwinpthread),
#     only the system's own libraries;
#   - the machine type fits the target.
#   scripts/windows_check.sh BUILD_FOLDER x86_64|i686
set -euo pipefail
out=$1
arch=$2
objdump=$arch-w64-mingw32-objdump
fail=0
exports=$($objdump -p "$out/tolvar_brume.dll" |
    awk '/Ordinal\/Name Pointer/{on=1; next} on && /^[[:space:]]*\[/{print $NF; next} on{on=0}' | sort | tr '\n' ' ')
if [ "$exports" != "VSTPluginMain main " ]; then
    echo "tolvar_brume.dll ($arch) exports '$exports', expected 'VSTPluginMain main'" >&2
    fail=1
fi
expected_format=$([ "$arch" = x86_64 ] && echo pei-x86-64 || echo pei-i386)
for file in "$out/tolvar_brume.dll" "$out/brume-render.exe" "$out/brume_tests.exe"; do
    [ -f "$file" ] || continue
    $objdump -f "$file" | grep -q "file format $expected_format" ||
        { echo "$file is not $expected_format" >&2; fail=1; }
    bad=$($objdump -p "$file" | awk '/DLL Name:/{print $3}' | grep -i -E 'libgcc|libstdc|winpthread|mingw' || true)
    if [ -n "$bad" ]; then
        echo "$file needs MinGW runtime DLLs: $bad" >&2
        fail=1
    fi
done
[ $fail -eq 0 ] && echo "windows binaries ($arch): exports and imports checked"
exit $fail
