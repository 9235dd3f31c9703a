#!/usr/bin/env bash
# Builds strata-<version>-win32-setup.exe from a cross build:
#   make_installer.sh BUILD_DIR WORK_DIR PORCH_EXE PATH_ENTRY_EXE VERSION OUT_EXE
# installs the build into WORK_DIR/stage, sorts the files into the installer's components
# (main: the DLL and the tool; standins: the emulated card reader; sdk: the rest), writes the
# File and Delete lines of each into WORK_DIR/generated and runs makensis over strata.nsi.
set -euo pipefail
build=$1 work=$2 porch=$3 pathtool=$4 version=$5 out=$6
here=$(cd "$(dirname "$0")" && pwd)
stage=$work/stage gen=$work/generated

command -v makensis >/dev/null || { echo "makensis is missing (Debian package nsis; scripts/install-deps)" >&2; exit 1; }
rm -rf "$stage" "$gen"
mkdir -p "$gen"
cmake --install "$build" --prefix "$stage" >/dev/null

component_of() {
  case $1 in
    bin/strata.dll|bin/strata-img.exe) echo main ;;
    bin/lodeWin32.dll|include/strata/emulator.h|lib/liblodeWin32.dll.a|lib/pkgconfig/lodeWin32.pc|lib/cmake/strata/lodeWin32Targets*.cmake) echo standins ;;
    bin/*) echo "unexpected program or DLL in the install tree: $1" >&2; exit 1 ;;
    *) echo sdk ;;
  esac
}

for c in main sdk standins; do : >"$gen/$c.nsh"; : >"$gen/un_$c.nsh"; done
: >"$gen/un_dirs.nsh"
: >"$work/files.txt"
last_dir=
while IFS= read -r rel; do
  c=$(component_of "$rel")
  dir=$(dirname "$rel")
  win=${rel//\//\\}
  windir=${dir//\//\\}
  [ "$dir" = . ] && windir=
  # NSIS variables start with '$': a literal one is '$$'.
  printf 'SetOutPath "$INSTDIR\\%s"\nFile "%s"\n' "${windir//\$/\$\$}" "${stage}/${rel//\$/\$\$}" >>"$gen/$c.nsh"
  printf 'Delete "$INSTDIR\\%s"\n' "${win//\$/\$\$}" >>"$gen/un_$c.nsh"
  printf '%s %s\n' "$c" "$rel" >>"$work/files.txt"
done < <(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
grep -q '^main bin/strata.dll$' "$work/files.txt" || { echo "strata.dll is not in the install tree" >&2; exit 1; }
# Folders deepest first; the uninstaller removes each only when it is empty.
(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | awk -F/ '{ print NF "\t" $0 }' | LC_ALL=C sort -rn | cut -f2) |
  while IFS= read -r d; do w=${d//\//\\}; printf 'RMDir "$INSTDIR\\%s"\n' "${w//\$/\$\$}"; done >"$gen/un_dirs.nsh"

makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DPORCH="$porch" -DPATHTOOL="$pathtool" -DGENERATED="$gen" -DOUTFILE="$out" \
  "$here/strata.nsi"
echo "installer: $out ($(wc -l <"$work/files.txt") files)"
