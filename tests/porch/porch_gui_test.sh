#!/usr/bin/env bash
# GUI tests of porch.exe under wine in a virtual X server.
#
#   porch_gui_test.sh CASE PORCH_EXE PROBE_EXE HARNESS_EXE RESOURCES_PY WORK_DIR
#
# CASE is one of:
#   exit-codes  click "Continue" -> 0, click "Quit" -> 1, Escape -> 1,
#               Return (the default button) -> 0
#   frame       caption without a close box; what the window manager is told;
#               the published icon is icon 128; minimise and restore, and the
#               dialog still answers
#   in-process  porch's own application object, run by the harness: icons set
#               by the dialog, painting while minimised, and the exit code for
#               every way the dialog can end
#   paint       the icon centred in client areas of many sizes, pixel by pixel
#
# Uses $WINEPREFIX when set (booting it first if it was never booted), else a
# prefix of its own in WORK_DIR. Starts itself again under xvfb-run.
#
# The programs run on a wine desktop of their own, named after the X display:
# a prefix booted without a display keeps a default desktop that cannot show
# windows, and a desktop's windows only ever appear on the display it was
# first used on.
set -u
[ -z "${PORCH_GUI_TEST_TRACE:-}" ] || set -x  # trace every step

CAPTION='Tidewell Prerequisites'
WINDOW_TIMEOUT=90   # seconds to wait for the dialog to appear (a loaded machine starts wine slowly)
EXIT_TIMEOUT=20     # seconds to wait for porch to end after an answer

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ $# -ne 6 ]; then
    fail "usage: $0 CASE PORCH_EXE PROBE_EXE HARNESS_EXE RESOURCES_PY WORK_DIR"
fi
test_case=$1 porch=$2 probe=$3 harness=$4 resources=$5 work=$6

need() {
    command -v "$1" >/dev/null 2>&1 ||
        fail "'$1' is not installed (Debian package $2); the porch GUI tests cannot run without it"
}

if [ -z "${PORCH_GUI_TEST_DISPLAY:-}" ]; then
    need wine wine
    need wineserver wine
    need xvfb-run xvfb
    need xdotool xdotool
    need xprop x11-utils
    need python3 python3
    need flock util-linux
    mkdir -p "$work" || fail "cannot create $work"
    export WINEPREFIX=${WINEPREFIX:-$work/wineprefix}
    export WINEDEBUG=-all
    # Boot the prefix before any window is shown: creating a prefix shows a
    # window of its own. One test boots it; parallel ones wait for it.
    (
        flock 9
        mkdir -p "$WINEPREFIX"
        # A server started here with its output closed, so no wine process
        # of ours keeps the caller's pipes open; it is a no-op when the
        # caller's server already runs.
        # (Nothing started here may keep the lock: 9>&-.)
        wineserver --persistent=30 </dev/null >/dev/null 2>&1 9>&-
        [ -f "$WINEPREFIX/system.reg" ] || echo "booting wine prefix $WINEPREFIX"
        # Boots a new prefix; in a booted one it starts wine's services, which
        # must not inherit the test's output either.
        timeout 300 wine wineboot </dev/null >/dev/null 2>&1 9>&- || fail "wineboot failed in $WINEPREFIX"
    ) 9>"$work/wineprefix.lock" || exit 1
    PORCH_GUI_TEST_DISPLAY=1 exec timeout 600 xvfb-run -a -s '-screen 0 1024x768x24' \
        bash "$0" "$@" </dev/null
    fail "cannot start xvfb-run"
fi

# ---- Inside the virtual X server -----------------------------------------

porch_pid=
xwin=
desktop=porch-test-$(tr -c '0-9\n' - <<<"${DISPLAY#:}")
porch_windows_path=$(winepath -w "$porch" 2>/dev/null)
harness_windows_path=$(winepath -w "$harness" 2>/dev/null)
[ -n "$porch_windows_path" ] && [ -n "$harness_windows_path" ] || fail "winepath cannot name the programs"

cleanup() {
    if [ -n "$porch_pid" ] && kill -0 "$porch_pid" 2>/dev/null; then
        kill "$porch_pid" 2>/dev/null
        wait "$porch_pid" 2>/dev/null
    fi
}
trap cleanup EXIT

# Runs the probe on the test desktop; \r\n line ends become \n.
on_desktop() {
    timeout 60 wine "$probe" --desktop "$desktop" "$@" </dev/null 2>/dev/null | tr -d '\r'
    return "${PIPESTATUS[0]}"
}

# porch runs as a child of the probe, which passes its exit code on; killing
# the probe kills porch.
start_porch() {
    wine "$probe" --desktop "$desktop" run "$porch_windows_path" </dev/null >"$work/porch.log" 2>&1 &
    porch_pid=$!
    xwin=$(timeout "$WINDOW_TIMEOUT" xdotool search --sync --onlyvisible --name "^${CAPTION}\$" 2>/dev/null | head -n 1)
    [ -n "$xwin" ] || fail "no window titled '$CAPTION' within ${WINDOW_TIMEOUT}s"
}

