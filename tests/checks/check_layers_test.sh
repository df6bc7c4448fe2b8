#!/usr/bin/env bash
# Plants one fault at a time in a copy of the tree and expects
# scripts/check_layers.sh to fail naming it; the unchanged copy must pass.
# Usage: check_layers_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$1
scratch=$2
check="$source_dir/scripts/check_layers.sh"

fresh() {
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # Only what the check reads: the table and the C++ sources.
  (cd "$source_dir" && find src tests tools \( -name '*.cpp' -o -name '*.h' -o -path src/layers.txt \) \
    -print0 | xargs -0 cp --parents -t "$scratch")
}

# name | what to plant (run in the copy) | what the report must say
cases=(
  'upward include|echo "#include \"driver/driver.h\"" >>src/vga/palette.cpp|^src/vga/palette.cpp:[0-9]+: vga includes driver, a layer above it$'
  'upward include in a header, spaced|echo "#  include \"frontend/options.h\"" >>src/scenes/scenes.h|^src/scenes/scenes.h:[0-9]+: scenes includes frontend, a layer above it$'
  'upward include in angle brackets|echo "#include <scenes/fire.h>" >>src/sound/player.cpp|^src/sound/player.cpp:[0-9]+: sound includes scenes, a layer above it$'
  'relative include out of the folder|echo "#include \"../driver/driver.h\"" >>src/scenes/fire.cpp|^src/scenes/fire.cpp:[0-9]+: a relative include out of src/scenes; name the layer instead$'
  'lower layer not on the line|echo "#include \"sound/gus.h\"" >>src/engine3d/raster.cpp|^src/engine3d/raster.cpp:[0-9]+: src/engine3d includes sound, which its line in src/layers.txt does not list$'
  'line lists a layer nothing includes|sed -i "s/^engine3d: .*/& sound/" src/layers.txt|^src/layers.txt: src/engine3d lists sound, which none of its files includes$'
  'line lists a layer above|sed -i "s/^vga: platform$/vga: platform driver/" src/layers.txt|^src/layers.txt: src/vga lists driver, which is not below it$'
  'line lists no layer|sed -i "s/^vga: platform$/vga: platform gfx/" src/layers.txt|^src/layers.txt: src/vga lists gfx, which is no layer$'
  'layer folder without a line|mkdir src/extra && echo "int x;" >src/extra/x.cpp|^src/extra: a layer folder without a line in src/layers.txt$'
  'line for a folder that is not there|echo "tools/gone: platform" >>src/layers.txt|^src/layers.txt: tools/gone: no such folder$'
  'tool includes a layer not on its line|echo "#include \"scenes/fire.h\"" >>tools/kivtool/main.cpp|^tools/kivtool/main.cpp:[0-9]+: tools/kivtool includes scenes, which its line in src/layers.txt does not list$'
)

failures=0
fresh
if ! out=$(bash "$check" "$scratch" 2>&1); then
  echo "FAIL: the unchanged tree does not pass:"
  echo "$out"
  failures=$((failures + 1))
fi
for c in "${cases[@]}"; do
  IFS='|' read -r name plant expect <<<"$c"
  fresh
  (cd "$scratch" && eval "$plant")
  rc=0
  out=$(bash "$check" "$scratch" 2>&1) || rc=$?
  if [ $rc -ne 1 ] || ! grep -qE "$expect" <<<"$out"; then
    echo "FAIL: $name: exit $rc, expected a line matching: $expect"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done
rm -rf "$scratch"
[ $failures -eq 0 ] && echo "the layer check caught all ${#cases[@]} planted faults"
exit $((failures > 0))
