#!/usr/bin/env bash
# The Windows installer and the portable zip:
#   - built twice (seconds later, under another umask and time zone) both are the same files, and
#     the zip holds exactly the built Parvola.exe and its third-party notices;
#   - under wine the installer runs silently (/S) without administrator rights and puts Parvola.exe
#     under LocalAppData\Programs\Parvola, a Start-menu shortcut to it and an uninstall entry with
#     name, version, publisher and icon;
#   - without a WebView2 runtime (none registered, or an empty or 0.0.0.0 version) the installer
#     says so in a box that names Microsoft's download page, and OK goes on to the wizard, which
#     installs; with one registered per user or per machine it asks nothing;
#   - "Open with" lists Parvola for the twelve accepted extensions through its application key
#     alone: no file type of its own, another program's default and entries left as they were, and
#     an earlier version's shared file type taken back;
#   - the installed program starts as the image tests start it (beside the stand-in loader it opens
#     its window, and ends with 0 once the window is closed);
#   - the uninstaller removes the program, the shortcut, the entry and the application key, leaves
#     another program's registration and the profile folder.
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

# --- Without a WebView2 runtime, the installer says so and goes on ------------------------------
client='Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
download="https://developer.microsoft.com/microsoft-edge/webview2/"
# wait_for_setup_window: the id of a visible window of the installer's, or nothing after 240 s
# (wine on a loaded machine takes a while to start a program).
wait_for_setup_window() {
    local id=""
    for _ in $(seq 2400); do
        id="$(xdotool search --onlyvisible --name '^Parvola Setup' 2>/dev/null | head -n1)"
        [ -n "$id" ] && break
        sleep 0.1
    done
    echo "$id"
}
# clear_runtime: no runtime registered, per user or per machine.
clear_runtime() {
    wine reg delete "HKCU\\$client" /f >/dev/null 2>&1
    wine reg delete "HKLM\\$client" /reg:32 /f >/dev/null 2>&1
}
# setup_asks <what> <yes|no>: starts the installer with its message boxes traced; "yes" expects
# the runtime notice, OK on it, and then the wizard, which installs with Enter; "no" expects the
# wizard without any box. The installer is then ended.
setup_asks() {
    (WINEDEBUG=trace+msgbox exec timeout 300 wine "$setup" >"$work/interactive.log" 2>&1) &
    local pid=$! id
    id="$(wait_for_setup_window)"
    local text
    text="$(grep -a 'trace:msgbox:MSGBOX_OnInit' "$work/interactive.log")"
    if [ "$2" = yes ]; then
        if [ -z "$id" ] || [[ "$text" != *"WebView2 Runtime is installed"* ]] ||
            [[ "$text" != *"$download"* ]]; then
            fail "$1: no notice naming $download (${text:-no box})"
        else
            pass "$1: the notice names $download"
            # OK on the box, then Install on the wizard's folder page.
            xdotool key Return
            sleep 3
            xdotool key Return
            for _ in $(seq 300); do [ -f "$inst/Uninstall.exe" ] && break; sleep 0.1; done
            check "$1: after OK the wizard goes on and installs" test -f "$inst/Uninstall.exe"
        fi
    else
        sleep 1
        text="$(grep -a 'trace:msgbox:MSGBOX_OnInit' "$work/interactive.log")"
        check "$1: the wizard opens and no box asks (${text:-none})" \
            test -n "$id" -a -z "$text"
    fi
    # Only the installer ends; the wine server stays, so the next start is quicker.
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if [ -f "$inst/Uninstall.exe" ]; then
        # The uninstaller runs on from a copy in the temporary folder; wait for it to finish.
        timeout 120 wine "$inst/Uninstall.exe" /S >/dev/null 2>&1
        for _ in $(seq 1200); do [ ! -e "$inst/Uninstall.exe" ] && break; sleep 0.1; done
    fi
}
clear_runtime
setup_asks "no runtime registered" yes
# What is registered: <what>|<root>|<registry view option>|<pv>
while IFS='|' read -r what root view pv; do
    clear_runtime
    wine reg add "$root\\$client" /v pv /d "$pv" ${view:+"$view"} /f >/dev/null 2>&1
    expected=no
    [ -z "$pv" ] || [ "$pv" = 0.0.0.0 ] && expected=yes
    setup_asks "$what" "$expected"
done <<'TABLE'
a runtime per user|HKCU||120.0.2210.91
a runtime per machine (32-bit view)|HKLM|/reg:32|120.0.2210.91
a per-user version of 0.0.0.0|HKCU||0.0.0.0
an empty per-machine version|HKLM|/reg:32|
TABLE
clear_runtime
rm -rf "$inst"

# Another program's registration for .pdf, and what an earlier Parvola wrote for .zip; the
# installer must leave the one and take back the other.
classes='HKCU\Software\Classes'
wine reg add "$classes\.pdf" /ve /d Other.Reader.pdf /f >/dev/null 2>&1
wine reg add "$classes\.pdf\OpenWithProgids" /v Other.Reader.pdf /d "" /f >/dev/null 2>&1
wine reg add "$classes\Other.Reader.pdf" /ve /d "PDF document" /f >/dev/null 2>&1
wine reg add "$classes\.zip\OpenWithProgids" /v Orvelin.Parvola.File /d "" /f >/dev/null 2>&1
wine reg add "$classes\Orvelin.Parvola.File" /ve /d Parvola /f >/dev/null 2>&1
wine reg add "$classes\Orvelin.Parvola.File\shell\open\command" /ve /d "\"C:\old\Parvola.exe\" \"%1\"" \
    /f >/dev/null 2>&1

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
check "the application's open command starts the installed program with the file" \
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
    check "Parvola says it supports $extension" \
        has_value "$work/classes-installed.txt" 'Applications\Parvola.exe\SupportedTypes' "$extension"
    # A file type of Parvola's own would give the extension Parvola's name and icon once
    # Parvola is made its default.
    check "$extension keeps its own file type: no Parvola entry under OpenWithProgids" \
        lacks_value "$work/classes-installed.txt" "$extension\\OpenWithProgids" Orvelin.Parvola.File
done
check "Parvola registers no file type of its own, and an earlier version's is gone" \
    lacks_key "$work/classes-installed.txt" 'Orvelin.Parvola.File'
# other_program_kept <listing>: the other program's .pdf registration is as it was written.
other_program_kept() {
    has_value "$1" '.pdf\OpenWithProgids' Other.Reader.pdf &&
        test "$(reg_data "$classes\\.pdf" /ve)" = Other.Reader.pdf &&
        test "$(reg_data "$classes\\Other.Reader.pdf" /ve)" = "PDF document"
}
check "an earlier Parvola's .zip entry is taken back, with .zip's key that held only it" \
    bash -c '! wine reg query "$1\\.zip" >/dev/null 2>&1' _ "$classes"
check "another program's default for .pdf and its entries are as they were" \
    other_program_kept "$work/classes-installed.txt"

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
    check "$extension has no Parvola entry left" \
        lacks_value "$work/classes-removed.txt" "$extension\\OpenWithProgids" Orvelin.Parvola.File
done
check "the application's registration is gone, and no file type of Parvola's is left" \
    lacks_key "$work/classes-removed.txt" 'Applications\Parvola.exe' 'Orvelin.Parvola.File'
check "another program's .pdf registration outlives the uninstall" \
    other_program_kept "$work/classes-removed.txt"
check "the profile folder stays" test -d "$profile"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