# Waits for porch to end and sets exit_code to its exit code.
wait_for_exit() {
    timeout "$EXIT_TIMEOUT" tail --pid="$porch_pid" -s 0.1 -f /dev/null ||
        fail "porch still running ${EXIT_TIMEOUT}s after the answer"
    exit_code=0
    wait "$porch_pid" || exit_code=$?
    porch_pid=
}

# The probe's "name=value" lines; value NAME TEXT picks one.
probe() {
    local out
    out=$(on_desktop "$@") || fail "probe $* failed"
    echo "$out"
}
value() { sed -n "s/^$1=//p" <<<"$2"; }

click_control() {
    local out x y
    out=$(probe control "$CAPTION" "$1") || exit 1
    x=$(value x "$out") y=$(value y "$out")
    [ -n "$x" ] && [ -n "$y" ] || fail "no screen position for control $1"
    xdotool mousemove --sync "$x" "$y" click 1
}

press_key() {
    timeout 10 xdotool windowfocus --sync "$xwin" 2>/dev/null
    xdotool key --window "$xwin" "$1" 2>/dev/null
}

case_exit_codes() {
    local failed=0 action target want
    # action  target    expected exit code
    while read -r action target want; do
        start_porch
        case $action in
            click) click_control "$target" ;;
            key) press_key "$target" ;;
        esac
        wait_for_exit
        if [ "$exit_code" = "$want" ]; then
            echo "ok: $action $target -> exit code $exit_code"
        else
            echo "FAIL: $action $target -> exit code $exit_code, want $want"
            failed=1
        fi
    done <<'TABLE'
click 1 0
click 2 1
key Escape 1
key Return 0
TABLE
    return "$failed"
}

case_frame() {
    local failed=0 out style hints decorations iconic
    start_porch

    out=$(probe style "$CAPTION") || exit 1
    style=$(( $(value style "$out") ))
    # WS_CAPTION is two bits (border and title bar), both must be set.
    if (( (style & 0x00C00000) == 0x00C00000 )); then
        echo "ok: the window has a caption"
    else
        echo "FAIL: no caption, style $(value style "$out")"; failed=1
    fi
    # Without WS_SYSMENU there is no system menu and no close box; nor any
    # minimise, maximise or sizing frame.
    if (( (style & 0x000F0000) == 0 && (style & 0x00040000) == 0 )); then
        echo "ok: no system menu, close box, minimise or maximise box, or sizing frame"
    else
        echo "FAIL: window style $(value style "$out") has frame controls"; failed=1
    fi

    # What the window manager is told: decorations border and title
    # (0x2 | 0x8), no window menu (0x10), no minimise or maximise (0x20, 0x40).
    hints=$(xprop -id "$xwin" -notype _MOTIF_WM_HINTS | sed 's/.*= *//')
    decorations=$(cut -d, -f3 <<<"$hints" | tr -d ' ')
    if [ -n "$decorations" ] && (( (decorations & 0x7A) == 0x0A )); then
        echo "ok: window manager decorations $decorations: border and title only"
    else
        echo "FAIL: window manager hints '$hints'"; failed=1
    fi

    # The icon a window manager shows for the minimised dialog.
    xprop -id "$xwin" -notype 32c _NET_WM_ICON | python3 "$resources" wm-icon "$porch" || failed=1

    out=$(probe minimize "$CAPTION") || exit 1
    iconic=$(value iconic "$out")
    if [ "$iconic" = 1 ]; then
        echo "ok: the dialog minimises (client area $(value client_width "$out") x $(value client_height "$out"))"
    else
        echo "FAIL: the dialog did not minimise"; failed=1
    fi
    probe restore "$CAPTION" >/dev/null || exit 1
    click_control 1
    wait_for_exit
    if [ "$exit_code" = 0 ]; then
        echo "ok: restored after minimising, 'Continue' still ends with 0"
    else
        echo "FAIL: restored after minimising, 'Continue' ended with $exit_code"; failed=1
    fi
    return "$failed"
}

case_in_process() {
    local failed=0 result want
    # how the dialog ends   expected exit code
    while read -r result want; do
        on_desktop run "$harness_windows_path" run "$result" "$want" || failed=1
    done <<'TABLE'
ok 0
cancel 1
5 0
-1 0
TABLE
    return "$failed"
}

case_paint() {
    on_desktop run "$harness_windows_path" paint
}

case $test_case in
    exit-codes) case_exit_codes ;;
    frame) case_frame ;;
    in-process) case_in_process ;;
    paint) case_paint ;;
    *) fail "unknown case '$test_case'" ;;
esac
status=$?
[ "$status" -eq 0 ] || echo "FAIL: $test_case" >&2
exit "$status"
