#!/bin/bash
# Checks what the Windows build produced: a 32-bit GUI program that imports only DLLs every
# Windows has, with ASLR, DEP and no SEH handlers, its icon, its version record and exactly one
# manifest, which asks for no elevation; and that it loads on Windows XP: its header asks for no
# later Windows, and every function it imports is in the import list, which gives each one's
# oldest Windows.
#   check_executable.sh LAUNCHER_EXE [IMPORT_LIST]
set -euo pipefail

exe=$1
import_list=${2:-$(dirname "$0")/windows_imports.txt}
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

# What a security baseline asks of a 32-bit image: a random base address (with the relocations
# that make it possible), no executable data, and no exception handlers that could be dispatched.
characteristics=$(sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<<"$headers")
for flag in DYNAMIC_BASE NX_COMPAT NO_SEH; do
    grep -qw "$flag" <<<"$characteristics" || fail "the header lacks $flag"
done
grep -q '^PE File Base Relocations' <<<"$headers" || fail "no base relocations: the image cannot move"

# Windows XP is 5.1; a later version in the header and XP refuses to start the program.
# objdump shortens the operating-system fields to "OSystem"; the full name is accepted too.
for field in 'operating system:(OSystem|OperatingSystem)' 'subsystem:(Subsystem)'; do
    name=${field%%:*} pattern=${field#*:}
    major=$(sed -nE "s/^Major${pattern}Version\s+([0-9]+)$/\2/p" <<<"$headers")
    minor=$(sed -nE "s/^Minor${pattern}Version\s+([0-9]+)$/\2/p" <<<"$headers")
    if [ -z "$major" ] || [ -z "$minor" ]; then
        fail "no $name version in the header"
    elif [ $((major * 100 + minor)) -gt 501 ]; then
        fail "the header asks for $name version $major.$minor, later than Windows XP (5.1)"
    fi
done

# The import list's versions: the oldest Windows of each function, as Microsoft's documentation
# writes it; a list may name several ("Windows 2000 Professional, Windows XP").
declare -A listed
while read -r dll function version; do
    [ -z "$dll" ] || [[ $dll == \#* ]] && continue
    dll=${dll,,}
    listed[$dll $function]=1
    if [ "$dll" = msvcrt.dll ]; then
        [ -z "$version" ] || fail "$import_list: $function from msvcrt.dll has a version"
        continue
    fi
    if [ -z "$version" ]; then
        fail "$import_list: $function from $dll has no version"
        continue
    fi
    while read -r part; do
        grep -qxE 'Windows (NT Workstation 4\.0|2000 Professional|XP( with SP[123])?)' <<<"$part" ||
            fail "$import_list: $function from $dll needs $part, later than Windows XP SP3"
    done < <(sed 's/, /\n/g' <<<"$version")
done <"$import_list"

# The import tables: a "DLL Name:" line, then one line per function with its hint and name.
imports=$(sed -n '/^The Import Tables/,/^The Function Table\|^PE File Base Relocations\|^The \.rsrc/p' <<<"$headers" |
    awk '/^\tDLL Name: / {dll = tolower($3); next}
         dll != "" && /^\t[0-9a-f]+\t/ {print dll, (NF >= 3 ? $3 : "<ordinal>")}')
[ -n "$imports" ] || fail "no imported functions found"
while read -r dll function; do
    [ -n "${listed[$dll $function]:-}" ] || fail "imports $function from $dll, which $import_list does not list"
done <<<"$imports"

# Resource types at the top of the resource tree: 3 icon, 14 icon group, 16 version, 24 manifest.
types=$(sed -n '/The .rsrc Resource Directory/,$p' <<<"$headers" | sed -n 's/^0[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p')
for type in 3 e 10 18; do
    grep -qx "$type" <<<"$types" || fail "no resource of type 0x$type"
done
manifests=$(grep -c 'requestedExecutionLevel' <(strings -n 8 "$exe") || true)
[ "$manifests" = 1 ] || fail "$manifests manifests with requestedExecutionLevel"
grep -q 'level="asInvoker"' <(strings -n 8 "$exe") || fail "the manifest does not run the program asInvoker"

[ $failed = 0 ] && echo "launcher.exe: PE32 i386 GUI for Windows XP and later, ASLR, DEP, NO_SEH, $(wc -l <<<"$imports") listed imports" \
    "from system DLLs only, icon, version and one manifest"
exit $failed
