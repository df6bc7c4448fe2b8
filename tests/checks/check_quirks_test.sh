#!/usr/bin/env bash
# scripts/check_quirks.sh on a copy of docs/quirks.md and the tests it cites:
# the copy passes, and each planted citation of a test that is not there
# fails naming it.
# Usage: check_quirks_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$1
scratch=$2
check="$source_dir/scripts/check_quirks.sh"

fresh() {
  rm -rf "$scratch"
  mkdir -p "$scratch"
  (cd "$source_dir" && find docs/quirks.md tests -name '*.cpp' -o -path docs/quirks.md | xargs cp --parents -t "$scratch")
}

fresh
bash "$check" "$scratch" >/dev/null || { echo "the unchanged copy fails"; exit 1; }
status=0
# name | a citation to add | what the report must say
cases=(
  'a test not in its file|tests/vga/palette_test.cpp: PaletteTest.NoSuchTest|tests/vga/palette_test.cpp: PaletteTest.NoSuchTest: no such test'
  'a file not there|tests/vga/gone_test.cpp: PaletteTest.FadeStepsOneUnitPerStep|tests/vga/gone_test.cpp: PaletteTest.FadeStepsOneUnitPerStep: no such file'
  'the right test in another file|tests/vga/text_test.cpp: PaletteTest.FadeStepsOneUnitPerStep|tests/vga/text_test.cpp: PaletteTest.FadeStepsOneUnitPerStep: no such test'
)
for c in "${cases[@]}"; do
  IFS='|' read -r name cite want <<<"$c"
  fresh
  printf -- '- planted\n  (`%s`)\n' "$cite" >>"$scratch/docs/quirks.md"
  if out=$(bash "$check" "$scratch" 2>&1); then
    echo "FAIL $name: the check passed"
    status=1
  elif ! grep -qF "$want" <<<"$out"; then
    echo "FAIL $name: the report does not say '$want':"
    echo "$out"
    status=1
  fi
done
[ $status = 0 ] && echo "check_quirks: ${#cases[@]} planted citations caught"
exit $status
