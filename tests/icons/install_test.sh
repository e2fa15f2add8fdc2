#!/usr/bin/env bash
# Installs the build into a temporary root and checks the desktop integration that lands there.
set -euo pipefail
build="$1"
root="$2"
dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
usr="$dest/usr"

[ -x "$usr/bin/parvola" ] || fail "program not installed as bin/parvola"

desktop="$usr/share/applications/com.orvelin.prod.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'Exec=parvola %f' "$desktop" || fail "desktop entry does not start parvola with the file"

# Every accepted extension's type, as the system's MIME database or Parvola's own package names it,
# is one the desktop entry takes, so that file managers offer Parvola under "Open with".
mime_package="$usr/share/mime/packages/com.orvelin.prod.xml"
[ -f "$mime_package" ] || fail "no MIME package for OFD documents"
types=";$(sed -n 's/^MimeType=//p' "$desktop")"
for extension in ofd docx jpg png zip rar bz2 gz xz zst 7z pdf; do
    type="$(sed -n "s/^[0-9]*:\([^:]*\):\*\.$extension\$/\1/p" /usr/share/mime/globs2 | head -n1)"
    [ -n "$type" ] || type="$(/usr/bin/python3 - "$mime_package" "$extension" <<'PY'
import sys, xml.etree.ElementTree as tree
ns = "{http://www.freedesktop.org/standards/shared-mime-info}"
for kind in tree.parse(sys.argv[1]).getroot().iter(ns + "mime-type"):
    if any(g.get("pattern") == "*." + sys.argv[2] for g in kind.iter(ns + "glob")):
        print(kind.get("type"))
PY
)"
    [ -n "$type" ] || fail "no MIME type is known for .$extension"
    [[ $types == *";$type;"* ]] || fail "the desktop entry does not take .$extension ($type)"
done
grep -qx 'Icon=com.orvelin.prod' "$desktop" || fail "desktop entry names another icon"

metainfo="$usr/share/metainfo/com.orvelin.prod.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metainfo"
appstreamcli validate --no-net --no-color "$metainfo" || fail "metainfo does not validate"
grep -q '<release version="1.2.0"' "$metainfo" || fail "metainfo lacks release 1.2.0"

# Every hicolor size is the very file the Windows icon group is made of.
hicolor="$usr/share/icons/hicolor"
for size in 16 24 32 48 64 256; do
    cmp "$hicolor/${size}x${size}/apps/com.orvelin.prod.png" "$root/icons/ico/${size}x${size}.png" ||
        fail "hicolor ${size}x${size} icon differs from the group image"
done
cmp "$hicolor/128x128/apps/com.orvelin.prod.png" "$root/icons/128x128.png" || fail "128x128 icon"
cmp "$hicolor/scalable/apps/com.orvelin.prod.svg" "$root/icons/icon.svg" || fail "scalable icon"
echo "installed and validated"
