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
#   silent  /S with the stand-ins and PATH: no porch, every component's files, the installed
#           DLLs run a host (HOST_EXE, copied in for the run), the PATH entry comes and goes;
#           /S with the stand-ins over an installed lodeWin32.dll: that DLL is kept, and the
#           uninstaller leaves exactly it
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

case_silent() {
    local before after
    rm -rf "$drive_c/strata-silent" "$drive_c/strata-kept"
    before=$(user_path)

    # No porch in silent mode: the install runs to its end on its own.
    timeout "$EXIT_TIMEOUT" wine "$setup" /S /STANDINS /PATH /D=C:\\strata-silent </dev/null >/dev/null 2>&1
    exit_code=$?
    [ "$exit_code" = 0 ] && ok "/S: exit code 0 without porch" || bad "/S: exit code $exit_code"
    compare_files "/S /STANDINS /PATH" strata-silent main sdk standins
    local want
    for want in "main bin/strata.dll" "sdk include/strata/strata.h" "sdk lib/libstrata.dll.a" "sdk lib/strata.def" \
        "sdk lib/cmake/strata/strataConfig.cmake" "sdk lib/pkgconfig/strata.pc" "sdk share/doc/strata/host-guide.md" \
        "sdk share/doc/strata/api/index.html" "standins bin/lodeWin32.dll" "standins include/strata/emulator.h"; do
        grep -qxF "$want" "$files" || bad "the installer lacks ${want#* } in its ${want%% *} component"
    done
    case ";$(user_path);" in
        *";C:\\strata-silent\\bin;"*) ok "/PATH: bin is on the user's PATH" ;;
        *) bad "/PATH: the user's PATH is '$(user_path)'" ;;
    esac

    # The installed DLLs serve a host: format, write, list, read back over the stand-in.
    tool_round_trip strata-silent
    cp "$host" "$drive_c/strata-silent/bin/host.exe"
    if timeout 60 wine 'C:\strata-silent\bin\host.exe' </dev/null >"$work/host.log" 2>&1; then
        ok "a host runs on the installed strata.dll and lodeWin32.dll"
    else
        bad "a host on the installed DLLs failed:"; tr -d '\r' <"$work/host.log"
    fi
    rm -f "$drive_c/strata-silent/bin/host.exe"

    uninstall strata-silent
    [ -z "$leftover" ] && [ ! -e "$drive_c/strata-silent" ] && ok "/S install: the uninstaller removes the folder" ||
        bad "left after uninstalling: ${leftover:-empty folders}"
    after=$(user_path)
    [ "$after" = "$before" ] && ok "the user's PATH is as before" || bad "the user's PATH was '$before', is '$after'"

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
    uninstall strata-kept
    [ "$leftover" = bin/lodeWin32.dll ] && cmp -s "$work/maker.dll" "$drive_c/strata-kept/bin/lodeWin32.dll" &&
        ok "the uninstaller leaves exactly the lodeWin32.dll it did not install" ||
        bad "left after uninstalling: '${leftover}' (want exactly bin/lodeWin32.dll)"
    rm -rf "$drive_c/strata-kept"
}

case $test_case in
    gui) case_gui ;;
    default) case_default ;;
    silent) case_silent ;;
    *) fail "unknown case '$test_case'" ;;
esac
[ "$failed" -eq 0 ] || echo "FAIL: installer $test_case" >&2
exit "$failed"
