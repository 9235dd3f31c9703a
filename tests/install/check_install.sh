#!/usr/bin/env bash
# Installs the built library into a scratch prefix, builds host.c against it as strict C99 with
# pkg-config and as a CMake consumer with find_package(strata), and runs both.
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(ls -d "$work"/prefix/lib*)
export PKG_CONFIG_PATH="$libdir/pkgconfig"
for pc in strata lodeWin32 strata-win32; do
  [ -d "$(pkg-config --variable=includedir $pc)" ] && [ -d "$(pkg-config --variable=libdir $pc)" ] ||
    { echo "$pc.pc names folders the installed tree does not have" >&2; exit 1; }
done
# -Wmissing-include-dirs: every folder the .pc files name exists in the installed tree.
cc -std=c99 -pedantic -Wall -Wextra -Wmissing-include-dirs -Werror "$src/host.c" -o "$work/host" $(pkg-config --cflags --libs strata)
LD_LIBRARY_PATH="$libdir" "$work/host"

mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<CML
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(strata REQUIRED)
add_executable(host $src/host.c)
target_link_libraries(host PRIVATE strata::strata)
CML
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/consumer/build/host"
