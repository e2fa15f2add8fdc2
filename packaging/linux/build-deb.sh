#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree: parvola_<version>_<arch>.deb.
#   build-deb.sh <build-dir> <output-dir>
# The version is the build's project version; Depends comes from the binary (dpkg-shlibdeps).
# SOURCE_DATE_EPOCH must be set: every date inside the package is taken from it, so two builds of
# the same tree give the same bytes.
set -euo pipefail
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
log() { echo "build-deb: $*" >&2; }
: "${SOURCE_DATE_EPOCH:?build-deb: set SOURCE_DATE_EPOCH (scripts/package does)}"
export SOURCE_DATE_EPOCH LC_ALL=C.UTF-8 TZ=UTC
umask 022

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { log "no project version in $build/CMakeCache.txt"; exit 1; }
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" ||
    { log "$build is not a Release build"; exit 1; }
[ -x "$build/parvola" ] || { log "$build holds no parvola; build it first"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The layout dpkg-shlibdeps and dpkg-gencontrol expect of a source package; it holds only metadata
# and the package's tree.
root="$work/debian/parvola"
doc="$root/usr/share/doc/parvola"

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
# As Debian's own tools strip programs: symbols and the compiler's notes go.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/parvola"
# Debian keeps manuals and the changelog compressed, without a name or date in the gzip header.
find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
install -D -m 0644 "$here/copyright" "$doc/copyright"
maintainer="$(sed -n 's/^Maintainer: //p' "$here/control")"
{
    echo "parvola ($version) stable; urgency=medium"
    echo
    echo "  * Release $version."
    echo
    echo " -- $maintainer  $(date -R -d "@$SOURCE_DATE_EPOCH")"
} >"$doc/changelog"
gzip -9n "$doc/changelog"

cp "$here/control" "$work/debian/control"
mkdir -p "$root/DEBIAN"
gunzip -c "$doc/changelog.gz" >"$work/debian/changelog"
(cd "$work" && dpkg-shlibdeps -Tdebian/substvars -edebian/parvola/usr/bin/parvola) ||
    { log "dpkg-shlibdeps failed"; exit 1; }
(cd "$work" && dpkg-gencontrol -pparvola -v"$version" -Tdebian/substvars -fdebian/files \
    -Pdebian/parvola)
grep -q '^Depends: .*libwebkit2gtk-4.1-0' "$root/DEBIAN/control" ||
    { log "the computed Depends lacks WebKitGTK: $(grep '^Depends' "$root/DEBIAN/control")"; exit 1; }
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)

# Modes and times as a clean build would have them, whatever the umask or clock of this one.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/parvola"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

arch="$(dpkg --print-architecture)"
deb="$out/parvola_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$root" "$deb" >/dev/null
log "$deb"
