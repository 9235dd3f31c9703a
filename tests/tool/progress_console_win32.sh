#!/bin/sh
# The progress bar of strata-img.exe on a Windows console: wine gives a program run on a
# pseudo-terminal (util-linux script) a console, on which a put through the memory-card driver
# (slow enough to pass the bar's half-second delay) draws the bar; with standard error going to
# a file there is none. Usage: progress_console_win32.sh STRATA_IMG_EXE
set -eu
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir card
LODE_EMU_SETUP="mmr,1,card,$(winepath -w "$dir/card")"
export LODE_EMU_SETUP
fail() { echo "FAIL: $*" >&2; exit 1; }

wine "$exe" format --reader mmr:1 >/dev/null 2>&1 || fail "format --reader mmr:1"
head -c 700000 /dev/urandom >in.bin
timeout 120 script -qec "wine '$exe' put --reader mmr:1 in.bin IN.1" /dev/null >tty.raw || fail "put on a console"
# The console's drawing as text: escape sequences out, carriage returns as line ends.
sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' tty.raw | tr '\r' '\n' >tty.txt
grep -aq 'writing IN.001 \[#' tty.txt || { cat tty.txt; fail "no progress bar on the console"; }
grep -aq '100%' tty.txt || { cat tty.txt; fail "the bar does not reach 100%"; }

# A replaced file goes only once its new copy is stored: the card has no room for two.
wine "$exe" rm --reader mmr:1 IN.1 >/dev/null 2>&1 || fail "rm --reader mmr:1"
wine "$exe" put --reader mmr:1 in.bin IN.1 2>err.txt || fail "put with standard error in a file"
grep -q '\[' err.txt && { cat err.txt; fail "a progress bar in a file"; }
grep -q "stored IN.001" err.txt || { cat err.txt; fail "no confirmation"; }
echo "ok: the progress bar is drawn on a console only"
