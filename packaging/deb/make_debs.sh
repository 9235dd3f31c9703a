#!/usr/bin/env bash
# Builds the Debian packages of Strata from the source tree:
#   make_debs.sh SOURCE_DIR BUILD_DIR OUT_DIR
#   libstrata0     the shared library and the stand-ins it loads (liblodeWin32, libstrata_win32)
#   libstrata-dev  headers, the development links, the CMake package, pkg-config files, the
#                  host guide and its samples with a Makefile
#   libstrata-doc  the API reference (Architecture: all), registered with doc-base
#   strata-img     the command-line tools, with their man pages and completions where built
# BUILD_DIR is configured for /usr (multiarch library folder, no RPATH: the libraries are in
# the system's folder), built, installed into a staging tree and split by path; every file of
# the tree must belong to one package. Dependencies come from dpkg-shlibdeps.
set -euo pipefail
src=$(cd "$1" && pwd)
mkdir -p "$2" "$3"
build=$(cd "$2" && pwd) out=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture strip gzip; do
  command -v "$tool" >/dev/null || { echo "make_debs: $tool is missing (dpkg-dev, binutils)" >&2; exit 1; }
done

# The distribution's build flags, hardening included (bindnow too); CMake does not read CPPFLAGS,
# so the preprocessor's flags (_FORTIFY_SOURCE) go with the compilers' own. Given on the command
# line, they also replace what an earlier configure of BUILD_DIR cached.
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cflags="$(flag CFLAGS) $(flag CPPFLAGS)" cxxflags="$(flag CXXFLAGS) $(flag CPPFLAGS)" ldflags=$(flag LDFLAGS)
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SKIP_INSTALL_RPATH=ON -DSTRATA_TESTS=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
# Only what is installed (no benchmarks, no samples).
targets=(strata lodeWin32 strata_win32 strata-img docs)
cmake --build "$build" --target help >"$build.targets.txt"
grep -q '^strata-mount:' "$build.targets.txt" && targets+=(strata-mount)
grep -q '^strata-img-manual:' "$build.targets.txt" && targets+=(strata-img-manual)
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" >"$build.build.log" 2>&1 ||
  { tail -40 "$build.build.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "make_debs: no project version in $build/CMakeCache.txt" >&2; exit 1; }
debversion=$version-1
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

work=$build/debian-work
rm -rf "$work" && mkdir -p "$work" "$out"
stage=$work/stage
DESTDIR=$stage cmake --install "$build" >/dev/null

package_of() {
  case $1 in
    usr/lib/$multiarch/lib*.so.*) echo libstrata0 ;;
    usr/share/doc/strata/api/*) echo libstrata-doc ;;
    usr/include/*|usr/lib/$multiarch/lib*.so|usr/lib/$multiarch/cmake/*|usr/lib/$multiarch/pkgconfig/*|usr/share/doc/strata/*)
      echo libstrata-dev ;;
    usr/bin/*|usr/share/man/man[18]/*|usr/share/bash-completion/*) echo strata-img ;;
    *) echo "make_debs: no package for $1" >&2; return 1 ;;
  esac
}

# Where a file goes in its package: documentation under the package's own folder
# (/usr/share/doc/libstrata-dev/host-guide.md and examples/, /usr/share/doc/libstrata-doc/api/).
path_in() {  # package, path in the tree
  case $2 in
    usr/share/doc/strata/*) echo "usr/share/doc/$1/${2#usr/share/doc/strata/}" ;;
    *) echo "$2" ;;
  esac
}

packages=(libstrata0 libstrata-dev libstrata-doc strata-img)
for p in "${packages[@]}"; do mkdir -p "$work/$p/DEBIAN"; done
while IFS= read -r rel; do
  p=$(package_of "$rel")
  to=$(path_in "$p" "$rel")
  mkdir -p "$work/$p/$(dirname "$to")"
  cp -a "$stage/$rel" "$work/$p/$to"
done < <(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)

# The API reference registered with doc-base.
mkdir -p "$work/libstrata-doc/usr/share/doc-base"
cat >"$work/libstrata-doc/usr/share/doc-base/libstrata-doc.strata-api" <<'DOCBASE'
Document: strata-api
Title: Strata API reference
Author: the Strata developers
Abstract: The reference of the Strata library's C interface: every type,
 status code and exported function of strata.h, generated from the header.
Section: Programming/C

Format: HTML
Index: /usr/share/doc/libstrata-doc/api/index.html
Files: /usr/share/doc/libstrata-doc/api/*
DOCBASE

# Debian's rules for what is shipped: stripped objects, compressed man pages, usual modes.
for p in "${packages[@]}"; do
  root=$work/$p
  while IFS= read -r f; do
    case $(file -b "$f") in
      ELF*shared\ object*) strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f" ;;
      ELF*executable*) strip --remove-section=.comment --remove-section=.note "$f" ;;
    esac
  done < <(find "$root" -path "$root/DEBIAN" -prune -o -type f -print)
  find "$root/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} + 2>/dev/null || true
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f -exec chmod 0644 {} +
  [ -d "$root/usr/bin" ] && chmod 0755 "$root"/usr/bin/*
  doc=$root/usr/share/doc/$p
  mkdir -p "$doc"
  cp "$here/copyright" "$doc/copyright"
  sed -e "s/@PACKAGE@/$p/; s/@VERSION@/$debversion/" "$here/changelog.in" | gzip -9n >"$doc/changelog.Debian.gz"
  chmod 0644 "$doc/copyright" "$doc/changelog.Debian.gz"
done

# The symbols file of libstrata0 (dpkg-gensymbols), from libstrata0.symbols beside this script:
# each symbol with the version that first had it. -c4 fails when the libraries export anything
# else: a symbol gone or added is a change of the interface, to be written there on purpose.
mkdir -p "$work/debian"
printf 'Source: strata\n\nPackage: libstrata0\nArchitecture: any\n' >"$work/debian/control"
(cd "$work" && dpkg-gensymbols -q -plibstrata0 -P"$work/libstrata0" -v"$version" -I"$here/libstrata0.symbols" \
  -O"$work/libstrata0/DEBIAN/symbols" -c4) || { echo "make_debs: the libraries' symbols differ from libstrata0.symbols" >&2; exit 1; }

# The shared libraries' dependency line for the packages linking them.
cat >"$work/libstrata0/DEBIAN/shlibs" <<SHLIBS
libstrata 0 libstrata0 (>= $version)
liblodeWin32 0 libstrata0 (>= $version)
libstrata_win32 0 libstrata0 (>= $version)
SHLIBS
printf 'activate-noawait ldconfig\n' >"$work/libstrata0/DEBIAN/triggers"
# The floppy stand-in is built with the same flags, _FORTIFY_SOURCE included; it calls no
# function whose checked variant the compiler could use (no destination of a size it knows),
# which lintian's check takes for missing flags.
mkdir -p "$work/libstrata0/usr/share/lintian/overrides"
printf '%s\n' '# Built with -D_FORTIFY_SOURCE=2; no call has a destination of a size the compiler knows.' \
  'libstrata0: hardening-no-fortify-functions [usr/lib/*/libstrata_win32.so.*]' \
  >"$work/libstrata0/usr/share/lintian/overrides/libstrata0"
