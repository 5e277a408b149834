#!/usr/bin/env bash
# Usage: check-strings.sh SOURCE_DIR RELEASE_LIB DEBUG_LIB
set -euo pipefail
src=$1 release=$2 debug=$3
messages=$(mktemp)
trap 'rm -f "$messages" "$messages".*' EXIT
# Every literal handed to the diagnostic macro, up to its first quote.
grep -rhoP 'ZEMBRA_DEBUG\(\s*"\K[^"\\]{6,}' "$src/core" "$src/api" "$src/formats" | sort -u > "$messages"
count=$(wc -l < "$messages")
[ "$count" -gt 0 ] || { echo "no diagnostic messages found in the sources" >&2; exit 1; }
strings -n 6 "$release" > "$messages.release"
strings -n 6 "$debug" > "$messages.debug"
bad=0
while IFS= read -r m; do
  if grep -qF -- "$m" "$messages.release"; then
    echo "release library holds diagnostic text: $m" >&2
    bad=1
  fi
done < "$messages"
grep -qF "Could not open file" "$messages.debug" || { echo "debug library lacks its messages" >&2; bad=1; }
grep -qF "Zembra: " "$messages.debug" || { echo "debug library lacks the prefix" >&2; bad=1; }
[ "$bad" = 0 ] && echo "checked $count messages: none in $(basename "$release")"
exit $bad
