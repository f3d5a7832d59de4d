# shellcheck shell=bash
# What both signing steps share, sourced by each: reading their options, the step's private folder,
# the certificate check, and the message for a signed file that does not verify. Each function takes
# what it works on as arguments and prints what it gives back; only begin_step keeps state, for the
# clean-up at the step's end.
#
# The private folder lies in a folder of the build's own with mode 0700, and the step removes it
# on every path it can see; a step killed outright leaves it to the next build, whose first target
# removes it (signing_inputs.cmake). Until the step has finished, its output does not exist: the
# step removes the previous build's first, and, should it fail, also the files it was told to drop,
# which may be signed with a certificate that is now refused.
set -euo pipefail

# require_options NAMES ARG...: exits unless the ARGs are pairs --NAME VALUE, each NAME one of NAMES.
require_options() {
    local names=$1
    shift
    while [ $# -gt 0 ]; do
        if [ $# -lt 2 ] || [[ " $names " != *" ${1#--} "* ]]; then
            echo "$0: unknown option, or no value: $1" >&2
            exit 2
        fi
        shift 2
    done
}

# option_values NAME ARG...: the value of every --NAME among the ARGs, one a line.
option_values() {
    local name=$1
    shift
    while [ $# -gt 0 ]; do
        if [ "$1" = "--$name" ]; then
            printf '%s\n' "$2"
        fi
        shift 2
    done
}

# option NAME ARG...: the value of --NAME among the ARGs.
option() {
    option_values "$@" | tail -n 1
}

# begin_step WORK OUT [DROP...]: makes the private folder WORK afresh, the temporary folder of
# everything the step runs, and removes OUT. From here on, the step's end removes WORK, and
# unless finish_step was called, OUT and the DROPs.
begin_step() {
    step_work=$1 step_out=$2
    shift 2
    step_drop=("$@") step_finished=0
    umask 077
    mkdir -p "$(dirname "$step_work")"
    chmod 700 "$(dirname "$step_work")"
    rm -rf "$step_work"
    mkdir "$step_work"
    export TMPDIR=$step_work
    trap end_step EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    rm -f "$step_out"
}

end_step() {
    # A writer of the step's that nobody came to read from.
    # shellcheck disable=SC2046 # one argument per job
    kill $(jobs -p) 2>/dev/null || true
    rm -rf "$step_work"
    if [ "$step_finished" = 0 ]; then
        rm -f "$step_out" "${step_drop[@]}"
    fi
}

# finish_step: the step's output is whole; its end removes only the private folder.
finish_step() {
    step_finished=1
}

# check_certificate CMAKE WHAT CERT KEY MODULE PURPOSES WORK: checks the certificate and the key
# again as they are now (they may have been replaced, or the certificate may have expired, since
# configuring), prints what signs, and writes to WORK the certificates that the signatures need
# (signing_certificate.cmake names them), or exits.
check_certificate() {
    "$1" -DWHAT="$2" -DCERT="$3" -DKEY="$4" -DLAUNCHER_PKCS11_MODULE="$5" -DPURPOSES="$6" -DWORK="$7" \
        -P "$(dirname "${BASH_SOURCE[0]}")/signing_certificate.cmake"
}

# signing_secret KEY: the PIN of a token's key, the password of a .pfx (no KEY), or nothing, on a line.
signing_secret() {
    case $1 in
    pkcs11:*) printf '%s\n' "${LAUNCHER_PKCS11_PIN-}" ;;
    "") printf '%s\n' "${LAUNCHER_PFX_PASSWORD-}" ;;
    *) echo ;;
    esac
}

# refuse_unverified WHAT FILE WORK CERT LOG: says that FILE, signed with the certificate checked
# into WORK, does not verify, and why (LOG), and exits.
refuse_unverified() {
    local anchor
    anchor=$(cat "$3/anchor")
    echo "$1: the signed $(basename "$2") does not verify against $anchor with the signer's thumbprint" \
        "$(cat "$3/thumbprint"):"
    cat "$5"
    if [ "$anchor" != "$3/top.pem" ]; then
        echo "The chain in $4 ends below a root this machine trusts: append the root CA's certificate to it."
    fi
    exit 1
}
