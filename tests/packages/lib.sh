# Shared by the package tests: pass/fail counting, a private Xvfb display, waiting for a window.
failures=0
# Each line carries the seconds since the start, to show where a slow run spends its time.
fail() { echo "FAIL [${SECONDS}s]: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok [${SECONDS}s]: $*"; }
check() {  # <what> <command...>: passes when the command succeeds
    local what="$1"
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# The date scripts/package would stamp the packages with; any fixed one shows the same thing.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "${BASH_SOURCE[0]}")" log -1 \
    --format=%ct 2>/dev/null || echo 1700000000)}"

xvfb_pid=""
# start_xvfb <display> <log>: refuses a display a live X server holds; clears a dead one's lock.
start_xvfb() {
    local display="$1" lock="/tmp/.X${1#:}-lock"
    if [ -e "$lock" ] && ! kill -0 "$(tr -d ' ' <"$lock")" 2>/dev/null; then
        rm -f "$lock" "/tmp/.X11-unix/X${display#:}"
    fi
    [ -e "$lock" ] && { echo "display $display is taken ($lock)" >&2; return 1; }
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$2" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "Xvfb did not start on $display" >&2
    return 1
}
stop_xvfb() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    # The date scripts/package would stamp the packages with; any fixed one shows the same thing.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "${BASH_SOURCE[0]}")" log -1 \
    --format=%ct 2>/dev/null || echo 1700000000)}"

xvfb_pid=""
}

# wait_for_window <pid or empty>: prints the id of the visible window titled Parvola, or nothing.
wait_for_window() {
    local id="" by_pid=()
    [ -n "$1" ] && by_pid=(--pid "$1")
    for _ in $(seq 150); do
        id="$(xdotool search --onlyvisible "${by_pid[@]}" --name '^Parvola$' 2>/dev/null |
            head -n1)"
        [ -n "$id" ] && break
        sleep 0.1
    done
    echo "$id"
}

# wait_for_exit <pid> <tenths of a second>: sets status; kills the process if it outlives the wait.
wait_for_exit() {
    local waited=0
    while kill -0 "$1" 2>/dev/null && [ "$waited" -lt "$2" ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -0 "$1" 2>/dev/null && kill "$1"
    wait "$1"
    status=$?
}

# expect_clean_close <what> <pid filter or empty> <settle seconds> <tenths to wait>: waits for the
# window of the program started as $app_pid, closes it as a window manager does ($x11_close) and
# checks that the program then ends with 0; its stderr is $work/stderr.
expect_clean_close() {
    local id
    id="$(wait_for_window "$2")"
    if [ -n "$id" ]; then
        pass "$1 opened its window"
        sleep "$3"
        "$x11_close" "$id"
        wait_for_exit "$app_pid" "$4"
        check "closing the window ends it with 0 (status $status; $(cat "$work/stderr"))" \
            test "$status" -eq 0
    else
        fail "no window titled Parvola appeared ($(cat "$work/stderr"))"
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
    fi
    app_pid=""
}
