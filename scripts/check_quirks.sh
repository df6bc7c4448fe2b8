#!/usr/bin/env bash
# Checks that every test docs/quirks.md cites ("tests/DIR/FILE.cpp:
# Suite.Name") exists: the file is there and defines TEST, TEST_F or TEST_P
# (Suite, Name). Prints each citation that names nothing.
# Usage: scripts/check_quirks.sh [TREE]   (default: this checkout)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
doc=docs/quirks.md
refs=$(grep -oE 'tests/[A-Za-z0-9_/.-]+\.cpp: [A-Za-z0-9_]+\.[A-Za-z0-9_]+' "$doc" | sort -u)
[ -n "$refs" ] || { echo "$doc cites no tests"; exit 1; }
bad=0
count=0
while IFS= read -r ref; do
  count=$((count + 1))
  file=${ref%%: *}
  test=${ref#*: }
  suite=${test%%.*}
  name=${test#*.}
  if [ ! -f "$file" ]; then
    echo "$doc: $ref: no such file"
    bad=1
  elif ! tr '\n' ' ' <"$file" | grep -qE "TEST(_F|_P)?\([[:space:]]*$suite,[[:space:]]*$name[[:space:]]*\)"; then
    echo "$doc: $ref: no such test in $file"
    bad=1
  fi
done <<<"$refs"
[ $bad = 0 ] && echo "quirks: the $count tests $doc cites exist"
exit $bad
