#!/usr/bin/env bash
# Regenerates docs/show: a contact sheet of the whole show (a frame every 2 s)
# and the report of its loudness per module, the accents at the music cues,
# the clicks in near-silence, silences and black stretches, and the energy
# the card's interpolation folds from the samples, from one headless run of
# the built show (frames every fifth of a second).
# Usage: scripts/show-report.sh [BUILD_DIR [BEFORE_DATA_DIR]]
#   BUILD_DIR: default build, built already. BEFORE_DATA_DIR: the data folder
#   of an earlier build (a copy of its build/data): its folded energy goes
#   beside this one's, and strips of the lens and the rotation scene, its
#   frames above this build's, are made with ImageMagick's montage.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
out=$(pwd)/docs/show
for f in "$build/kiv" "$build/kiv_show_report" "$build/data/kiv.dat"; do
  [ -e "$f" ] || { echo "show-report: $f is missing; build first (cmake --build $build)" >&2; exit 1; }
done
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
mkdir "$run/frames"
size=()
"$build/kiv" --help 2>&1 | grep -q -- --frame-size && size=(--frame-size native)
(cd "$build/data" && "$build/kiv" --headless --clock 12:00:00 --frames "$run/frames" --every 14 "${size[@]}" \
  --wav "$run/show.wav" --trace "$run/show.trace" --stats >/dev/null 2>"$run/stderr.txt")
sed -n '/^scene /,$p' "$run/stderr.txt" | grep -v '^cpu:' | sed 's/, [0-9.]* s host.*//' >"$run/stats.txt"
before=()
if [ -n "${2:-}" ]; then
  before=("$(realpath "$2")")
  command -v montage >/dev/null || { echo "show-report: montage (ImageMagick) is missing" >&2; exit 1; }
  strip() {  # NAME TIME...: six frames 0.06 s apart from each time, before above after
    local name=$1 rows=()
    shift
    for t in "$@"; do
      for which in before after; do
        local data="$build/data" shots=()
        [ $which = before ] && data=${before[0]}
        for k in 0 1 2 3 4 5; do
          shots+=(--screenshot "$(awk -v t="$t" -v k=$k 'BEGIN { printf "%.2f", t + 0.06 * k }'):$run/$name-$t-$which-$k.png")
        done
        "$build/kiv" --headless --no-progress --clock 12:00:00 --data "$data" --frame-size native \
          --start-at "$(awk -v t="$t" 'BEGIN { print t - 2 }')" --stop-at "$(awk -v t="$t" 'BEGIN { print t + 1 }')" \
          "${shots[@]}" >/dev/null 2>&1
      done
      montage "$run/$name-$t"-before-*.png "$run/$name-$t"-after-*.png -tile 6x2 -geometry 320x200+2+2 \
        -title "$t s: before (top), after" -background white "$run/$name-$t.png"
      rows+=("$run/$name-$t.png")
    done
    convert "${rows[@]}" -append -depth 8 "$out/$name-strips.png"
  }
  strip lens 49 52 62 90
  strip rotozoom 125 135 145
fi
"$build/kiv_show_report" "$run" "$build/data" "$out" "${before[@]}" >/dev/null
echo "show-report: wrote $out/show-report.md and $out/show-sheet.png"
