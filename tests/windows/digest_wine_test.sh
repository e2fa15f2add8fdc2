#!/usr/bin/env bash
# Runs a cross-compiled console test (the digest's digest_test.exe, the record writer's
# record_file_test.exe) under wine in a prefix of its own, which is removed again afterwards.
# Usage: digest_wine_test.sh <test.exe> <work-dir>
set -uo pipefail
exe="$1" work="$2"

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: the prefix needs neither and they would want the network. A
# console program needs no display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

cleanup() {
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The prefix is made before the test runs, so its creation cannot disturb the run.
timeout 180 wine wineboot --init >"$work/wineboot.log" 2>&1 || { echo "wineboot failed" >&2; exit 1; }
timeout 60 wineserver -w
timeout 180 wine "$exe" 2>"$work/stderr"
status=$?
[ "$status" -eq 0 ] || { echo "$(basename "$exe") ended with $status" >&2; cat "$work/stderr" >&2; }
exit "$status"
