#!/usr/bin/env bash
# Runs scripts/make-icons twice into fresh folders; both runs must equal the committed icons.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$root/scripts/make-icons" "$work/a"
"$root/scripts/make-icons" "$work/b"
status=0
diff -r "$work/a" "$work/b" || { echo "two runs of make-icons differ" >&2; status=1; }
# Every generated file must be committed unchanged, and nothing committed may be left unmade.
diff -r --exclude=icon.svg "$work/a" "$root/icons" ||
    { echo "committed icons differ from make-icons output" >&2; status=1; }
exit "$status"
