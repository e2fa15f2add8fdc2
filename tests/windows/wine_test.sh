#!/usr/bin/env bash
# Starts the real Parvola.exe under wine on a private Xvfb display, against our stand-in WebView2
# runtime (stand_in_runtime.cpp), and checks:
#   - no runtime anywhere: status 101 and our line, even when the current directory holds a loader
#     (it must never be picked up from there), and when the only installed runtime is too old;
#   - each way environment and controller creation can fail: 101 and the line; a controller
#     creation that fails once starts over from a new environment, one that fails with
#     ERROR_INVALID_STATE is not retried;
#   - every request the host's handler sees is answered (one left without a response would go on
#     to the network): a page request whose content the runtime refuses gets 500, file: gets 403;
#   - the page played through each lookup path (requests, settings, scripts, messages, lockdown,
#     and alert and confirm boxes, drag and drop (through the page's File objects on a runtime
#     from 113, through the host's own OLE target on 112), the host's digest of dropped files, and the
#     host's file dialog driven with keys, checked by the stand-in): Microsoft's loader DLL beside
#     the executable, the installed runtime found through the registry (channel order and preference), a fixed-version folder named by
#     WEBVIEW2_BROWSER_EXECUTABLE_FOLDER or by policy;
#   - the web view hidden while the window is minimised and shown again on restore;
#   - a render process that fails before the page loaded, or again right after the reload: 101;
#     one reported unresponsive every 15 s is left alone at 15 s and reloaded once at 30 s; a browser process that exits
#     gives a new web view of a new environment, and one that exits again before its page loaded
#     ends the run with 101;
#   - the keyboard focus in the web view after load, every dialog, restore and activation, after
#     the runtime made its windows anew with no page load (only while the window is active), and
#     a whole choice made with keys alone (checked by the stand-in);
#   - one browser exit told twice (ProcessFailed, BrowserProcessExited) in either order gives one
#     new web view; ProcessFailed alone does on a runtime without BrowserProcessExited;
#   - a file named on the command line (relative, a space and a name beyond ASCII) digested once the
#     page asks, equal to sha256sum's, and one of a refused type given the type notice and no run;
#   - the end of the session agreed to and the program ended with status 0;
#   - the window "Parvola" with an 800 x 600 client area (1200 x 900 at 150 %), the group's 32 x 32
#     icon and the web view filling it, a profile folder, and status 0 once the window is closed.
# Usage: wine_test.sh <Parvola.exe> <stand-in dll> <x11_close> <work-dir> <icon.ico> <prefix> <dist>
set -uo pipefail
exe="$1" stand_in="$2" x11_close="$3" work="$4" ico="$5" prefix="$6" dist="$7"
here="$(cd "$(dirname "$0")" && pwd)"
display=:$((98 + ${PARVOLA_TEST_DISPLAY_OFFSET:-0}))
prefix_text="error while running application: "
no_runtime="no WebView2 runtime was found"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

rm -rf "$work"
mkdir -p "$work/bare" "$work/with-loader" "$work/cwd-with-loader"
cp "$exe" "$work/bare/Parvola.exe"
cp "$exe" "$work/with-loader/Parvola.exe"
cp "$stand_in" "$work/with-loader/WebView2Loader.dll"
cp "$stand_in" "$work/cwd-with-loader/WebView2Loader.dll"

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all DISPLAY="$display"
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine sees the Linux root as drive Z:.
export PARVOLA_STAND_IN_DIST="Z:${dist//\//\\}"
# The files the drags drop: one the host digests whole (a few blocks and a part, under a name beyond
# ASCII; the stand-in also picks it in the host's file dialog), and a large sparse one that the
# stand-in makes grow while it is read.
drops="$work/drops"
mkdir -p "$drops"
head -c $((5 * 512 * 1024 + 7)) /dev/urandom >"$drops/合同 v2.pdf"
truncate -s 48M "$drops/growing.zip"
export PARVOLA_STAND_IN_DROPS="Z:${drops//\//\\}"
export PARVOLA_STAND_IN_DROP_DIGEST="0x$(sha256sum "$drops/合同 v2.pdf" | cut -d' ' -f1)"
export PARVOLA_STAND_IN_DROP_SIZE="$(stat -c %s "$drops/合同 v2.pdf")"
unset PARVOLA_STAND_IN PARVOLA_STAND_IN_RESPONSES PARVOLA_STAND_IN_CONTROLLER WEBVIEW2_BROWSER_EXECUTABLE_FOLDER WEBVIEW2_USER_DATA_FOLDER \
    WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS WEBVIEW2_RELEASE_CHANNEL_PREFERENCE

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
# A server left from a headless use of the shared prefix would keep windows off this display.
wineserver -k 2>/dev/null
timeout 60 wineserver -w

