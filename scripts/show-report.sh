#!/usr/bin/env bash
# Regenerates docs/show: a contact sheet of the whole show (a frame every 2 s)
# and the report of its loudness per module, the accents at the music cues
# and the clicks in near-silence, from one headless run of the built show.
# Usage: scripts/show-report.sh [BUILD_DIR]   (default: build, built already)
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
(cd "$build/data" && "$build/kiv" --headless --clock 12:00:00 --frames "$run/frames" --every 140 "${size[@]}" \
  --wav "$run/show.wav" --trace "$run/show.trace" --stats >/dev/null 2>"$run/stderr.txt")
sed -n '/^scene /,$p' "$run/stderr.txt" | grep -v '^cpu:' | sed 's/, [0-9.]* s host.*//' >"$run/stats.txt"
"$build/kiv_show_report" "$run" "$build/data" "$out" >/dev/null
echo "show-report: wrote $out/show-report.md and $out/show-sheet.png"
