#!/usr/bin/env bash
# Records the whole show at sd, hd and 4k and prints, for each, the wall
# time, the processor time (kiv and its ffmpegs), the speed against the
# show's length and the file's size; with all cores and on two
# (taskset -c 0,1). The load average before each run says how busy the
# machine was. Usage: scripts/bench-record.sh [BUILD] [sizes...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(sd hd 4k)
kiv=$(realpath "${KIV:-$build/kiv}")  # KIV: another binary of the same build
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
length=358.2  # the show's virtual seconds to the closing page
printf '%-5s %-10s %9s %9s %8s %10s  %s\n' size cores wall cpu speed file "load before"
for cores in all 0,1; do
  for size in "${sizes[@]}"; do
    pin=()
    [ "$cores" != all ] && pin=(taskset -c "$cores")
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    (cd "$build/data" && /usr/bin/time -f '%e %U %S' -o "$tmp/time" "${pin[@]}" "$kiv" --headless --no-progress \
      --video "$size" --record "$tmp/show-$size.mp4" >/dev/null 2>"$tmp/err") || { cat "$tmp/err"; exit 1; }
    read -r wall user sys <"$tmp/time"
    bytes=$(stat -c %s "$tmp/show-$size.mp4")
    printf '%-5s %-10s %8.1fs %8.1fs %7.1fx %8.1fMB  %s\n' "$size" "$cores" "$wall" \
      "$(echo "$user + $sys" | bc)" "$(echo "$length / $wall" | bc -l)" "$(echo "$bytes / 1000000" | bc -l)" "$load"
    rm -f "$tmp/show-$size.mp4"
  done
done
