#!/bin/bash
# The throwaway 32-bit Wine prefix that one run of the end-to-end tests shares.
#   wine_session.sh create RUN_DIR TOOLS_DIR   make the prefix and install the test tools
#   wine_session.sh run RUN_DIR PROGRAM ARG... run a Windows program in it
#   wine_session.sh destroy RUN_DIR            stop its wineserver and remove it
set -euo pipefail

run=$2
# Its own HOME (the prefix's Desktop links there), the Russian locale (ANSI code page 1251, as
# on most users' machines) unless LAUNCHER_TEST_LOCALE names another for a program it runs
# (en_US.UTF-8: code page 1252, as English Windows), no display and no install prompts.
locale=${LAUNCHER_TEST_LOCALE:-ru_RU.UTF-8}
export WINEPREFIX=$run/prefix HOME=$run/home WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" LANG=$locale LC_ALL=$locale
# Where the cmdkey and mstsc doubles write down how they were called.
export LAUNCHER_TEST_RECORDS='C:\records'
unset DISPLAY WAYLAND_DISPLAY

case $1 in
create)
    tools=$3
    if [ -d "$run" ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$run"
    fi
    mkdir -p "$HOME/Desktop"
    timeout 300 wineboot --init
    timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    # A crashing program must end, not wait in Wine's debugger.
    timeout 60 wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
        >/dev/null 2>&1 || true
    drive_c=$WINEPREFIX/drive_c
    # The doubles go where the shell finds a bare "cmdkey" or "mstsc", as on Windows.
    cp "$tools/cmdkey.exe" "$tools/mstsc.exe" "$drive_c/windows/system32/"
    mkdir -p "$drive_c/tools" "$drive_c/records" "$drive_c/launch"
    cp "$tools/watch_boxes.exe" "$tools/read_credential.exe" "$drive_c/tools/"
    timeout 60 wineserver -w
    ;;
run)
    shift 2
    exec wine "$@"
    ;;
destroy)
    timeout 60 wineserver -k 2>/dev/null || true
    rm -rf "$run"
    ;;
*)
    echo "usage: $0 create RUN_DIR TOOLS_DIR | run RUN_DIR PROGRAM ARG... | destroy RUN_DIR" >&2
    exit 2
    ;;
esac
