#!/bin/bash
# Every signed connection file of a signing build verifies against the root its certificate
# chains to, and a file changed after signing does not.
#   check_signed_files.sh SIGNED_FILES_DIR ROOT.pem
set -euo pipefail

dir=$1 root=$2
verify=$(dirname "$0")/../../cmake/verify_signed_rdp.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Every file the launcher writes carries the settings in this scope, in Microsoft's order and with
# Microsoft's names, and no other: the scope its own signer gives such a file.
scope='Full Address,Alternate Full Address,Use Redirection Server Name,Server Port,Negotiate Security Layer,'\
'AutoReconnection Enabled,GatewayHostname,GatewayUsageMethod,GatewayProfileUsageMethod,GatewayCredentialsSource,'\
'PromptCredentialOnce,Alternate Shell,Shell Working Directory,RemoteApplicationProgram,RemoteApplicationMode,'\
'RemoteApplicationName,RemoteApplicationIcon,RemoteApplicationCmdLine,Prompt For Credentials,Authentication Level,'\
'AudioMode,RedirectDrives,RedirectPrinters,RedirectCOMPorts,RedirectSmartCards,RedirectPOSDevices,'\
'RedirectClipboard,DevicesToRedirect,DrivesToRedirect,RDGIsKDCProxy,KDCProxyName'

count=0
for file in "$dir"/*.rdp; do
    "$verify" "$file" "$root" >/dev/null || { echo "FAIL: $file does not verify"; failed=1; }
    scope_line=$(tail -c +3 "$file" | iconv -f UTF-16LE -t UTF-8 | sed -n 's/^signscope:s://p' | tr -d '\r')
    [ "$scope_line" = "$scope" ] || { echo "FAIL: $file is signed with the scope $scope_line"; failed=1; }
    count=$((count + 1))
done
# Twelve products and the two follow-up files.
[ $count = 14 ] || { echo "FAIL: $count signed files, not 14"; failed=1; }

# Rewrites one setting of a copy, keeping the encoding, and expects the signature to fail.
expect_tampered_to_fail() {
    local description=$1 expression=$2
    { printf '\xff\xfe'; tail -c +3 "$dir/VALMO_ORN.rdp" | iconv -f UTF-16LE -t UTF-8 | sed "$expression" |
        iconv -f UTF-8 -t UTF-16LE; } >"$work/tampered.rdp"
    if cmp -s "$work/tampered.rdp" "$dir/VALMO_ORN.rdp"; then
        echo "FAIL: the change '$description' changed nothing"
        failed=1
    elif "$verify" "$work/tampered.rdp" "$root" >/dev/null 2>&1; then
        echo "FAIL: verifies after $description"
        failed=1
    else
        echo "rejected as it should be: $description"
    fi
}
expect_tampered_to_fail "another port" 's/^server port:i:3395/server port:i:3396/'
expect_tampered_to_fail "another server" 's/^full address:s:./full address:s:X/'
expect_tampered_to_fail "one letter of the Cyrillic alias" 's/^remoteapplicationname:s:ВАЛМО/remoteapplicationname:s:ВАЛМA/'
expect_tampered_to_fail "clipboard switched off" 's/^redirectclipboard:i:1/redirectclipboard:i:0/'

[ $failed = 0 ] && echo "all $count signed files verify; tampered copies do not"
exit $failed
