#!/usr/bin/env bash
# Starts Parvola.exe under wine on a private Xvfb display and checks how start-up ends:
#   - with no loader library next to the executable: status 101 and our message on stderr, even
#     when the current directory holds a loader (it must never be picked up from there);
#   - with the stand-in loader: each way environment creation can end;
#   - with a loader that never completes: the window "Parvola" with an 800 x 600 client area (and
#     1200 x 900 at 150 %), the group's 32 x 32 icon, a profile folder, and status 0 once closed.
# Usage: wine_test.sh <Parvola.exe> <stand-in WebView2Loader.dll> <x11_close> <work-dir> <icon.ico>
set -uo pipefail
exe="$1" loader="$2" x11_close="$3" work="$4" ico="$5"
here="$(cd "$(dirname "$0")" && pwd)"
display=:$((98 + ${PARVOLA_TEST_DISPLAY_OFFSET:-0}))
prefix_text="error while running application: "
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

rm -rf "$work"
mkdir -p "$work/bare" "$work/with-loader" "$work/cwd-with-loader"
cp "$exe" "$work/bare/Parvola.exe"
cp "$exe" "$loader" "$work/with-loader/"
cp "$loader" "$work/cwd-with-loader/"

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all DISPLAY="$display"
# No Mono or Gecko installers: the prefix needs neither and they would want the network.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset PARVOLA_STAND_IN

xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    wineserver -k 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

lock="/tmp/.X${display#:}-lock"
# A lock left by an X server that is gone (a run that was killed) does not block the display.
if [ -e "$lock" ] && ! kill -0 "$(tr -d ' ' <"$lock")" 2>/dev/null; then rm -f "$lock"; fi
if [ -e "$lock" ]; then
    echo "display $display is taken (/tmp/.X${display#:}-lock); this suite needs it for itself" >&2
    exit 1
fi
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo -display "$display" >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }

timeout 180 wine wineboot --init >"$work/wineboot.log" 2>&1 || { echo "wineboot failed" >&2; exit 1; }
timeout 60 wineserver -w

# run <dir> <cwd> → sets status and err (stderr text); bounded so a hang is a failure, not a stall.
run() {
    (cd "$2" && timeout 60 wine "$1/Parvola.exe" >"$work/stdout" 2>"$work/stderr")
    status=$?
    err="$(cat "$work/stderr")"
}

expect_fatal() {  # <what> <dir> <cwd> <text in the message>
    run "$2" "$3"
    local line
    line="$(grep -F "$prefix_text" <<<"$err" | head -n1)"
    if [ "$status" -ne 101 ]; then
        fail "$1: status $status, expected 101 (stderr: $err)"
    elif [[ "$line" != "$prefix_text"*"$4"* ]]; then
        fail "$1: stderr lacks \"$prefix_text...$4\" (stderr: $err)"
    else
        pass "$1: 101, \"$line\""
    fi
}

expect_fatal "no loader library" "$work/bare" "$work/bare" "WebView2Loader.dll"
expect_fatal "loader only in the current directory" "$work/bare" "$work/cwd-with-loader" \
    "WebView2Loader.dll"
PARVOLA_STAND_IN=refuse expect_fatal "loader finds no runtime" "$work/with-loader" \
    "$work/with-loader" "no WebView2 runtime could be started (HRESULT 0x80070002)"
PARVOLA_STAND_IN=fail expect_fatal "environment creation fails later" "$work/with-loader" \
    "$work/with-loader" "no WebView2 runtime could be started (HRESULT 0x80004005)"
PARVOLA_STAND_IN=succeed expect_fatal "runtime found" "$work/with-loader" "$work/with-loader" \
    "cannot host it yet"

PARVOLA_STAND_IN=quit run "$work/with-loader" "$work/with-loader"
[ "$status" -eq 0 ] && pass "quit message: 0" || fail "quit message: status $status ($err)"

# The window of a run whose web view never finishes starting; prints its X id.
wait_for_window() {
    local id=""
    for _ in $(seq 150); do
        id="$(xdotool search --name '^Parvola$' 2>/dev/null | head -n1)"
        [ -n "$id" ] && break
        sleep 0.1
    done
    echo "$id"
}

# open_and_close <what> <client width> <client height>
open_and_close() {
    (cd "$work/with-loader" && exec timeout 90 wine "$work/with-loader/Parvola.exe" \
        >"$work/stdout" 2>"$work/stderr") &
    app_pid=$!
    local id
    id="$(wait_for_window)"
    if [ -z "$id" ]; then
        fail "$1: no window titled Parvola appeared ($(cat "$work/stderr"))"
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
        app_pid=""
        return
    fi
    sleep 0.5  # let wine finish mapping and sizing it
    local geometry
    geometry="$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
    [ "$geometry" = "$2x$3" ] && pass "$1: client area $geometry" ||
        fail "$1: client area $geometry, expected $2x$3"
    local name
    name="$(xprop -id "$id" -notype _NET_WM_NAME)"
    [ "$name" = '_NET_WM_NAME = "Parvola"' ] && pass "$1: title Parvola" || fail "$1: $name"

    # _NET_WM_ICON holds one or more icons (width, height, pixels); one must be image 1.
    xprop -id "$id" -notype 32c _NET_WM_ICON | sed 's/^_NET_WM_ICON = //' >"$work/icon.txt"
    if /usr/bin/python3 - "$work/icon.txt" "$work/expected-icon.txt" <<'PY'; then
import sys
values = [int(v) for v in open(sys.argv[1]).read().replace(",", " ").split()]
expected = [int(v) for v in open(sys.argv[2]).read().replace(",", " ").split()]
icons, i = [], 0
while i + 2 <= len(values):
    w, h = values[i], values[i + 1]
    icons.append(values[i:i + 2 + w * h])
    i += 2 + w * h
sys.exit(0 if expected in icons else 1)
PY
        pass "$1: window icon is image 1 of the group"
    else
        fail "$1: window icon differs from image 1 of the group"
    fi

    "$x11_close" "$id"
    local waited=0
    while kill -0 "$app_pid" 2>/dev/null && [ "$waited" -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$app_pid"
    status=$?
    app_pid=""
    [ "$status" -eq 0 ] && pass "$1: closed, status 0" ||
        fail "$1: status $status after closing ($(cat "$work/stderr"))"
}

# A file where the profile folder belongs is not reused as one.
profile="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/com.orvelin.prod"
rm -rf "$profile" && mkdir -p "$(dirname "$profile")" && echo "not a folder" >"$profile"
expect_fatal "profile path is a file" "$work/with-loader" "$work/with-loader" \
    "exists but is not a folder"
rm -f "$profile"

"$here/ico_pixels.py" "$ico" >"$work/expected-icon.txt"
open_and_close "pending web view" 800 600
[ -d "$profile" ] && pass "profile folder created" || fail "no profile folder at $profile"
grep -qF 'user data folder C:\users\' "$work/stderr" &&
    grep -qF '\AppData\Local\com.orvelin.prod' "$work/stderr" &&
    pass "loader got the profile folder" || fail "loader was given: $(cat "$work/stderr")"

# 150 % scale: the same logical size in physical pixels.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
open_and_close "at 150 %" 1200 900

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
