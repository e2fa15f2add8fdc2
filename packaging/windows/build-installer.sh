#!/usr/bin/env bash
# Packs the cross-built Parvola.exe and its third-party notices twice over:
# Parvola-<version>-setup.exe (NSIS, per user) and Parvola-<version>-portable.zip.
#   build-installer.sh <windows-build-dir> <output-dir>
# The version is the cross build's project version. SOURCE_DATE_EPOCH must be set: it is the time
# stored for the packed file, so two runs over the same Parvola.exe give the same bytes.
set -euo pipefail
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
log() { echo "build-installer: $*" >&2; }
: "${SOURCE_DATE_EPOCH:?build-installer: set SOURCE_DATE_EPOCH (scripts/package does)}"
export SOURCE_DATE_EPOCH LC_ALL=C.UTF-8 TZ=UTC
umask 022

exe="$build/Parvola.exe"
[ -f "$exe" ] || { log "no $exe; run scripts/build-windows first"; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/cross/CMakeCache.txt")"
[ -n "$version" ] || { log "no project version in $build/cross/CMakeCache.txt"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/Parvola.exe"
# The licences of what Parvola.exe links in and embeds travel with it, with Windows line ends.
sed 's/$/\r/' "$here/third-party-notices.txt" >"$work/THIRD-PARTY-NOTICES.txt"
chmod 0755 "$work/Parvola.exe"
chmod 0644 "$work/THIRD-PARTY-NOTICES.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$work/Parvola.exe" "$work/THIRD-PARTY-NOTICES.txt"

setup="$out/Parvola-$version-setup.exe"
makensis -V2 -NOCD -DVERSION="$version" -DEXE="$work/Parvola.exe" \
    -DNOTICES="$work/THIRD-PARTY-NOTICES.txt" -DICON="$here/../../icons/icon.ico" \
    -DOUTFILE="$setup" "$here/installer.nsi" >"$work/makensis.log" ||
    { cat "$work/makensis.log" >&2; log "makensis failed"; exit 1; }
log "$setup"

# -X leaves out the owner and extra time fields; the entry's time is SOURCE_DATE_EPOCH in UTC.
zip_file="$out/Parvola-$version-portable.zip"
rm -f "$zip_file"
(cd "$work" && zip -q -X -9 "$zip_file" Parvola.exe THIRD-PARTY-NOTICES.txt)
log "$zip_file"
