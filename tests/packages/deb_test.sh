#!/usr/bin/env bash
# The Debian package as a person gets it:
#   - built twice (a second later, under another umask and time zone) it is the same file, and
#     lintian finds nothing to report at warning level or above;
#   - its control data carries the project version and a computed Depends, its files belong to root;
#   - apt-get installs it into this machine, /usr/bin/parvola opens its window under Xvfb and ends
#     with 0 once the window is closed, and removing the package leaves none of its files behind.
# The installation needs root (or sudo without a password; without either that part is skipped and
# the test reports so); so that a developer's own installation is never replaced, that part is
# skipped as well when parvola is installed already.
# Usage: deb_test.sh <release-build-dir> <work-dir> <x11_close>
set -uo pipefail
build="$1" work="$2" x11_close="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
# shellcheck source=lib.sh
. "$here/lib.sh"
display=:$((89 + ${PARVOLA_TEST_DISPLAY_OFFSET:-0}))

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
apt_get() {
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}

installed=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    stop_xvfb
    [ -n "$installed" ] && apt_get purge parvola >/dev/null 2>&1
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work/first" "$work/second"

# --- Two builds, one file ------------------------------------------------------------------------
"$source_dir/packaging/linux/build-deb.sh" "$build" "$work/first" ||
    { echo "build failed" >&2; exit 1; }
sleep 1.1
(umask 077 && TZ=Asia/Taipei "$source_dir/packaging/linux/build-deb.sh" "$build" \
    "$work/second") ||
    { echo "second build failed" >&2; exit 1; }
debs=("$work"/first/*.deb)
[ "${#debs[@]}" -eq 1 ] || { echo "expected one .deb, got: ${debs[*]}" >&2; exit 1; }
deb="${debs[0]}"
name="$(basename "$deb")"
check "built twice, $name is byte-identical" cmp "$deb" "$work/second/$name"

# --- Control data and contents -------------------------------------------------------------------
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
check "version is the project's, $version" test "$(dpkg-deb -f "$deb" Version)" = "$version"
check "file name carries version and architecture" \
    test "$name" = "parvola_${version}_$(dpkg --print-architecture).deb"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli1 libpcre2-8-0; do
    check "Depends names $lib" grep -qE "(^|, )$lib( |,|$)" <<<"$depends"
done
dpkg-deb -c "$deb" >"$work/contents"
check "every entry belongs to root" test -z "$(awk '$2 != "root/root"' "$work/contents")"
check "no maintainer scripts" \
    test -z "$(dpkg-deb -I "$deb" | grep -E '^ +[0-9]+ bytes.* (pre|post)(inst|rm) *$')"
awk '{print substr($6, 2)}' "$work/contents" | sed 's|/$||' | grep -v '^$' >"$work/paths"
for path in /usr/bin/parvola /usr/share/applications/com.orvelin.prod.desktop \
    /usr/share/metainfo/com.orvelin.prod.metainfo.xml \
    /usr/share/icons/hicolor/256x256/apps/com.orvelin.prod.png \
    /usr/share/icons/hicolor/scalable/apps/com.orvelin.prod.svg /usr/share/man/man1/parvola.1.gz \
    /usr/share/doc/parvola/copyright /usr/share/doc/parvola/changelog.gz; do
    check "ships $path" grep -qx "$path" "$work/paths"
done

# Info-level tags are not reported; anything from a warning up fails.
if lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1; then
    pass "lintian: no errors or warnings"
else
    fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
fi

# --- Install, run, remove ------------------------------------------------------------------------
if [ "${#sudo_cmd[@]}" -gt 0 ] && ! sudo -n true 2>/dev/null; then
    echo "$failures failure(s); installing needs root or password-less sudo: that part is skipped"
    [ "$failures" -eq 0 ] && exit 77
    exit 1
fi
if dpkg-query -W -f='${Status}' parvola 2>/dev/null | grep -q ' installed'; then
    echo "$failures failure(s); parvola is installed on this machine already: that part is skipped"
    [ "$failures" -eq 0 ] && exit 77
    exit 1
fi
# What the package adds is what did not exist before it came.
while read -r path; do [ -e "$path" ] || echo "$path"; done <"$work/paths" >"$work/new-paths"

installed=yes
if apt_get install "$deb" >"$work/apt-install.log" 2>&1; then
    pass "apt-get install ./$name"
else
    fail "apt-get install: $(tail -n 20 "$work/apt-install.log")"
fi
check "parvola is on PATH as /usr/bin/parvola" test "$(command -v parvola)" = /usr/bin/parvola
check "the package's files are in place" \
    cmp <(sort "$work/paths") <(dpkg -L parvola | grep -v '^/\.$' | sort)

home="$work/home"
mkdir -p "$home"
if start_xvfb "$display" "$work/xvfb.log"; then
    # A user of the machine, nothing from the caller's session: a fresh home and data folder.
    env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 DISPLAY="$display" GDK_BACKEND=x11 \
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
        XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" NO_AT_BRIDGE=1 \
        GSETTINGS_BACKEND=memory /usr/bin/parvola >"$work/stdout" 2>"$work/stderr" &
    app_pid=$!
    # Two seconds for the page to load, so the close also ends a running web process.
    DISPLAY="$display" expect_clean_close /usr/bin/parvola "$app_pid" 2 150
    check "it made its profile folder" test -d "$home/.local/share/com.orvelin.prod"
    stop_xvfb
else
    fail "no X display for the run"
fi

# A plain remove, as a person does it: with no configuration files to keep, dpkg forgets it all.
if apt_get remove parvola >"$work/apt-remove.log" 2>&1; then
    pass "apt-get remove parvola"
else
    fail "apt-get remove: $(tail -n 20 "$work/apt-remove.log")"
fi
state="$(dpkg-query -W -f='${db:Status-Status}' parvola 2>/dev/null)"
check "dpkg no longer knows parvola (state: ${state:-none})" \
    test -z "$state" -o "$state" = not-installed
[ -z "$state" ] && installed=""
left="$(while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/new-paths")"
check "nothing the package added is left${left:+: $left}" test -z "$left"
check "no dpkg records are left" test -z "$(ls /var/lib/dpkg/info/parvola.* 2>/dev/null)"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
