#!/usr/bin/env bash
# Usage: check-install.sh BUILD_DIR PROJECT_DIR SCRATCH_DIR
set -euo pipefail
build=$1 project=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

test -f "$prefix/include/zembra/fileref.h"
test -f "$prefix/lib/pkgconfig/zembra.pc" || test -f "$prefix/lib64/pkgconfig/zembra.pc"
ls "$prefix"/lib*/libvs_zembra.so.1 "$prefix"/lib*/libvs_zembra_d.so.1 >/dev/null

# find_package(Zembra)
cmake -S "$project" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
out=$(LD_LIBRARY_PATH="$prefix/lib" "$scratch/cmake-build/outside")
[ "$out" = "caf\xc3\xa9 ogg,flac,mp3,mpc,m4a,m4b,m4p,mp4,3g2" ] || [ "$out" = "$(printf 'caf\xc3\xa9 ogg,flac,mp3,mpc,m4a,m4b,m4p,mp4,3g2')" ] || {
  echo "unexpected output from the find_package build: $out" >&2; exit 1; }

# pkg-config
pcdir=$(dirname "$(ls "$prefix"/lib*/pkgconfig/zembra.pc)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs zembra)
# shellcheck disable=SC2086
c++ -std=c++17 "$project/outside.cpp" -o "$scratch/outside-pc" $flags
out=$(LD_LIBRARY_PATH="$prefix/lib" "$scratch/outside-pc")
[ "$out" = "$(printf 'caf\xc3\xa9 ogg,flac,mp3,mpc,m4a,m4b,m4p,mp4,3g2')" ] || {
  echo "unexpected output from the pkg-config build: $out" >&2; exit 1; }
echo "install: both outside builds work"
