#!/usr/bin/env bash
# Regenerates the README's two screenshot sheets (docs/images/show-1.png and
# show-2.png) from the built show: frames at fixed offsets into the scenes,
# found from one traced headless run, so they follow the music's timing.
# Needs ImageMagick's montage. Usage: scripts/readme-images.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
for f in "$build/kiv" "$build/data/kiv.dat"; do
  [ -e "$f" ] || { echo "readme-images: $f is missing; build first (cmake --build $build)" >&2; exit 1; }
done
command -v montage >/dev/null || { echo "readme-images: montage (ImageMagick) is missing" >&2; exit 1; }
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
kiv() { (cd "$build/data" && "$build/kiv" --headless --no-progress --clock 12:00:00 "$@" >/dev/null 2>&1); }
kiv --trace "$run/show.trace"
# Sheet, scene, seconds after its start (negative: the picture before it).
shots="
1 IntroTitles 21.4
1 IntroTitles 35.4
1 LensScene -4.4
1 LensScene 8
1 RotozoomScene 14
1 DoorFireScene 8
1 SphereTrailScene 3
1 FireScene 3
2 SpriteCloudScene 1
2 CubeSphereScene 8
2 WaveCubeScene 8
2 TexturedSolidScene 3
2 TwinCubesScene 2.5
2 RisingSphereScene 1.2
2 EndSequenceScene 20.7
2 CreditsScrollerScene 3"
args=()
n=0
while read -r sheet scene offset; do
  [ -n "$sheet" ] || continue
  start=$(awk -v s="$scene start" '$2 == "scene" && substr($0, index($0, $3)) == s { print $1; exit }' \
    "$run/show.trace")
  [ -n "$start" ] || { echo "readme-images: no start of $scene in the trace" >&2; exit 1; }
  n=$((n + 1))
  args+=(--screenshot "$(awk -v a="$start" -v b="$offset" 'BEGIN { printf "%.3f", a + b }'):$run/$sheet-$(printf %02d $n).png")
done <<<"$shots"
kiv "${args[@]}"
for sheet in 1 2; do
  montage "$run/$sheet"-*.png -tile 4x2 -geometry 320x240+2+2 -background white "docs/images/show-$sheet.png"
done
echo "readme-images: wrote docs/images/show-1.png and docs/images/show-2.png"
