#!/usr/bin/env bash
# Builds the Debian packages of Strata from the source tree:
#   make_debs.sh SOURCE_DIR BUILD_DIR OUT_DIR
#   libstrata0     the shared library and the stand-ins it links (liblodeWin32, libstrata_win32)
#   libstrata-dev  headers, the development links, the CMake package, pkg-config files, the
#                  host guide and the API reference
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

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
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
    usr/include/*|usr/lib/$multiarch/lib*.so|usr/lib/$multiarch/cmake/*|usr/lib/$multiarch/pkgconfig/*|usr/share/doc/strata/*)
      echo libstrata-dev ;;
    usr/bin/*|usr/share/man/man[18]/*|usr/share/bash-completion/*) echo strata-img ;;
    *) echo "make_debs: no package for $1" >&2; return 1 ;;
  esac
}

packages=(libstrata0 libstrata-dev strata-img)
for p in "${packages[@]}"; do mkdir -p "$work/$p/DEBIAN"; done
while IFS= read -r rel; do
  p=$(package_of "$rel")
  mkdir -p "$work/$p/$(dirname "$rel")"
  cp -a "$stage/$rel" "$work/$p/$rel"
done < <(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)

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
  chmod 0644 "$doc"/*
done

# The shared libraries' dependency line for the packages linking them.
cat >"$work/libstrata0/DEBIAN/shlibs" <<SHLIBS
libstrata 0 libstrata0 (>= $version)
liblodeWin32 0 libstrata0 (>= $version)
libstrata_win32 0 libstrata0 (>= $version)
SHLIBS
printf 'activate-noawait ldconfig\n' >"$work/libstrata0/DEBIAN/triggers"
chmod 0644 "$work/libstrata0/DEBIAN/"*

# dpkg-shlibdeps reads debian/control and debian/shlibs.local of the current folder.
mkdir -p "$work/debian"
printf 'Source: strata\n\nPackage: libstrata0\nArchitecture: any\n' >"$work/debian/control"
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
 card-reader library and of the floppy drives that it links.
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
 and the API reference.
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
  recommends=
  # strata-mount mounts through FUSE: fusermount3 comes with fuse3.
  [ "$p" = strata-img ] && [ -e "$root/usr/bin/strata-mount" ] && recommends=fuse3
  {
    echo "Package: $p"
    echo "Source: strata"
    echo "Version: $debversion"
    echo "Architecture: $arch"
    echo "Maintainer: Strata developers <strata@example.org>"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
    [ -n "$deps" ] && echo "Depends: $deps"
    [ -n "$recommends" ] && echo "Recommends: $recommends"
    echo "Priority: optional"
    describe "$p"
  } >"$root/DEBIAN/control"
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -print | sed 's|^\./||' | LC_ALL=C sort | xargs -r md5sum) \
    >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/${p}_${debversion}_${arch}.deb" >/dev/null
  echo "built $out/${p}_${debversion}_${arch}.deb"
done
