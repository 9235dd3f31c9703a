#!/usr/bin/env bash
# The Windows installer under wine (GUI cases in a virtual X server).
#
#   installer_test.sh CASE SETUP_EXE FILES_TXT PROBE_EXE HOST_EXE WORK_DIR
#
# CASE is one of:
#   gui     porch answered Quit: exit code 1, nothing installed; porch answered Continue and
#           the pages confirmed with Return: exit code 0, exactly the default components'
#           files (FILES_TXT lists each file with its component), then the uninstaller
#           leaves no folder behind
#   default /S with the default components on a PC without the card-reader library: the
#           installed strata-img works on a floppy image and says that the library is not
#           installed for a reader, and a sample of the installed SDK (its Makefile, pkg-config
#           and the cross compiler) builds and runs on the installed DLL
#   silent  /S with the stand-ins and PATH over a user PATH of 1,500 characters: no porch,
#           every component's files, version resources, the uninstall entry and Start-menu
#           links; the installed DLLs run a host (HOST_EXE, copied in for the run) and a host
#           linked by lld-link against strata.lib; the PATH gets one entry; an upgrade in place
#           replaces the stand-in and SDK files; an install into another folder moves the
#           installation (the PATH as before, byte for byte), its uninstaller removes all; a
#           PATH that is no string is left alone; over an installed lodeWin32.dll that DLL is
#           kept, and the uninstaller leaves exactly it
#
# Uses $WINEPREFIX when set, else a prefix of its own in WORK_DIR; starts itself again under
# xvfb-run. porch and the installer run on a wine desktop of their own, as in the porch tests
# (tests/porch/porch_gui_test.sh), driven through the same probe.
set -u
[ -z "${INSTALLER_TEST_TRACE:-}" ] || set -x

PORCH_CAPTION='Tidewell Prerequisites'
WINDOW_TIMEOUT=90   # the wait ends as soon as the window shows; the margin is for a loaded machine
EXIT_TIMEOUT=60

fail() { echo "FAIL: $*" >&2; exit 1; }
[ $# -eq 6 ] || fail "usage: $0 CASE SETUP_EXE FILES_TXT PROBE_EXE HOST_EXE WORK_DIR"
test_case=$1 setup=$2 files=$3 probe=$4 host=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
stage=$(dirname "$files")/stage                 # the tree the installer was made from
version=$(basename "$setup" | sed -n 's/^strata-\(.*\)-win32-setup\.exe$/\1/p')
[ -f "$setup" ] || fail "no installer at $setup"
[ -f "$files" ] || fail "no file list at $files"

if [ -z "${INSTALLER_TEST_DISPLAY:-}" ]; then
    for tool in wine wineserver xvfb-run xdotool flock; do
        command -v "$tool" >/dev/null || fail "'$tool' is not installed (scripts/install-deps)"
    done
    mkdir -p "$work" || fail "cannot create $work"
    export WINEPREFIX=${WINEPREFIX:-$work/wineprefix} WINEDEBUG=-all
    (
        flock 9
        mkdir -p "$WINEPREFIX"
        wineserver --persistent=30 </dev/null >/dev/null 2>&1 9>&-
        timeout 300 wine wineboot </dev/null >/dev/null 2>&1 9>&- || fail "wineboot failed in $WINEPREFIX"
    ) 9>"$work/wineprefix.lock" || exit 1
    INSTALLER_TEST_DISPLAY=1 exec timeout 220 xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" "$@" </dev/null
    fail "cannot start xvfb-run"
fi

# ---- Inside the virtual X server -----------------------------------------
# Away from the build folders, which hold a lodeWin32.dll that Windows would find for a
# program's imports in the current folder.
cd "$work" || fail "cannot enter $work"

drive_c=$WINEPREFIX/drive_c
desktop=installer-test-$(tr -c '0-9\n' - <<<"${DISPLAY#:}")
setup_win=$(winepath -w "$setup" 2>/dev/null)
[ -n "$setup_win" ] || fail "winepath cannot name the installer"
setup_pid=
failed=0

cleanup() {
    if [ -n "$setup_pid" ] && kill -0 "$setup_pid" 2>/dev/null; then
        kill "$setup_pid" 2>/dev/null
        wait "$setup_pid" 2>/dev/null
    fi
}
trap cleanup EXIT

ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; failed=1; }

