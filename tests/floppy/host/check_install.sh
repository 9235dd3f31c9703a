#!/usr/bin/env bash
# Installs the built library and stand-in kernel into a scratch prefix, then builds the floppy
# host against the installed headers as strict C99 with pkg-config and as a CMake consumer with
# find_package(strata), and runs both.
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(ls -d "$work"/prefix/lib*)
export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -std=c99 -pedantic -Wall -Wextra -Werror "$src/floppy_host.c" -o "$work/host" $(pkg-config --cflags --libs strata-win32)
LD_LIBRARY_PATH="$libdir" "$work/host" "$work/pc.img"

mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<CML
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(strata REQUIRED)
add_executable(host $src/floppy_host.c)
target_link_libraries(host PRIVATE strata::strata strata::strata_win32)
CML
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/consumer/build/host" "$work/cmake.img"
