#!/usr/bin/env bash
# The card-reader library bound by the shared library when a driver first asks for a reader
# (reader_library.c says what each run checks):
#   reader_library.sh BUILD_DIR PROGRAM WORK_DIR
# absent: natively the build installed into a scratch prefix without the card-reader library and
# the program run on that prefix's library; on Windows (PROGRAM an .exe, run by wine) the program
# and strata.dll alone in a folder. present: the program as built. Both runs set the readers up
# through LODE_EMU_SETUP, so that a library found where it should not be fails the absent run.
set -euo pipefail
build=$1 program=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
case $program in
  *.exe)
    bin=$(dirname "$program")
    mkdir "$work/absent"
    cp "$program" "$bin/strata.dll" "$work/absent/"
    export LODE_EMU_SETUP="usb,0,flash,1,$(winepath -w "$work/flash.bin");mmr"
    # Run from the build folder, which holds a lodeWin32.dll: the current folder is not searched.
    wine "$work/absent/$(basename "$program")" absent
    wine "$program" present
    ;;
  *)
    setup="usb,0,flash,1,$work/flash.bin;mmr"
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    libdir=$(ls -d "$work"/prefix/lib*)
    rm -f "$libdir"/liblodeWin32.so*
    [ -e "$libdir/libstrata.so.0" ] || { echo "no libstrata.so.0 in $libdir" >&2; exit 1; }
    export LODE_EMU_SETUP=$setup
    LD_LIBRARY_PATH=$libdir "$program" absent
    "$program" present
    ;;
esac