chmod 0644 "$work/libstrata0/usr/share/lintian/overrides/libstrata0"
chmod 0644 "$work/libstrata0/DEBIAN/"*

# dpkg-shlibdeps reads debian/control and debian/shlibs.local of the current folder.
cp "$work/libstrata0/DEBIAN/shlibs" "$work/debian/shlibs.local"
depends_of() {  # package -> the Depends of its ELF files
  local elves=()
  while IFS= read -r f; do
    file -b "$f" | grep -q '^ELF' && elves+=("$f")
  done < <(find "$work/$1" -path "$work/$1/DEBIAN" -prune -o -type f -print)
  [ ${#elves[@]} -gt 0 ] || return 0
  (cd "$work" && dpkg-shlibdeps -O -x"$1" -l"$work/libstrata0/usr/lib/$multiarch" "${elves[@]}" 2>"$work/shlibdeps-$1.log") |
    sed -n 's/^shlibs:Depends=//p'
}

describe() {
  case $1 in
    libstrata0) cat <<'D'
Section: libs
Multi-Arch: same
Description: files and records on removable memory (shared library)
 Strata keeps user data on removable memory (floppy disks, PEROM and flash
 cartridges in a cartridge reader, flash images on memory cards in USB media
 readers) through one block-device interface, a small flat file system,
 records and transfer files.
 .
 This package holds the shared library and the software stand-ins of the
 card-reader library (bound when a card reader is first used) and of the
 floppy drives.
D
    ;;
    libstrata-dev) cat <<'D'
Section: libdevel
Multi-Arch: same
Description: files and records on removable memory (development files)
 Strata keeps user data on removable memory through one block-device
 interface, a small flat file system, records and transfer files.
 .
 This package holds the C headers, the development links, the CMake package
 (find_package(strata)), the pkg-config files, the guide for host developers
 and its samples with a Makefile (in /usr/share/doc/libstrata-dev).
D
    ;;
    libstrata-doc) cat <<'D'
Section: doc
Multi-Arch: foreign
Description: files and records on removable memory (API reference)
 Strata keeps user data on removable memory through one block-device
 interface, a small flat file system, records and transfer files.
 .
 This package holds the HTML reference of the library's C interface,
 registered with doc-base.
D
    ;;
    strata-img) cat <<'D'
Section: utils
Multi-Arch: foreign
Description: work with Strata cartridge dumps, memory-card images and floppy images
 strata-img formats, lists, copies files in and out of, checks and repairs
 the Strata volumes of cartridge dumps, memory-card images and floppy
 images, and converts MER and track transfer files to and from CSV and JSON.
 strata-mount (where built) mounts such an image as a FUSE file system.
D
    ;;
  esac
}

for p in "${packages[@]}"; do
  root=$work/$p
  deps=$(depends_of "$p")
  case $p in
    libstrata-dev) deps="libstrata0 (= $debversion)${deps:+, $deps}" ;;
  esac
  suggests=
  [ "$p" = libstrata-dev ] && suggests=libstrata-doc
  recommends=
  # strata-mount mounts through FUSE: fusermount3 comes with fuse3.
  [ "$p" = strata-img ] && [ -e "$root/usr/bin/strata-mount" ] && recommends=fuse3
  {
    echo "Package: $p"
    echo "Source: strata"
    echo "Version: $debversion"
    [ "$p" = libstrata-doc ] && echo "Architecture: all" || echo "Architecture: $arch"
    echo "Maintainer: Strata developers <strata@example.org>"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
    [ -n "$deps" ] && echo "Depends: $deps"
    [ -n "$recommends" ] && echo "Recommends: $recommends"
    [ -n "$suggests" ] && echo "Suggests: $suggests"
    echo "Priority: optional"
    describe "$p"
  } >"$root/DEBIAN/control"
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -print | sed 's|^\./||' | LC_ALL=C sort | xargs -r md5sum) \
    >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  a=$arch
  [ "$p" = libstrata-doc ] && a=all
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/${p}_${debversion}_${a}.deb" >/dev/null
  echo "built $out/${p}_${debversion}_${a}.deb"
done
