# Sourced by the scripts that run Windows programs under wine: wine's settings, and the wine for a
# target and its prefix, made once in build-windows/ and kept.
#   wine_for x86_64|i686       the wine program of that bitness
#   prefix_for x86_64|i686     the prefix folder (made when missing)
export WINEDEBUG=-all
# A crash ends the program instead of waiting in wine's debugger; no .NET or HTML engine is asked
# for (their installers would wait for an answer).
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="

wine_for() { [ "$1" = x86_64 ] && echo /usr/lib/wine/wine64 || echo /usr/lib/wine/wine; }

prefix_for() {
    local arch=$1
    local prefix
    prefix=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-windows/wine-$arch
    if [ ! -f "$prefix/system.reg" ]; then
        WINEPREFIX=$prefix WINEARCH=$([ "$arch" = x86_64 ] && echo win64 || echo win32) wineboot -i >/dev/null 2>&1 || true
        WINEPREFIX=$prefix wineserver -w || true
    fi
    echo "$prefix"
}
