#!/usr/bin/env bash
# Executions per second of each fuzz target on one worker: a fixed number of
# runs from the committed corpus with a fixed seed, in the sanitized fuzz
# build that scripts/test.sh makes (built here if needed). New inputs go to a
# scratch directory that is removed at the end.
# Usage: tests/fuzz/bench.sh [TARGET...]   (pcx, module, playback, deflate; default pcx module)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${KIV_FUZZ_BUILD:-build-fuzz}
[ $# -eq 0 ] && set -- pcx module
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIV_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" $(printf -- '--target kiv_fuzz_%s ' "$@") >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in "$@"; do
  case $name in
    pcx) runs=200000 maxlen=12000 ;;
    module) runs=1000000 maxlen=4096 ;;
    playback) runs=300 maxlen=70000 ;;
    deflate) runs=20000 maxlen=70000 ;;
    *) echo "unknown target $name" >&2; exit 2 ;;
  esac
  mkdir -p "$scratch/$name"
  start=$(date +%s.%N)
  out=$("$build/kiv_fuzz_$name" -runs=$runs -max_len=$maxlen -seed=1 -print_final_stats=1 \
    "$scratch/$name" "tests/fuzz/corpus/$name" 2>&1)
  end=$(date +%s.%N)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' <<<"$out")
  cov=$(grep -oE 'cov: [0-9]+' <<<"$out" | tail -n 1)
  awk -v n="$name" -v r="$runs" -v s="$start" -v e="$end" -v c="$cov" \
    'BEGIN { printf "%-9s %9.0f exec/s per worker  (%d runs in %.1f s, %s)\n", n, r / (e - s), r, e - s, c }'
done
