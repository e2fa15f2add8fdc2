#!/usr/bin/env bash
# The Windows installer and the portable zip:
#   - built twice (seconds later, under another umask and time zone) both are the same files, and
#     the zip holds exactly the built Parvola.exe and its third-party notices;
#   - under wine the installer runs silently (/S) without administrator rights and puts Parvola.exe
#     under LocalAppData\Programs\Parvola, a Start-menu shortcut to it and an uninstall entry with
#     name, version, publisher and icon;
#   - the installed program starts as the image tests start it (beside the stand-in loader it opens
#     its window, and ends with 0 once the window is closed);
#   - the uninstaller removes the program, the shortcut and the entry, and leaves the profile
#     folder.
# Usage: installer_test.sh <windows-build-dir> <work-dir> <stand-in runtime DLL> <x11_close>
set -uo pipefail
build="$1" work="$2" loader="$3" x11_close="$4"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
# shellcheck source=lib.sh
. "$here/lib.sh"
display=:$((89 + ${PARVOLA_TEST_DISPLAY_OFFSET:-0}))

app_pid=""
prefix=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    # Only the wine server of this test's own prefix, never one the caller's environment names.
    [ -n "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null
    stop_xvfb
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work/first" "$work/second" "$work/home"
build_installer="$source_dir/packaging/windows/build-installer.sh"

# --- Two builds, the same files ------------------------------------------------------------------
"$build_installer" "$build" "$work/first" || { echo "build failed" >&2; exit 1; }
sleep 2.1 # past the two-second step of zip times
(umask 077 && TZ=Asia/Taipei "$build_installer" "$build" "$work/second") ||
    { echo "second build failed" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/cross/CMakeCache.txt")"
setup="$work/first/Parvola-$version-setup.exe"
zip_file="$work/first/Parvola-$version-portable.zip"
for file in "$setup" "$zip_file"; do
    check "built twice, $(basename "$file") is byte-identical" \
        cmp "$file" "$work/second/$(basename "$file")"
done
# Explorer's view of the setup file, its manifest, and no link time inside the packed program: a
# rebuild from the same sources must give the same Parvola.exe, or no package of it could be
# reproduced.
check "setup: 64-bit, runs as the invoking user, has the version block; Parvola.exe: no link time" \
    /usr/bin/python3 - "$setup" "$build/Parvola.exe" "$version" <<'PY'
import sys
import pefile
setup, exe = pefile.PE(sys.argv[1]), pefile.PE(sys.argv[2])
strings = {}
for info in getattr(setup, "FileInfo", None) or []:
    for entry in info:
        for table in getattr(entry, "StringTable", []):
            strings.update(table.entries)
version = sys.argv[3].encode()
expected = {b"ProductName": b"Parvola", b"CompanyName": b"Orvelin", b"ProductVersion": version,
            b"FileVersion": version}
ok = setup.FILE_HEADER.Machine == 0x8664 and all(strings.get(k) == v for k, v in expected.items())
manifest = b"".join(setup.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                   for kind in setup.DIRECTORY_ENTRY_RESOURCE.entries if kind.id == 24
                   for name in kind.directory.entries for lang in name.directory.entries)
# Windows asks for no administrator rights when the manifest says asInvoker.
ok = ok and b'requestedExecutionLevel level="asInvoker"' in manifest
ok = ok and exe.FILE_HEADER.TimeDateStamp == 0
if not ok:
    print("setup machine", hex(setup.FILE_HEADER.Machine), "strings", strings, "manifest",
          manifest, "Parvola.exe time", exe.FILE_HEADER.TimeDateStamp, file=sys.stderr)
sys.exit(0 if ok else 1)
PY
check "the zip holds Parvola.exe and the notices" \
    test "$(unzip -Z1 "$zip_file" | tr '\n' ' ')" = "Parvola.exe THIRD-PARTY-NOTICES.txt "
check "the zip's Parvola.exe is the built one" \
    cmp <(unzip -p "$zip_file" Parvola.exe) "$build/Parvola.exe"

# --- Install silently under wine -----------------------------------------------------------------
start_xvfb "$display" "$work/xvfb.log" || exit 1
prefix="$work/prefix"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all DISPLAY="$display" HOME="$work/home"
# No Mono or Gecko installers (they would want the network) and no menu entries on the host.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset PARVOLA_STAND_IN
timeout 180 wine wineboot --init >"$work/wineboot.log" 2>&1 ||
    { echo "wineboot failed" >&2; exit 1; }
timeout 60 wineserver -w

user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
win_user_dir="C:\\users\\$(id -un)"
win_inst="$win_user_dir\\AppData\\Local\\Programs\\Parvola"
inst="$user_dir/AppData/Local/Programs/Parvola"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Parvola.lnk"
profile="$user_dir/AppData/Local/com.orvelin.prod"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.orvelin.prod'

timeout 120 wine "$setup" /S >"$work/setup.log" 2>&1
status=$?
timeout 60 wineserver -w
check "the installer ran silently and ended with 0 (status $status)" test "$status" -eq 0
check "Parvola.exe is installed under LocalAppData\\Programs\\Parvola" \
    cmp "$inst/Parvola.exe" "$build/Parvola.exe"
check "the uninstaller and the notices are beside it" \
    test -f "$inst/Uninstall.exe" -a -f "$inst/THIRD-PARTY-NOTICES.txt"

# The shortcut's target, as the shell link stores it (ANSI or UTF-16).
target="$win_inst\\Parvola.exe"
check "the Start-menu shortcut points at the installed program" \
    /usr/bin/python3 - "$shortcut" "$target" <<'PY'
import sys
data = open(sys.argv[1], "rb").read().lower()
target = sys.argv[2].lower()
sys.exit(0 if target.encode("latin-1") in data or target.encode("utf-16-le") in data else 1)
PY

wine reg query "$key" 2>/dev/null | tr -d '\r' >"$work/uninstall-entry.txt"
value() {  # <name>: the data of that value, spaces kept
    awk -v name="$1" '$1 == name { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print }' \
        "$work/uninstall-entry.txt"
}
check "entry DisplayName is Parvola" test "$(value DisplayName)" = Parvola
check "entry DisplayVersion is $version" test "$(value DisplayVersion)" = "$version"
check "entry Publisher is Orvelin" test "$(value Publisher)" = Orvelin
check "entry DisplayIcon is the installed program's icon" test "$(value DisplayIcon)" = "$target,0"
check "entry UninstallString starts the uninstaller" \
    test "$(value UninstallString)" = "\"$win_inst\\Uninstall.exe\""

# "Open with" for the twelve accepted extensions, in the user's own classes.
extensions=(.ofd .docx .jpg .png .zip .rar .bz2 .gz .xz .zst .7z .pdf)
classes='HKCU\Software\Classes'
reg_data() {  # <key> <value name, or /ve>: the data, or nothing when the value is absent
    local query=(/v "$2")
    [ "$2" = /ve ] && query=(/ve)
    wine reg query "$1" "${query[@]}" 2>/dev/null | tr -d '\r' |
        awk 'NF >= 2 && $2 ~ /^REG_/ { sub(/^[ \t]*.*REG_[A-Z_]+[ \t]*/, ""); print; exit }'
}
command="\"$target\" \"%1\""
check "the file type's open command starts the installed program with the file" \
    test "$(reg_data "$classes\\Orvelin.Parvola.File\\shell\\open\\command" /ve)" = "$command"
check "the application's open command is the same" \
    test "$(reg_data "$classes\\Applications\\Parvola.exe\\shell\\open\\command" /ve)" = "$command"
# One listing of the user's classes, read for every extension; a query each would take seconds.
wine reg query "$classes" /s 2>/dev/null | tr -d '\r' >"$work/classes-installed.txt"
has_value() {  # <listing> <key below the classes> <value name>: the listing holds that value
    /usr/bin/python3 - "$@" <<'PY'
import sys
listing, key, name = sys.argv[1], sys.argv[2].lower(), sys.argv[3].lower()
prefix, current = "hkey_current_user\\software\\classes\\", None
for line in open(listing, encoding="utf-8", errors="replace"):
    line = line.rstrip("\n")
    if line.lower().startswith("hkey_"):
        current = line.lower()[len(prefix):] if line.lower().startswith(prefix) else None
    elif current == key and line.strip().split("    ")[0].lower() == name:
        sys.exit(0)
sys.exit(1)
PY
}
lacks_value() { ! has_value "$@"; }
lacks_key() {  # <listing> <key below the classes>...: the listing holds none of the keys
    local listing="$1" key
    shift
    for key in "$@"; do
        ! grep -qiF "HKEY_CURRENT_USER\Software\Classes\\$key" "$listing" || return 1
    done
}
for extension in "${extensions[@]}"; do
    check "$extension offers Parvola under Open with" \
        has_value "$work/classes-installed.txt" "$extension\\OpenWithProgids" Orvelin.Parvola.File
    check "Parvola says it supports $extension" \
        has_value "$work/classes-installed.txt" 'Applications\Parvola.exe\SupportedTypes' "$extension"
done
check "no extension's default program changed" \
    bash -c '! wine reg query "$1\\.pdf" /ve 2>/dev/null | grep -q Orvelin' _ "$classes"

# --- The installed program starts ----------------------------------------------------------------
cp "$loader" "$inst/WebView2Loader.dll"
(cd "$inst" && exec timeout 90 wine "$inst/Parvola.exe" >"$work/stdout" 2>"$work/stderr") &
app_pid=$!
# Half a second for wine to finish mapping the window.
expect_clean_close "the installed Parvola.exe" "" 0.5 300
rm -f "$inst/WebView2Loader.dll"
check "it made its profile folder" test -d "$profile"

# --- Uninstall -----------------------------------------------------------------------------------
# The uninstaller copies itself to the temporary folder and runs from there; wait for that copy.
timeout 120 wine "$inst/Uninstall.exe" /S >"$work/uninstall.log" 2>&1
timeout 60 wineserver -w
check "the install folder is gone" test ! -e "$inst"
check "the shortcut is gone" test ! -e "$shortcut"
check "the uninstall entry is gone" bash -c '! wine reg query "$1" >/dev/null 2>&1' _ "$key"
wine reg query "$classes" /s 2>/dev/null | tr -d '\r' >"$work/classes-removed.txt"
check "the user's classes can still be listed" test -s "$work/classes-removed.txt"
for extension in "${extensions[@]}"; do
    check "$extension no longer offers Parvola" \
        lacks_value "$work/classes-removed.txt" "$extension\\OpenWithProgids" Orvelin.Parvola.File
done
check "the file type and the application's registration are gone" \
    lacks_key "$work/classes-removed.txt" 'Orvelin.Parvola.File' 'Applications\Parvola.exe'
check "the profile folder stays" test -d "$profile"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
