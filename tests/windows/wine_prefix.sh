#!/usr/bin/env bash
# Makes the wine prefix that the Windows suite shares (about 10 s and 700 MB), unless it is there
# already. Runs without a display; wine needs none to set a prefix up.
# Usage: wine_prefix.sh <prefix>
set -uo pipefail
export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers: the prefix needs neither and they would want the network.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/.parvola-ready" ]; then
    echo "wine prefix $WINEPREFIX is ready"
    exit 0
fi
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
timeout 180 wine wineboot --init >"$WINEPREFIX.log" 2>&1 || { cat "$WINEPREFIX.log" >&2; exit 1; }
timeout 60 wineserver -w
touch "$WINEPREFIX/.parvola-ready"
echo "wine prefix $WINEPREFIX made"
