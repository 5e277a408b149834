#!/usr/bin/env bash
# Usage: check-install.sh SOURCE_DIR BUILD_DIR PROJECT_DIR SCRATCH_DIR
# Installs the build into a scratch prefix, and another build of the library (shared with a
# multiarch libdir; static, installed with a lib/ and with a multiarch libdir), and for each
# builds a small outside project against it with find_package(Zembra) and with pkg-config.
# Every installed header must compile alone and every class in them must be exported.
set -euo pipefail
src=$1 build=$2 project=$3 scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch"
jobs=$(nproc 2>/dev/null || echo 4)
expected_out=$(printf 'caf\xc3\xa9 ogg,flac,mp3,mpc,wv,ape,opus,wav,aif,aiff,aifc')
version=$(sed -n 's/^project(Zembra VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

fail() { echo "install: $*" >&2; exit 1; }

# check PREFIX LIBDIR KIND(shared|static)
check() {
  local prefix=$1 libdir=$2 kind=$3 name=$4
  local lib=$prefix/$libdir work=$scratch/$name
  mkdir -p "$work"
  test -f "$prefix/include/zembra/fileref.h" || fail "$name: no fileref.h"
  test -f "$prefix/include/zembra/zembraversion.h" || fail "$name: no zembraversion.h"
  for internal in zdeferredbytes.h zdebug.h filetypes.h zpadding.h zsplice.h id3v2downgrade.h \
    lyrics3.h rifftext.h; do
    test ! -e "$prefix/include/zembra/$internal" || fail "$name: internal $internal installed"
  done
  test -f "$lib/pkgconfig/zembra.pc" -a -f "$lib/pkgconfig/zembra_d.pc" || fail "$name: no .pc"
  test -f "$lib/cmake/Zembra/ZembraConfig.cmake" || fail "$name: no CMake package"
  ls "$prefix"/share/doc/*/LICENSE "$prefix"/share/man/man1/zembra.1 >/dev/null
  if [ "$kind" = shared ]; then
    test -f "$lib/libvs_zembra.so.${version%%.*}" -a -f "$lib/libvs_zembra_d.so.${version%%.*}" ||
      fail "$name: no shared libraries named by the major version"
    soname=$(objdump -p "$lib/libvs_zembra.so" | awk '/SONAME/ {print $2}')
    [ "$soname" = "libvs_zembra.so.${version%%.*}" ] || fail "$name: SONAME $soname"
  else
    test -f "$lib/libvs_zembra.a" -a -f "$lib/libvs_zembra_d.a" || fail "$name: no archives"
    test ! -e "$lib/libvs_zembra.so" || fail "$name: a shared library in a static install"
  fi

  # find_package(Zembra)
  cmake -S "$project" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log" >&2; fail "$name: find_package configure failed"; }
  cmake --build "$work/cmake" -j"$jobs" >>"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log" >&2; fail "$name: find_package build failed"; }
  [ "$(LD_LIBRARY_PATH="$lib" "$work/cmake/outside")" = "$expected_out" ] ||
    fail "$name: unexpected output from the find_package build"
  LD_LIBRARY_PATH="$lib" "$work/cmake/everyclass" 2>/dev/null >/dev/null ||
    fail "$name: everyclass (find_package) failed"
  [ "$(LD_LIBRARY_PATH="$lib" "$work/cmake/outside_c")" = "$version" ] ||
    fail "$name: the C program (find_package) failed"

  # pkg-config
  local static=()
  [ "$kind" = static ] && static=(--static)
  local flags flags_d
  flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config ${static[@]+"${static[@]}"} --cflags --libs zembra)
  flags_d=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config ${static[@]+"${static[@]}"} --cflags --libs zembra_d)
  # shellcheck disable=SC2086
  c++ -std=c++17 "$project/outside.cpp" -o "$work/outside-pc" $flags
  # shellcheck disable=SC2086
  c++ -std=c++17 "$project/everyclass.cpp" -o "$work/everyclass-pc" $flags_d
  # shellcheck disable=SC2086
  cc "$project/outside.c" -o "$work/outside-c-pc" $flags
  [ "$(LD_LIBRARY_PATH="$lib" "$work/outside-pc")" = "$expected_out" ] ||
    fail "$name: unexpected output from the pkg-config build"
  LD_LIBRARY_PATH="$lib" "$work/everyclass-pc" 2>/dev/null >/dev/null ||
    fail "$name: everyclass (pkg-config) failed"
  [ "$(LD_LIBRARY_PATH="$lib" "$work/outside-c-pc")" = "$version" ] ||
    fail "$name: the C program (pkg-config) failed"
  echo "install: $name ($kind, $libdir): find_package and pkg-config builds work"
}

# A build of the library alone, as a user without GoogleTest makes it.
library() {
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -DZEMBRA_TESTS=OFF -DZEMBRA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-O0 "$@" >>"$dir.log" 2>&1 &&
    cmake --build "$dir" -j"$jobs" >>"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; fail "building $dir failed"; }
  # Without tests, no internal archive is built.
  if ls "$dir"/libzembra_*.a >/dev/null 2>&1; then
    fail "$dir: internal archives built with the tests off"
  fi
}

# The other build starts first and runs while this one is checked.
multiarch=lib/x86_64-linux-gnu
library "$scratch/b" -DCMAKE_INSTALL_LIBDIR=$multiarch &
other=$!

# 1. This build, as configured.
cmake --install "$build" --prefix "$scratch/p1" >/dev/null
libdir=$(cd "$scratch/p1" && dirname "$(ls lib*/pkgconfig/zembra.pc lib*/*/pkgconfig/zembra.pc 2>/dev/null | head -1)")
libdir=${libdir%/pkgconfig}

# Every installed header compiles alone, as C++ and (the C ones) as C, and declares no class
# that is not exported.
hdrs=$scratch/p1/include/zembra
find "$hdrs" -name '*.h' -print0 |
  xargs -0 -P"$jobs" -I{} sh -c 'echo "#include \"{}\"" | c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$1" -x c++ - ||
    { echo "install: $(basename {}) does not compile alone" >&2; exit 255; }' sh "$hdrs"
for h in zembra_c.h zembraversion.h; do
  echo "#include \"$h\"" | cc -std=c99 -Wall -Werror -fsyntax-only -I"$hdrs" -x c - ||
    fail "$h does not compile alone as C"
done
# (zrefcounter.h: the inline count under List and Map, which need it installed; no symbol.)
if grep -nE '^\s*class [A-Z][A-Za-z0-9_:]* *(final *)?(:|\{)' "$hdrs"/*.h | grep -v '/zrefcounter\.h:'; then
  fail "the classes above are declared in installed headers without ZEMBRA_EXPORT"
fi
check "$scratch/p1" "$libdir" shared this-build

# 2. Shared with a multiarch libdir, then static with lib/ and with a multiarch libdir: one build
# folder reconfigured, so that the objects (position-independent either way) compile once.
wait $other || fail "building $scratch/b failed"
cmake --install "$scratch/b" --prefix "$scratch/p2" >/dev/null
check "$scratch/p2" $multiarch shared shared-multiarch
library "$scratch/b" -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_LIBDIR=lib
cmake --install "$scratch/b" --prefix "$scratch/p3" >/dev/null
check "$scratch/p3" lib static static-lib
library "$scratch/b" -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_LIBDIR=$multiarch
cmake --install "$scratch/b" --prefix "$scratch/p4" >/dev/null
check "$scratch/p4" $multiarch static static-multiarch
echo "install: every layout works"
