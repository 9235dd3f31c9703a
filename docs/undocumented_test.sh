#!/usr/bin/env bash
# The documentation check over a header with one export's comment removed: it must fail and
# name that export, and pass over the header as it is.
#   undocumented_test.sh DOXYGEN PYTHON DOXYFILE DOCS_SRC PROJECT_SRC WORK
set -uo pipefail
doxygen=$1 python=$2 doxyfile=$3 docs=$4 src=$5 work=$6
rm -rf "$work" && mkdir -p "$work/include/strata" || exit 1

run_check() {  # header -> exit code of the check, its messages in $work/check.log
  rm -rf "$work/out"
  { cat "$doxyfile"; echo "INPUT = $1"; echo "OUTPUT_DIRECTORY = $work/out"; echo "STRIP_FROM_PATH = $work/include"; } |
    timeout 60 "$doxygen" - >"$work/doxygen.log" 2>&1 || { cat "$work/doxygen.log"; echo "FAIL: doxygen failed"; exit 1; }
  "$python" "$docs/check_documented.py" "$work/out/xml" "$src"/strata/exports/*.exports >"$work/check.log" 2>&1
}

header=$work/include/strata/strata.h
cp "$src/include/strata/strata.h" "$header"
run_check "$header" || { cat "$work/check.log"; echo "FAIL: the header as it is does not pass"; exit 1; }
echo "ok: the header as it is passes"

# Take out the one-line comment right above FS_GetDevicesNum.
awk '{ lines[NR] = $0 } END { for (i = 1; i <= NR; i++) {
        if (lines[i + 1] ~ /STRATA_CALL FS_GetDevicesNum\(/ && lines[i] ~ /^\/\*.*\*\/$/) continue
        print lines[i] } }' "$src/include/strata/strata.h" >"$header"
cmp -s "$header" "$src/include/strata/strata.h" && { echo "FAIL: the comment to remove was not found"; exit 1; }
if run_check "$header"; then
  cat "$work/check.log"; echo "FAIL: the check passed a header with an undocumented export"; exit 1
fi
grep -q "undocumented export: FS_GetDevicesNum " "$work/check.log" ||
  { cat "$work/check.log"; echo "FAIL: the check did not name FS_GetDevicesNum"; exit 1; }
echo "ok: an export without a comment fails the check and is named"