# The files a component set installs, as paths relative to the folder; uninstall.exe always.
expected() {  # components...
    { echo uninstall.exe; for c in "$@"; do awk -v c="$c" '$1 == c { print $2 }' "$files"; done; } | LC_ALL=C sort
}
installed() {  # folder under C:
    (cd "$drive_c/$1" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}
compare_files() {  # what, folder, components...
    local what=$1 dir=$2; shift 2
    local diffs
    diffs=$(diff <(expected "$@") <(installed "$dir"))
    if [ -z "$diffs" ]; then
        ok "$what: the $(expected "$@" | wc -l) files of $* and nothing else"
    else
        bad "$what: installed files differ from the expected ones (< missing, > unexpected):"; echo "$diffs" | head -20
    fi
}

# The uninstaller copies itself away and returns at once: wait for the folder to empty.
uninstall() {  # folder under C:; leaves $leftover: the files still there afterwards
    local dir=$1
    timeout 60 wine "C:/$dir/uninstall.exe" /S </dev/null >/dev/null 2>&1 || bad "uninstall.exe /S failed in C:/$dir"
    for _ in $(seq 1 100); do
        [ -e "$drive_c/$dir/uninstall.exe" ] || break
        sleep 0.2
    done
    sleep 0.5
    leftover=$(installed "$dir")
}

registry_has() { timeout 30 wine reg query "$@" </dev/null >/dev/null 2>&1; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Strata'
user_path() { timeout 30 wine reg query 'HKCU\Environment' /v Path </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ *//p'; }

# The installer runs as a child of the probe on the test desktop; the probe passes its exit
# code on, and killing the probe ends the installer.
start_setup() {  # installer arguments...
    wine "$probe" --desktop "$desktop" run "$setup_win" "$@" </dev/null >"$work/setup.log" 2>&1 &
    setup_pid=$!
}
wait_window() {  # caption regex -> window id in $window
    window=$(timeout "$WINDOW_TIMEOUT" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [ -n "$window" ] || fail "no window titled '$1' within ${WINDOW_TIMEOUT}s"
}
wait_setup() {  # -> exit_code
    timeout "$EXIT_TIMEOUT" tail --pid="$setup_pid" -s 0.1 -f /dev/null || fail "the installer still runs after ${EXIT_TIMEOUT}s"
    exit_code=0
    wait "$setup_pid" || exit_code=$?
    setup_pid=
}
click_porch() {  # control id: 1 Continue, 2 Quit
    local out x y
    out=$(timeout 60 wine "$probe" --desktop "$desktop" control "$PORCH_CAPTION" "$1" </dev/null 2>/dev/null | tr -d '\r') ||
        fail "probe cannot find porch's control $1"
    x=$(sed -n 's/^x=//p' <<<"$out") y=$(sed -n 's/^y=//p' <<<"$out")
    [ -n "$x" ] && [ -n "$y" ] || fail "no screen position for porch's control $1"
    xdotool mousemove --sync "$x" "$y" click 1
}
press() {  # window, key
    timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key --window "$1" "$2" 2>/dev/null
}
# Presses Return on the page whose caption ends in $1 until the page is gone (a page takes
# keys only once it is drawn and focused).
confirm_page() {
    wait_window "^Strata .* Setup: $1\$"
    for _ in $(seq 1 40); do
        press "$window" Return
        sleep 0.5
        kill -0 "$setup_pid" 2>/dev/null || return 0
        [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == *": $1" ]] || return 0
    done
    fail "the page '$1' did not take Return"
}

case_gui() {
    # The default folder: /D cannot pass through the probe, which quotes every argument.
    local dir="Program Files/Strata" path_before
    rm -rf "${drive_c:?}/$dir"
    path_before=$(user_path)
    # Quit: the installer ends at once with 1 and writes nothing.
    start_setup
    wait_window "^${PORCH_CAPTION}\$"
    click_porch 2
    wait_setup
    [ "$exit_code" = 1 ] && ok "porch Quit: the installer ends with exit code 1" || bad "porch Quit: exit code $exit_code, want 1"
    [ ! -e "$drive_c/$dir" ] && ok "porch Quit: nothing installed" || bad "porch Quit: C:/$dir exists"
    registry_has "$uninstall_key" && bad "porch Quit: an uninstaller is registered" || ok "porch Quit: no uninstaller registered"

    # Continue: the installer's pages follow; Return takes the default button (Next, Install).
    start_setup
    wait_window "^${PORCH_CAPTION}\$"
    click_porch 1
    # The caption names the page: "Strata 0.1.0 Setup: Installation Options".
    confirm_page "Installation Options"                # components: the defaults
    confirm_page "Installation Folder"                 # the default folder: Install
    confirm_page "Completed"                           # what was installed: Finish
    wait_setup
    [ "$exit_code" = 0 ] && ok "porch Continue: the installer ends with exit code 0" || bad "porch Continue: exit code $exit_code, want 0"
    compare_files "porch Continue, default components" "$dir" main sdk
    [ "$(user_path)" = "$path_before" ] && ok "the PATH is left alone unless asked" || bad "the PATH changed: '$(user_path)'"
    registry_has "$uninstall_key" && ok "the uninstaller is registered" || bad "no uninstaller registered"

    uninstall "$dir"
    [ -z "$leftover" ] && [ ! -e "$drive_c/$dir" ] && ok "the uninstaller removes the folder" ||
        bad "left after uninstalling: ${leftover:-empty folders}"
    registry_has "$uninstall_key" && bad "the uninstaller is still registered" || ok "the uninstaller's registration is gone"
}

# The installed strata-img on a floppy image: format, put, get.
tool_round_trip() {  # folder under C:
    local tool=(timeout 60 wine "C:\\$1\\bin\\strata-img.exe") img="C:\\$1\\roundtrip.img"
    "${tool[@]}" --version </dev/null | tr -d '\r' | grep -q '^strata-img ' && ok "installed strata-img --version" ||
        bad "installed strata-img --version"
    printf 'round trip through the installed tool\n' >"$work/local.txt"
    "${tool[@]}" format "$img" --kind floppy-1440k </dev/null >/dev/null 2>&1 &&
        "${tool[@]}" put "$img" "$(winepath -w "$work/local.txt")" NOTES.1 </dev/null >/dev/null 2>&1 &&
        "${tool[@]}" get "$img" NOTES.1 - </dev/null 2>/dev/null >"$work/back.txt" &&
        cmp -s "$work/local.txt" "$work/back.txt" && ok "installed strata-img: format, put, get on a floppy image" ||
        bad "installed strata-img: the format/put/get round trip failed"
    rm -f "$drive_c/$1/roundtrip.img"
}

case_default() {
    local dir=strata-default out rc
    rm -rf "${drive_c:?}/$dir"
    timeout "$EXIT_TIMEOUT" wine "$setup" /S /D=C:\\$dir </dev/null >/dev/null 2>&1
    exit_code=$?
    [ "$exit_code" = 0 ] && ok "/S: exit code 0" || bad "/S: exit code $exit_code"
    compare_files "/S, default components" "$dir" main sdk
    [ ! -e "$drive_c/$dir/bin/lodeWin32.dll" ] || fail "a lodeWin32.dll is installed by default"
    local f
    for f in strata.dll strata-img.exe; do
        i686-w64-mingw32-objdump -p "$drive_c/$dir/bin/$f" | grep -qi 'DLL Name: lodeWin32' &&
            bad "$f imports lodeWin32.dll at load time"
    done

    # Without the card-reader library: the tool starts and works, and says why a reader fails.
    tool_round_trip "$dir"
    out=$(timeout 60 wine "C:\\$dir\\bin\\strata-img.exe" ls --reader usb:0 </dev/null 2>&1)
    rc=$?
    out=$(tr -d '\r' <<<"$out")
    if [ "$rc" = 1 ] && grep -q 'card-reader library lodeWin32.dll is not installed' <<<"$out"; then
        ok "strata-img ls --reader usb:0: exit 1, the card-reader library is not installed"
    else
        bad "strata-img ls --reader usb:0: exit $rc, '$out'"
    fi

    # A sample of the installed SDK, built with its Makefile and pkg-config, run on the installed DLL.
    rm -rf "$work/examples" && cp -r "$drive_c/$dir/share/doc/strata/examples" "$work/examples"
    if PKG_CONFIG_LIBDIR="$drive_c/$dir/lib/pkgconfig" make -s -C "$work/examples" own_device CC=i686-w64-mingw32-gcc \
        >"$work/make.log" 2>&1 &&
        WINEPATH="C:\\$dir\\bin" timeout 60 wine "$work/examples/own_device.exe" </dev/null >"$work/host.log" 2>&1 &&
        grep -q '^A: 1437 blocks of 512 bytes' "$work/host.log"; then
        ok "the SDK's own_device sample builds with its Makefile and runs on the installed strata.dll"
    else
        bad "the SDK's own_device sample:"; cat "$work/make.log" "$work/host.log" | tr -d '\r' | head -20
    fi

    uninstall "$dir"
    [ -z "$leftover" ] && [ ! -e "$drive_c/$dir" ] && ok "the uninstaller removes the folder" ||
        bad "left after uninstalling: ${leftover:-empty folders}"
}

# The user's PATH as the registry holds it: its bytes (the Path line of a registry export,
# empty when there is no such value) and its text.
path_bytes() {
    rm -f "$work/env.reg"
    timeout 30 wine reg export 'HKCU\Environment' "$(winepath -w "$work/env.reg")" /y </dev/null >/dev/null 2>&1
    iconv -f UTF-16 -t UTF-8 "$work/env.reg" 2>/dev/null | tr -d '\r' |
        awk '/^"Path"=/ { p = 1 } p { print; if ($0 !~ /\\$/) exit }'
}
set_path() {  # type value
    timeout 30 wine reg add 'HKCU\Environment' /v Path /t "$1" /d "$2" /f </dev/null >/dev/null 2>&1 || fail "cannot set the PATH"
}
key_value() {  # value name of the uninstall key -> its data
    timeout 30 wine reg query "$uninstall_key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
# The version resource of a PE file names the product and its version.
has_version_resource() {  # file
    wrestool -x --raw -t16 "$1" 2>/dev/null | tr -d '\0' | grep -a -q "ProductName.*Strata.*ProductVersion.*$version"
}

# A host built as Microsoft's toolchain builds one (clang for the MSVC target, lld-link
# /safeseh) against the installed strata.lib, run on the installed strata.dll.
msvc_host() {  # folder under C:
    local sdk=$drive_c/$1 m=$work/msvc
    rm -rf "$m" && mkdir -p "$m"
    printf 'LIBRARY kernel32.dll\nEXPORTS\n  ExitProcess@4\n' >"$m/kernel32.def"
    if llvm-dlltool -m i386 -k -d "$m/kernel32.def" -l "$m/kernel32.lib" &&
        clang --target=i686-pc-windows-msvc -ffreestanding -O2 -Wall -Wextra -Werror -I"$sdk/include" \
            -c "$here/msvc_host.c" -o "$m/host.obj" &&
        lld-link /nologo /safeseh /nodefaultlib /entry:Start /subsystem:console /out:"$m/msvc_host.exe" \
            "$m/host.obj" "$sdk/lib/strata.lib" "$m/kernel32.lib" >"$m/link.log" 2>&1; then
        WINEPATH="C:\\$1\\bin" timeout 60 wine "$m/msvc_host.exe" </dev/null >/dev/null 2>&1
        local rc=$?
        [ "$rc" = 0 ] && ok "a host linked by lld-link /safeseh against the installed strata.lib runs" ||
            bad "the lld-link host failed its check $rc"
    else
        bad "the lld-link host does not build:"; cat "$m/link.log"
    fi
}

case_silent() {
    local before before_text long path_before
    rm -rf "$drive_c/strata-silent" "$drive_c/strata-moved" "$drive_c/strata-kept"
    before=$(path_bytes) before_text=$(user_path)
    # A user PATH longer than the installer's own strings hold (1,024 characters).
    long=$(for i in $(seq 1 100); do printf 'C:\\Tools\\a-long-folder-%03d;' "$i"; done | cut -c1-1500)
    set_path REG_EXPAND_SZ "$long"
    path_before=$(path_bytes)

    # No porch in silent mode: the install runs to its end on its own.
    timeout "$EXIT_TIMEOUT" wine "$setup" /S /STANDINS /PATH /D=C:\\strata-silent </dev/null >/dev/null 2>&1
    exit_code=$?
    [ "$exit_code" = 0 ] && ok "/S: exit code 0 without porch" || bad "/S: exit code $exit_code"
    compare_files "/S /STANDINS /PATH" strata-silent main sdk standins
    local want
    for want in "main bin/strata.dll" "sdk include/strata/strata.h" "sdk lib/libstrata.dll.a" "sdk lib/strata.lib" \
        "sdk lib/strata.def" "sdk lib/cmake/strata/strataConfig.cmake" "sdk lib/pkgconfig/strata.pc" \
        "sdk share/doc/strata/host-guide.md" "sdk share/doc/strata/api/index.html" \
        "sdk share/doc/strata/examples/Makefile" "standins bin/lodeWin32.dll" "standins include/strata/emulator.h"; do
        grep -qxF "$want" "$files" || bad "the installer lacks ${want#* } in its ${want%% *} component"
    done
    [ "$(user_path)" = "$long;C:\\strata-silent\\bin" ] && ok "/PATH: a PATH of 1,500 characters gets one entry more" ||
        bad "/PATH: the user's PATH is '$(user_path)'"

    # What Windows users look for.
    local f missing=
    for f in "$drive_c/strata-silent/bin/strata.dll" "$drive_c/strata-silent/bin/strata-img.exe" \
        "$drive_c/strata-silent/bin/lodeWin32.dll" "$setup"; do
        has_version_resource "$f" || missing+=" $(basename "$f")"
    done
    [ -z "$missing" ] && ok "version resources name Strata $version in strata.dll, strata-img.exe, lodeWin32.dll and the setup" ||
        bad "no version resource naming Strata $version in:$missing"
    [ "$(key_value Publisher)" = "Strata developers" ] && [ -n "$(key_value EstimatedSize)" ] &&
        [ "$(key_value DisplayIcon)" = 'C:\strata-silent\uninstall.exe,0' ] &&
        ok "the uninstall entry has Publisher, EstimatedSize and DisplayIcon" || bad "the uninstall entry lacks a value"
    local menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Strata"
    [ -e "$menu/Strata host guide.lnk" ] && [ -e "$menu/Strata API reference.lnk" ] &&
        ok "Start-menu links to the host guide and the API reference" || bad "no Start-menu links in $menu"

    # The installed DLLs serve a host: format, write, list, read back over the stand-in.
    tool_round_trip strata-silent
    cp "$host" "$drive_c/strata-silent/bin/host.exe"
    if timeout 60 wine 'C:\strata-silent\bin\host.exe' </dev/null >"$work/host.log" 2>&1; then
        ok "a host runs on the installed strata.dll and lodeWin32.dll"
    else
        bad "a host on the installed DLLs failed:"; tr -d '\r' <"$work/host.log"
    fi
    rm -f "$drive_c/strata-silent/bin/host.exe"
    msvc_host strata-silent

    # An upgrade in place replaces the stand-in and the SDK files the installation put there.
    printf 'an older stand-in\n' >"$drive_c/strata-silent/bin/lodeWin32.dll"
    printf 'an older header\n' >"$drive_c/strata-silent/include/strata/strata.h"
    timeout "$EXIT_TIMEOUT" wine "$setup" /S /STANDINS /PATH /D=C:\\strata-silent </dev/null >/dev/null 2>&1 ||
        bad "the upgrade in place failed"
    cmp -s "$drive_c/strata-silent/bin/lodeWin32.dll" "$stage/bin/lodeWin32.dll" &&
        cmp -s "$drive_c/strata-silent/include/strata/strata.h" "$stage/include/strata/strata.h" &&
        ok "an upgrade in place replaces the installation's stand-in and SDK files" ||
        bad "the upgrade in place kept an older stand-in or SDK file"
    [ "$(user_path)" = "$long;C:\\strata-silent\\bin" ] && ok "after the upgrade the PATH holds the entry once" ||
        bad "after the upgrade the PATH is '$(user_path)'"

    # Another folder: the installation moves, and the earlier one is gone with its PATH entry.
    timeout "$EXIT_TIMEOUT" wine "$setup" /S /D=C:\\strata-moved </dev/null >/dev/null 2>&1 || bad "the install into C:\\strata-moved failed"
    compare_files "the installation moved to C:\\strata-moved" strata-moved main sdk
    [ ! -e "$drive_c/strata-silent" ] && ok "the installation in C:\\strata-silent is removed" ||
        bad "left in C:\\strata-silent: $(installed strata-silent | head -5)"
    [ "$(path_bytes)" = "$path_before" ] && ok "the moved installation's PATH entry is gone, the PATH as before byte for byte" ||
        bad "after the move the PATH is '$(user_path)'"
    [ "$(key_value InstallLocation)" = 'C:\strata-moved' ] && ok "the uninstall entry names C:\\strata-moved" ||
        bad "the uninstall entry names '$(key_value InstallLocation)'"
    uninstall strata-moved
    [ -z "$leftover" ] && [ ! -e "$drive_c/strata-moved" ] && ok "the uninstaller removes the folder" ||
        bad "left after uninstalling: ${leftover:-empty folders}"
    [ ! -e "$menu" ] && ok "the Start-menu folder is gone" || bad "the Start-menu folder is left"
    registry_has "$uninstall_key" && bad "the uninstaller is still registered" || ok "the uninstaller's registration is gone"

    # PATH values the installer cannot change safely are left as they are.
    local type value
    for type in "REG_EXPAND_SZ $long" "REG_DWORD 7"; do
        value=${type#* } type=${type%% *}
        set_path "$type" "$value"
        path_before=$(path_bytes)
        timeout "$EXIT_TIMEOUT" wine "$setup" /S /PATH /NOSDK /D=C:\\strata-silent </dev/null >/dev/null 2>&1 || bad "/S /PATH over a $type PATH failed"
        [ "$type" = REG_DWORD ] && [ "$(path_bytes)" != "$path_before" ] && bad "a $type PATH was changed"
        uninstall strata-silent
        [ "$(path_bytes)" = "$path_before" ] && ok "$type PATH: after install and uninstall byte for byte as before" ||
            bad "$type PATH: was $path_before, is $(path_bytes)"
    done

    # A lodeWin32.dll already there (the reader maker's) is never replaced, nor uninstalled.
    mkdir -p "$drive_c/strata-kept/bin"
    printf 'the card-reader library of the reader maker\n' >"$drive_c/strata-kept/bin/lodeWin32.dll"
    cp "$drive_c/strata-kept/bin/lodeWin32.dll" "$work/maker.dll"
    timeout "$EXIT_TIMEOUT" wine "$setup" /S /STANDINS /D=C:\\strata-kept </dev/null >/dev/null 2>&1 ||
        bad "/S over an installed lodeWin32.dll failed"
    cmp -s "$work/maker.dll" "$drive_c/strata-kept/bin/lodeWin32.dll" && ok "the installed lodeWin32.dll is kept" ||
        bad "the installed lodeWin32.dll was replaced"
    [ ! -e "$drive_c/strata-kept/include/strata/emulator.h" ] && ok "nothing else of the stand-ins is installed" ||
        bad "the stand-ins' files were installed beside the kept DLL"
    # strata.dll does not take a file that is not a DLL for the card-reader library.
    timeout 60 wine 'C:\strata-kept\bin\strata-img.exe' ls --reader usb:0 </dev/null >/dev/null 2>&1
    [ $? = 1 ] && ok "strata-img --reader beside a lodeWin32.dll that is no DLL: exit 1" || bad "strata-img beside a bad lodeWin32.dll"
    uninstall strata-kept
    [ "$leftover" = bin/lodeWin32.dll ] && cmp -s "$work/maker.dll" "$drive_c/strata-kept/bin/lodeWin32.dll" &&
        ok "the uninstaller leaves exactly the lodeWin32.dll it did not install" ||
        bad "left after uninstalling: '${leftover}' (want exactly bin/lodeWin32.dll)"
    rm -rf "$drive_c/strata-kept"

    # The PATH as this test found it.
    if [ -z "$before" ]; then
        timeout 30 wine reg delete 'HKCU\Environment' /v Path /f </dev/null >/dev/null 2>&1
    else
        set_path REG_EXPAND_SZ "$before_text"
    fi
}

case $test_case in
    gui) case_gui ;;
    default) case_default ;;
    silent) case_silent ;;
    *) fail "unknown case '$test_case'" ;;
esac
[ "$failed" -eq 0 ] || echo "FAIL: installer $test_case" >&2
exit "$failed"
