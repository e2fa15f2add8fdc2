#!/usr/bin/env bash
# Runs the Windows build's time-stamp test under wine, in a prefix of its own (the test changes
# its ROOT store), over the tokens of the tests' own TSA; then has the host's openssl read back
# the requests it wrote: a TSA answers each, and the answer verifies against the request (imprint
# and nonce) and against the fixture file.
# Usage: time_stamp_wine_test.sh <time_stamp_test.exe> <fixture folder> <work-dir>
set -uo pipefail
exe="$1" fixtures="$2" work="$3"

rm -rf "$work"
mkdir -p "$work/out"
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

# The good reply's time as openssl prints it ("Dec 17 23:05:01 2026 GMT"), in ISO 8601.
printed="$(openssl ts -reply -text -in "$fixtures/good.tsr" 2>/dev/null | sed -n 's/^Time stamp: //p')"
good_time="$(date -u -d "${printed% GMT} UTC" +%Y-%m-%dT%H:%M:%SZ)" ||
    { echo "no time in good.tsr: $printed" >&2; exit 1; }

timeout 180 wine wineboot --init >"$work/wineboot.log" 2>&1 || { echo "wineboot failed" >&2; exit 1; }
timeout 60 wineserver -w
timeout 180 wine "$exe" "Z:${fixtures//\//\\}" "Z:${work//\//\\}\\out" "$good_time" 2>"$work/stderr"
status=$?
[ "$status" -eq 0 ] || { echo "time_stamp_test.exe ended with $status" >&2; cat "$work/stderr" >&2; }

# The requests, answered by the TSA in a copy of its folder (openssl ts counts serials in a file).
tsa="$work/tsa"
mkdir -p "$tsa"
cp "$fixtures"/{ts.cnf,tsa.pem,tsa.key,root.pem,fixture.bin} "$tsa/"
printf '01\n' > "$tsa/serial_roundtrip"
for algorithm in sha256 sm3; do
    query="$work/out/$algorithm.tsq"
    text="$(openssl ts -query -in "$query" -text 2>&1)"
    if (cd "$tsa" && openssl ts -reply -config ts.cnf -section roundtrip -queryfile "$query" \
            -out "$work/$algorithm.tsr" 2>/dev/null &&
        openssl ts -verify -queryfile "$query" -in "$work/$algorithm.tsr" -CAfile root.pem \
            >/dev/null 2>&1 &&
        openssl ts -verify -data fixture.bin -in "$work/$algorithm.tsr" -CAfile root.pem \
            >/dev/null 2>&1) &&
        grep -q "Hash Algorithm: $algorithm" <<<"$text" &&
        grep -q "Certificate required: yes" <<<"$text" && ! grep -q "Nonce: unspecified" <<<"$text"
    then
        echo "ok: openssl reads the $algorithm request with the fixture's imprint, a nonce and certReq"
    else
        echo "FAIL: openssl does not take the $algorithm request as the fixture's:"
        echo "$text"
        status=1
    fi
done
exit "$status"
