#!/usr/bin/env bash
# Checks a Linux module without running it, as scripts/windows_check.sh checks the Windows ones:
#   - it is an x86-64 shared object exporting exactly VSTPluginMain and main;
#   - it needs no shared library but the C library's (libc, libm, the dynamic loader) and the X11
#     libraries: kiss_fft, libvorbis, libogg and the C++ runtime are linked in;
#   - it asks for no C library newer than glibc 2.35 (Ubuntu 22.04's; Debian 12 has 2.36),
#     so that it loads in any host on any current distribution.
#   scripts/linux_check.sh MODULE
set -euo pipefail
module=$1
fail=0
readelf -h "$module" | grep -q 'Machine:.*X86-64' && readelf -h "$module" | grep -q 'Type:.*DYN' ||
    { echo "$module is not an x86-64 shared object" >&2; fail=1; }
exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort | tr '\n' ' ')
if [ "$exports" != "VSTPluginMain main " ]; then
    echo "$module exports '$exports', expected 'VSTPluginMain main'" >&2
    fail=1
fi
allowed='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|libX11\.so\.6|libXext\.so\.6)$'
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
bad=$(grep -v -E "$allowed" <<<"$needed" || true)
if [ -n "$bad" ]; then
    echo "$module needs shared libraries a host's machine may not have:" $bad >&2
    fail=1
fi
newest_glibc=2.35
glibc=$(objdump -T "$module" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n1)
if [ "$(printf '%s\n' "${glibc#GLIBC_}" "$newest_glibc" | sort -V | tail -n1)" != "$newest_glibc" ]; then
    echo "$module asks for glibc ${glibc#GLIBC_} (newer than $newest_glibc):" \
        "$(objdump -T "$module" | grep -F "($glibc)" | awk '{print $NF}' | tr '\n' ' ')" >&2
    fail=1
fi
[ $fail -eq 0 ] && echo "linux module: exports, needed libraries ($(echo $needed)) and C library version (glibc ${glibc#GLIBC_}) checked"
exit $fail
