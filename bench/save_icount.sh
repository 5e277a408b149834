#!/usr/bin/env bash
# Instructions (callgrind) and system calls (strace) of one title save, for one file of each kind
# of the bench collection: the save, its setTitle and the closing of the file, without the open.
# Usage: bench/save_icount.sh BENCH_BINARY [CORPUS_DIR] [PATTERN]
# Prints "kind instructions calls" lines and the totals. Instructions are (3 saves - 1 save) / 2,
# so the first call's dynamic-linking cost is left out; every save is of a fresh copy.
set -euo pipefail
bin=$1; corpus=${2:-/tmp/benchmain/bench-data/corpus}; pat=${3:-.}
tmp=$(mktemp -d); total=0; calls=0
trap 'rm -rf "$tmp"' EXIT
for f in $(ls "$corpus" | grep -E '^00[0-5][0-9]-' | grep -E "$pat"); do
  for n in 1 3; do
    : > "$tmp/$n"
    for i in $(seq "$n"); do
      cp "$corpus/$f" "$tmp/$n-$i-$f"; echo "$tmp/$n-$i-$f" >> "$tmp/$n"
    done
    valgrind --tool=callgrind --callgrind-out-file="$tmp/o$n" --toggle-collect='*saveOpened*' \
      "$bin" save-cpp "$tmp/$n" >/dev/null 2>&1
  done
  a=$(grep '^totals' "$tmp/o1" | cut -d' ' -f2); b=$(grep '^totals' "$tmp/o3" | cut -d' ' -f2)
  n=$(( (b - a) / 2 )); total=$((total + n))
  cp "$corpus/$f" "$tmp/s-$f"
  strace -o "$tmp/trace" "$bin" syscalls "$tmp/s-$f" >/dev/null
  c=$(sed -n '/save-begin/,/save-end/p' "$tmp/trace" | grep -vc 'zembra-bench-mark')
  calls=$((calls + c))
  printf '%-40s %8d %4d\n' "${f#00??-}" "$n" "$c"
  rm -f "$tmp"/1-* "$tmp"/3-* "$tmp/s-$f"
done
printf '%-40s %8d %4d\n' total "$total" "$calls"
