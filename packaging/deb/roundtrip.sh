#!/usr/bin/env bash
# The Debian packages end to end, as the test command runs them:
#   roundtrip.sh BUILD_DIR OUT_DIR
# builds the packages (make_debs.sh), checks them with lintian (no error may be reported),
# installs them into this machine's system with apt-get (as the README says), builds the C99
# host of tests/install against the installed packages with pkg-config alone and runs it, builds
# and runs the samples of libstrata-dev with their Makefile, runs the installed
# strata-img (version, and a format/put/get round trip), and removes the packages again with
# dpkg -r (also when a step fails). Needs root, or sudo.
set -uo pipefail
cd "$(dirname "$0")/../.."
src=$PWD build=$1 out=$2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo -n"
packages=(strata-img libstrata-doc libstrata-dev libstrata0)
failed=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; failed=1; }

rm -rf "$out"
timeout 600 packaging/deb/make_debs.sh "$src" "$build" "$out" || { echo "FAIL: building the packages"; exit 1; }
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 4 ] || { echo "FAIL: ${#debs[@]} packages built, want 4"; exit 1; }

command -v lintian >/dev/null || { echo "FAIL: lintian is missing (scripts/install-deps)"; exit 1; }
timeout 300 lintian -I --fail-on error --suppress-tags initial-upload-closes-no-bugs "${debs[@]}" >"$build/lintian.log" 2>&1
lintian_rc=$?
grep -v 'running with root privileges' "$build/lintian.log"
[ "$lintian_rc" -eq 0 ] && ok "lintian reports no error" || bad "lintian reports errors (exit $lintian_rc)"
# The distribution's hardening flags reach every ELF file.
grep -q 'hardening-' "$build/lintian.log" && bad "lintian reports hardening tags" || ok "lintian reports no hardening tag"

remove() { timeout 120 $SUDO dpkg -r "${packages[@]}" >"$build/dpkg-remove.log" 2>&1; }
# A package of an earlier run would make apt see an upgrade: start from none.
remove
trap 'remove' EXIT
# As the README says: apt installs what the packages depend on (libfuse3-3 on a fresh system).
if ! DEBIAN_FRONTEND=noninteractive timeout 300 $SUDO apt-get install -y -q --no-install-recommends \
     -o DPkg::Lock::Timeout=120 $(realpath "${debs[@]}") \
     >"$build/dpkg-install.log" 2>&1; then
  cat "$build/dpkg-install.log"; echo "FAIL: apt-get install"; exit 1
fi
ok "apt-get install of ${#debs[@]} packages"

tmp=$(mktemp -d) && trap 'remove; rm -rf "$tmp"' EXIT
# The host: nothing but pkg-config and the system's folders.
if cc -std=c99 -pedantic -Wall -Wextra -Wmissing-include-dirs -Werror "$src/tests/install/host.c" -o "$tmp/host" \
     $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs strata strata-win32 lodeWin32) && env -u LD_LIBRARY_PATH timeout 60 "$tmp/host"; then
  ok "the C99 host builds with pkg-config alone against the installed package and runs"
else
  bad "the C99 host against the installed package"
fi
# The samples under /usr/share/doc/libstrata-dev/examples build with their Makefile and run.
if cp -r /usr/share/doc/libstrata-dev/examples "$tmp/examples" && make -s -C "$tmp/examples" >"$tmp/make.log" 2>&1 &&
   env -u LD_LIBRARY_PATH make -s -C "$tmp/examples" check >>"$tmp/make.log" 2>&1; then
  ok "the samples in /usr/share/doc/libstrata-dev/examples build with their Makefile and run"
else
  cat "$tmp/make.log"; bad "the samples of libstrata-dev"
fi
[ -f /usr/share/doc-base/libstrata-doc.strata-api ] && [ -f /usr/share/doc/libstrata-doc/api/index.html ] &&
  ok "libstrata-doc: the API reference, registered with doc-base" || bad "libstrata-doc: no API reference or doc-base file"
if command -v strata-img >/dev/null && [ "$(command -v strata-img)" = /usr/bin/strata-img ]; then
  v=$(timeout 30 strata-img --version) && [[ $v == "strata-img "* ]] && ok "installed $v" || bad "strata-img --version: '$v'"
  printf 'through the installed strata-img\n' >"$tmp/in.txt"
  if timeout 60 strata-img format "$tmp/f.img" --kind floppy-1440k >/dev/null 2>&1 &&
     timeout 60 strata-img put "$tmp/f.img" "$tmp/in.txt" NOTES.1 >/dev/null 2>&1 &&
     timeout 60 strata-img get "$tmp/f.img" NOTES.1 "$tmp/out.txt" >/dev/null 2>&1 && cmp -s "$tmp/in.txt" "$tmp/out.txt"; then
    ok "installed strata-img: format, put, get"
  else
    bad "installed strata-img: the format/put/get round trip"
  fi
else
  bad "strata-img is not installed in /usr/bin"
fi

if remove; then
  ok "dpkg -r"
else
  cat "$build/dpkg-remove.log"; bad "dpkg -r"
fi
trap 'rm -rf "$tmp"' EXIT
left=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | grep ' installed$')
[ -z "$left" ] && [ ! -e /usr/bin/strata-img ] && [ ! -e /usr/include/strata/strata.h ] && ! pkg-config --exists strata &&
  ok "nothing of the packages is left" || bad "left after dpkg -r: ${left:-files}"
exit "$failed"
