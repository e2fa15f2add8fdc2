#!/bin/sh
# The program's options are answered before any window: with no display at all, --help and
# --version end with status 0 and their text, and misuse with status 2 and a message on stderr.
set -u
program=$1
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# A pattern of "" wants the stream empty.
matches() { if [ -z "$1" ]; then [ ! -s "$2" ]; else grep -q -- "$1" "$2"; fi; }

expect() {  # status, stdout pattern, stderr pattern, arguments...
    status=$1 outPattern=$2 errPattern=$3
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$@" >"$out" 2>"$err" </dev/null
    got=$?
    if [ "$got" -ne "$status" ] || ! matches "$outPattern" "$out" || ! matches "$errPattern" "$err"; then
        echo "FAIL: parvola $*: status $got (want $status)"
        echo "  stdout: $(cat "$out")"
        echo "  stderr: $(cat "$err")"
        failures=$((failures + 1))
    fi
}

expect 0 '^Usage: parvola' '' --help
expect 0 '^Usage: parvola' '' -h
expect 0 '^parvola [0-9]*\.[0-9]*\.[0-9]*$' '' --version
expect 2 '' "unknown option '--foo'" --foo
expect 2 '' "unknown option '--foo'" --foo a.pdf
expect 2 '' "standard input" -
[ "$(env -u DISPLAY "$program" --version | wc -l)" -eq 1 ] || { echo "FAIL: --version is not one line"; failures=$((failures + 1)); }
[ "$(env -u DISPLAY "$program" --help | wc -l)" -le 24 ] || { echo "FAIL: --help is longer than a screen"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "all options answered before any window"
exit "$failures"
