#!/bin/bash
# Checks what the Windows build produced: a 32-bit GUI program that imports only DLLs every
# Windows has, with its icon, its version record and exactly one manifest, which asks for no
# elevation.   check_executable.sh LAUNCHER_EXE
set -euo pipefail

exe=$1
headers=$(i686-w64-mingw32-objdump -p "$exe")
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

file_format=$(i686-w64-mingw32-objdump -f "$exe" | sed -n 's/.*file format //p')
[ "$file_format" = pei-i386 ] || fail "file format is $file_format, not pei-i386"
grep -q '^Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a Windows GUI program"

allowed='^(KERNEL32|USER32|SHELL32|SHFOLDER|ADVAPI32|msvcrt)\.dll$'
dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
echo "imports: $(tr '\n' ' ' <<<"$dlls")"
while read -r dll; do
    grep -qiE "$allowed" <<<"$dll" || fail "imports $dll"
done <<<"$dlls"

# Resource types at the top of the resource tree: 3 icon, 14 icon group, 16 version, 24 manifest.
types=$(sed -n '/The .rsrc Resource Directory/,$p' <<<"$headers" | sed -n 's/^0[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p')
for type in 3 e 10 18; do
    grep -qx "$type" <<<"$types" || fail "no resource of type 0x$type"
done
manifests=$(grep -c 'requestedExecutionLevel' <(strings -n 8 "$exe") || true)
[ "$manifests" = 1 ] || fail "$manifests manifests with requestedExecutionLevel"
grep -q 'level="asInvoker"' <(strings -n 8 "$exe") || fail "the manifest does not run the program asInvoker"

[ $failed = 0 ] && echo "launcher.exe: PE32 i386 GUI, system DLLs only, icon, version and one manifest"
exit $failed
