#!/usr/bin/env bash
# Checks that the tracked C++ sources follow .clang-format (changes nothing).
# Lists each file that deviates; `clang-format -i FILE` fixes it.
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
  echo "check_format: $format not found (Debian package clang-format)" >&2
  exit 77
fi
files=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] && files+=("$f")  # skips files deleted in the work tree
done < <(git ls-files -z -- '*.cpp' '*.h' '*.cc' '*.hpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "check_format: no tracked sources (not a git checkout?)" >&2
  exit 1
fi
# One run over all files; each deviation comes as FILE:LINE:COL: error: ...
rc=0
out=$("$format" --dry-run --Werror "${files[@]}" 2>&1) || rc=$?
mapfile -t deviating < <(printf '%s\n' "$out" |
  sed -nE 's/^(.+):[0-9]+:[0-9]+: error: .*clang-format-violations.*/\1/p' | sort -u)
if [ ${#deviating[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (${#deviating[@]} of ${#files[@]} files):"
  printf '  %s\n' "${deviating[@]}"
  echo "Fix with: clang-format -i FILE..."
  exit 1
fi
if [ $rc -ne 0 ]; then
  printf '%s\n' "$out" >&2
  echo "check_format: $format failed (exit $rc)" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