# The prefix is shared and reused: clear what earlier runs put in its registry and folders.
reg() { timeout 60 wine reg "$@" /f >/dev/null 2>&1; }
channels=(F3017226-FE2A-4295-8BDF-00C3A9A7E4C5 2CD8A007-E189-409D-A2C8-9AF4EF3C72AA
    0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10 65C35B14-6C1D-4122-AC46-7148CC9D6497)
client_state='HKCU\Software\Microsoft\EdgeUpdate\ClientState'
policies='HKCU\Software\Policies\Microsoft\Edge\WebView2'
reg delete 'HKCU\Software\Microsoft\EdgeUpdate' /reg:32
reg delete "$policies"
reg delete 'HKCU\Control Panel\Desktop' /v LogPixels
# Links the host hands to the system's default handler land in a file instead of a browser.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened.txt"\n' "$work" >"$work/open-recorder"
chmod +x "$work/open-recorder"
reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/open-recorder"
drive_c="$WINEPREFIX/drive_c"
rm -rf "$drive_c/parvola-runtimes"

# install_runtime <version folder name> → prints its Windows path
install_runtime() {
    local folder="$drive_c/parvola-runtimes/$1/EBWebView/x64"
    mkdir -p "$folder"
    cp "$stand_in" "$folder/EmbeddedBrowserWebView.dll"
    echo "C:\\parvola-runtimes\\$1"
}
# register_channel <channel GUID> <version folder> (the 32-bit view, where installs record it)
register_channel() { reg add "$client_state\\{$1}" /v EBWebView /d "$2" /reg:32; }

