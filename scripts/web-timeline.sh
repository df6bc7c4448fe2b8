#!/usr/bin/env bash
# The page's timeline and artwork from runs of the native program: SITE/show.json
# holds, for each CPU profile that runs the show, its length (the credits end
# after their first round, as headless) and each scene's start, in virtual
# seconds; SITE/artwork.png is the title picture (the page's icon and its
# media artwork).
#   bash scripts/web-timeline.sh KIV_BINARY DATA_DIR SITE_DIR
set -euo pipefail
kiv=$1 data=$2 site=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
json='{'
sep=''
for cpu in 386dx40 486dx2-66 pentium100; do
  shot=()
  [ "$cpu" = 486dx2-66 ] && shot=(--screenshot "39.1:$site/artwork.png")
  "$kiv" --headless --data "$data" --clock 12:00:00 --cpu "$cpu" --no-progress --stats \
    --trace "$tmp/$cpu.trace" "${shot[@]}" >/dev/null 2>"$tmp/$cpu.stats"
  length=$(sed -n 's/^total: \([0-9.]*\) s virtual.*/\1/p' "$tmp/$cpu.stats")
  scenes=$(awk '$2 == "scene" && $4 == "start" { printf "%s{\"name\":\"%s\",\"start\":%s}", sep, $3, $1; sep = "," }' \
    "$tmp/$cpu.trace")
  json+="$sep\"$cpu\":{\"length\":$length,\"scenes\":[$scenes]}"
  sep=','
done
printf '%s}\n' "$json" >"$site/show.json"