# run <dir> <cwd> [argument...] → sets status and err (stderr text); bounded so a hang is a
# failure, not a stall.
run() {
    (cd "$2" && timeout 60 wine "$1/Parvola.exe" "${@:3}" >"$work/stdout" 2>"$work/stderr")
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

# expect_played <what> <dir> <text the stand-in reports>... [-- <cwd> <argument>...]: the stand-in
# played the whole page (with boxes and drags when PARVOLA_STAND_IN=play, else without) without a
# failed check, the window closed and the status is 0.
expect_played() {
    local what="$1" dir="$2" cwd="$2"
    shift 2
    local arguments=()
    # After the texts, "--" <current directory> <argument>... starts the run there with those.
    local i
    for ((i = 1; i <= $#; i++)); do
        if [ "${!i}" = "--" ]; then
            local next=$((i + 1))
            cwd="${!next}"
            arguments=("${@:i+2}")
            set -- "${@:1:i-1}"
            break
        fi
    done
    PARVOLA_STAND_IN="${PARVOLA_STAND_IN:-page}" run "$dir" "$cwd" "${arguments[@]}"
    local problems
    problems="$(grep -F 'stand-in: FAIL' <<<"$err")"
    if [ "$status" -ne 0 ] || [ -n "$problems" ] ||
        ! grep -qF 'stand-in: played, 0 failure(s)' <<<"$err"; then
        fail "$what: status $status; $(grep -F -e 'FAIL' -e "$prefix_text" <<<"$err" || tail -n5 <<<"$err")"
        return
    fi
    local text
    for text in "$@"; do
        grep -qF -- "$text" <<<"$err" || { fail "$what: stderr lacks \"$text\""; return; }
    done
    pass "$what: played ($(grep -cF 'stand-in: ok' <<<"$err") checks), status 0"
}

# --- No runtime, and failures on the way -------------------------------------------------------
expect_fatal "no runtime anywhere" "$work/bare" "$work/bare" "$no_runtime"
expect_fatal "loader only in the current directory" "$work/bare" "$work/cwd-with-loader" \
    "$no_runtime"
PARVOLA_STAND_IN=refuse expect_fatal "loader finds no runtime" "$work/with-loader" \
    "$work/with-loader" "no WebView2 runtime could be started (HRESULT 0x80070002)"
PARVOLA_STAND_IN=fail expect_fatal "environment creation fails later" "$work/with-loader" \
    "$work/with-loader" "no WebView2 runtime could be started (HRESULT 0x80004005)"
PARVOLA_STAND_IN=no-controller expect_fatal "controller creation fails" "$work/with-loader" \
    "$work/with-loader" "the web view could not be created (HRESULT 0x80004005)"
PARVOLA_STAND_IN=page PARVOLA_STAND_IN_CONTROLLER=invalid-state expect_fatal \
    "controller creation fails with ERROR_INVALID_STATE" "$work/with-loader" "$work/with-loader" \
    "the web view could not be created (HRESULT 0x8007139F)"
requests="$(grep -cF 'stand-in: controller requested' <<<"$err")"
[ "$requests" -eq 1 ] && pass "ERROR_INVALID_STATE: not retried" ||
    fail "ERROR_INVALID_STATE: $requests controller requests, expected 1"
PARVOLA_STAND_IN_CONTROLLER=once expect_played \
    "controller creation fails once: started over from a new environment" "$work/with-loader" \
    "stand-in: controller requested of environment 1" "stand-in: environment 2" \
    "stand-in: controller requested of environment 2"
PARVOLA_STAND_IN_RESPONSES=no-content expect_played "the runtime refuses the page's content" \
    "$work/with-loader" \
    "stand-in: ok: a page request whose content the runtime refuses is answered 500 without a body"
PARVOLA_STAND_IN=quit run "$work/with-loader" "$work/with-loader"
[ "$status" -eq 0 ] && pass "quit message: 0" || fail "quit message: status $status ($err)"

# --- The page, through each way of finding the runtime ------------------------------------------
rm -f "$work/opened.txt"
PARVOLA_STAND_IN=play expect_played "loader beside the executable" "$work/with-loader" \
    "stand-in: entry loader" "stand-in: ok: alert: accepted" \
    "stand-in: ok: files dropped on windows renewed without a load reach the page" \
    "stand-in: ok: the page's drop of two files reaches the host" \
    "stand-in: ok: the host delivers the dropped file's digest, equal to sha256sum's" \
    "stand-in: ok: the host delivers the chosen file's digest, equal to sha256sum's" \
    "stand-in: ok: a cancelled dialog is answered null and starts no run" \
    "stand-in: ok: a file: request is refused" \
    "stand-in: ok: GET / headers are CRLF-delimited lines, none after the last" \
    "stand-in: ok: a minimised window hides the web view" \
    "stand-in: ok: a restored window shows the web view again, filling the client area" \
    'user data folder C:\users\' '\AppData\Local\com.orvelin.prod' \
    "arguments --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
grep -qxF "https://example.com/" "$work/opened.txt" 2>/dev/null &&
    pass "a followed outside link went to the system's handler" ||
    fail "no outside link reached the system's handler ($(cat "$work/opened.txt" 2>/dev/null))"

# A runtime older than 113 cannot send the page's File objects: the host's own drop target
# takes the drops, and tells the drag image helper of each drag.
PARVOLA_STAND_IN=play PARVOLA_STAND_IN_VERSION=112.0.1722.64 expect_played \
    "runtime 112: drops through the host's own drop target" "$work/with-loader" \
    "stand-in: ok: an older runtime's page is not given files to post" \
    "stand-in: ok: dropped files are hovered, then dropped" \
    "stand-in: ok: the drag image helper hears a file drop with the copy effect, on the window" \
    "stand-in: ok: the drag image helper hears a drag without files with the no-drop effect" \
    "stand-in: ok: the host delivers the dropped file's digest, equal to sha256sum's"

old="$(install_runtime 85.0.564.44)"
register_channel "${channels[0]}" "$old"
expect_fatal "only a runtime older than 86.0.616.0" "$work/bare" "$work/bare" "$no_runtime"

canary="$(install_runtime 120.0.2210.91)"
register_channel "${channels[3]}" "$canary"
expect_played "installed runtime from the registry" "$work/bare" \
    "stand-in: entry runtime, flag 1, kind 0" \
    "library $canary\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"

stable="$(install_runtime 121.0.2277.83)"
register_channel "${channels[0]}" "$stable"
expect_played "the stable channel first" "$work/bare" \
    "library $stable\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"
WEBVIEW2_RELEASE_CHANNEL_PREFERENCE=1 expect_played "channel preference 1: Canary first" \
    "$work/bare" "library $canary\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"

fixed="$(install_runtime fixed-119.0.2151.97)"
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="$fixed" WEBVIEW2_USER_DATA_FOLDER='C:\parvola-profile' \
    WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--lang=de expect_played \
    "fixed version from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER" "$work/bare" \
    "stand-in: entry runtime, flag 1, kind 1" \
    "library $fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll" \
    'user data folder C:\parvola-profile' \
    "arguments --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --lang=de"
reg add "$policies\\BrowserExecutableFolder" /v Parvola.exe /d "$fixed"
expect_played "fixed version from the policy" "$work/bare" "stand-in: entry runtime, flag 1, kind 1" \
    "library $fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"
reg delete "$policies"

# --- Options -------------------------------------------------------------------------------------
# Answered from the UTF-16 command line before any window, so even without a loader or runtime.
run "$work/bare" "$work" --version
# Written in text mode, as Windows consoles expect: the line ends in CR LF.
if [ "$status" -eq 0 ] && [ "$(tr -d '\r' <"$work/stdout")" = "parvola 1.2.0" ]; then
    pass "--version: one line and 0"
else
    fail "--version: status $status, stdout $(cat "$work/stdout"), stderr $err"
fi
run "$work/bare" "$work" --help
if [ "$status" -eq 0 ] && head -n1 "$work/stdout" | grep -q '^Usage: parvola'; then
    pass "--help: its screen and 0"
else
    fail "--help: status $status, stdout $(cat "$work/stdout"), stderr $err"
fi
run "$work/bare" "$work" --foo
if [ "$status" -eq 2 ] && grep -q "unknown option '--foo'" <<<"$err"; then
    pass "--foo: a message on stderr and 2"
else
    fail "--foo: status $status, stderr $err"
fi

# --- A file named on the command line -----------------------------------------------------------
# Given relative to the current directory, in a folder below it (where the record's dialog must
# open, not in the current directory), under a name with a space and beyond ASCII, which wine
# hands over from the UTF-8 locale as UTF-16.
startup="$work/startup"
mkdir -p "$startup"
head -c $((3 * 512 * 1024 + 11)) /dev/urandom >"$startup/季度 報告.pdf"
cp "$startup/季度 報告.pdf" "$startup/季度 報告.exe"
# Saved with the dialog's defaults, the record lands beside the file under the proposed name.
record="$startup/季度 報告.pdf.sha256.txt"
started=$SECONDS
for file in "季度 報告.pdf" "季度 報告.exe"; do
    expected="0x$(sha256sum "$startup/$file" | cut -d' ' -f1)"
    text="stand-in: ok: the host delivers the start-up file's digest, equal to sha256sum's"
    if [[ "$file" == *.exe ]]; then
        expected=type
        text="stand-in: ok: the start-up file of a refused type gets the type notice and no run"
    fi
    PARVOLA_STAND_IN=startup PARVOLA_STAND_IN_STARTUP_DIGEST="$expected" LC_ALL=C.UTF-8 \
        expect_played "Parvola.exe \"startup/$file\"" "$work/with-loader" "$text" -- "$work" "startup/$file"
done
# The record the stand-in saved for the accepted file through wine's save dialog, pressing only
# Return: the dialog opened in the file's own folder.
if [ -f "$record" ] && tail -n1 "$record" | (cd "$startup" && sha256sum -c --strict >/dev/null); then
    pass "the saved record ends with a line sha256sum -c accepts"
else
    fail "the saved record: $(cat "$record" 2>&1)"
fi
echo "the command-line runs took $((SECONDS - started)) s"

# --- Render process failures ---------------------------------------------------------------------
PARVOLA_STAND_IN=crash expect_fatal "render process fails twice" "$work/with-loader" \
    "$work/with-loader" "the render process exited again right after a reload"
grep -qF "the render process exited; reloading the page" <<<"$err" &&
    pass "the first failure reloaded the page" || fail "no reload after the first failure ($err)"
PARVOLA_STAND_IN=browser-exit expect_played "the browser process exits: a new web view takes over" \
    "$work/with-loader" "stand-in: environment 2" \
    "the WebView2 browser process exited; starting a new web view"
# One exit is told twice (ProcessFailed and BrowserProcessExited), in no set order, or only by
# ProcessFailed on a runtime whose environment has no fifth version.
PARVOLA_STAND_IN=browser-exit PARVOLA_STAND_IN_EXIT_ORDER=exited-first expect_played \
    "the browser process exits, told first by the environment: one new web view" \
    "$work/with-loader" "stand-in: ok: one exit, told twice, gives one new web view"
PARVOLA_STAND_IN=browser-exit PARVOLA_STAND_IN_ENVIRONMENT=old expect_played \
    "a runtime without BrowserProcessExited: ProcessFailed alone brings the new web view" \
    "$work/with-loader" "stand-in: environment 2" \
    "the WebView2 browser process exited; starting a new web view"
PARVOLA_STAND_IN=browser-exit-early expect_fatal "the new web view's browser process exits too" \
    "$work/with-loader" "$work/with-loader" \
    "the WebView2 browser process exited and no new web view could take over"
PARVOLA_STAND_IN=busy expect_played "a render process reported unresponsive every 15 s" \
    "$work/with-loader" "stand-in: ok: a page busy for 15 s is not reloaded" \
    "stand-in: ok: a page reported unresponsive for 30 s, every 15 s, is reloaded once"
# The runtime makes its windows anew with no page load, and the focus goes with the old ones. The
# run ends with the host's own close, whose normal browser exit must start nothing.
PARVOLA_STAND_IN=renew expect_played "windows made anew: the keyboard focus comes back to the view" \
    "$work/with-loader" \
    "stand-in: ok: after the runtime made its windows anew with no page load, the keyboard focus is back in the view" \
    "stand-in: ok: a window in the background leaves the focus where the user took it" \
    "stand-in: browser process exited, normally"
grep -qF "starting a new web view" <<<"$err" &&
    fail "the host's own close started a new web view" ||
    pass "the normal browser exit after the host's own close starts nothing"
PARVOLA_STAND_IN=crash-early expect_fatal "render process fails before the page loaded" \
    "$work/with-loader" "$work/with-loader" "the render process exited before the page loaded"

# --- The window ----------------------------------------------------------------------------------
# The window of a run whose page stays open; prints its X id.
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
    (cd "$work/with-loader" && PARVOLA_STAND_IN=stay exec timeout 90 wine \
        "$work/with-loader/Parvola.exe" >"$work/stdout" 2>"$work/stderr") &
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
    # Let wine finish mapping and sizing it, and the stand-in play its page (boxes and drags
    # included, which take a few seconds).
    for _ in $(seq 300); do grep -qF 'stand-in: played' "$work/stderr" && break; sleep 0.1; done
    local geometry
    geometry="$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
    [ "$geometry" = "$2x$3" ] && pass "$1: client area $geometry" ||
        fail "$1: client area $geometry, expected $2x$3"
    grep -qF "stand-in: ok: controller fills the client area, visible" "$work/stderr" &&
        grep -qF "stand-in: played, 0 failure(s)" "$work/stderr" &&
        pass "$1: the web view fills the window and plays the page" ||
        fail "$1: $(grep -F -e FAIL -e "$prefix_text" -e 'stand-in: played' "$work/stderr" ||
            echo "the stand-in did not finish playing")"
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
PARVOLA_STAND_IN=play expect_fatal "profile path is a file" "$work/with-loader" \
    "$work/with-loader" "exists but is not a folder"
rm -f "$profile"

"$here/ico_pixels.py" "$ico" >"$work/expected-icon.txt"
open_and_close "window" 800 600
[ -d "$profile" ] && pass "profile folder created" || fail "no profile folder at $profile"

# The session ends (log off, shut down): wine's own end-session sends WM_QUERYENDSESSION and
# WM_ENDSESSION to every window, and the program must agree and end by itself, cleanly.
(cd "$work/with-loader" && PARVOLA_STAND_IN=stay exec timeout 90 wine \
    "$work/with-loader/Parvola.exe" >"$work/stdout" 2>"$work/stderr") &
app_pid=$!
if [ -n "$(wait_for_window)" ]; then
    for _ in $(seq 300); do grep -qF 'stand-in: played' "$work/stderr" && break; sleep 0.1; done
    timeout 60 wine wineboot --end-session >"$work/end-session.log" 2>&1
    ended=$?
    waited=0
    while kill -0 "$app_pid" 2>/dev/null && [ "$waited" -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
    if kill -0 "$app_pid" 2>/dev/null; then
        fail "the session ended (wineboot $ended), but the program is still running"
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
    else
        wait "$app_pid"
        status=$?
        # Wine ends what is left once the session is over; only a program that closed its web
        # view itself ended cleanly.
        [ "$status" -eq 0 ] && [ "$ended" -eq 0 ] &&
            grep -qF "stand-in: the controller is closed" "$work/stderr" &&
            pass "the session ends: the program agrees, closes its web view and ends with 0" ||
            fail "the session ends: wineboot $ended, status $status ($(tail -n3 "$work/stderr"))"
    fi
else
    fail "end of session: no window titled Parvola appeared"
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
fi
app_pid=""

# 150 % scale: the same logical size in physical pixels.
reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144
open_and_close "at 150 %" 1200 900
reg delete 'HKCU\Control Panel\Desktop' /v LogPixels

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
