#!/usr/bin/env bash
# Builds the benchmarks in a release build and runs each in turn; every one
# prints its own figures. The whole-show benchmark plays the show once in a
# window under Xvfb, in real time, so a full run takes several minutes.
# Usage: scripts/bench.sh [NAME...]   (NAME: show, display, gus, ...; default all)
# KIV_BENCH_REFERENCE=BINARY: the show benchmark alternates that build of kiv
# with ours and prints the ratios; KIV_BENCH_RUNS=N: its rounds (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kiv_ensure_packages $KIV_TEST_PACKAGES
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)"
if [ $# -eq 0 ]; then
  set -- $(cd build-bench && ls kiv_bench_* | sed 's/^kiv_bench_//')
fi
status=0
for name in "$@"; do
  echo "== kiv_bench_$name"
  args=()
  if [ "$name" = show ]; then
    [ -n "${KIV_BENCH_REFERENCE:-}" ] && args+=(--reference "$KIV_BENCH_REFERENCE")
    [ -n "${KIV_BENCH_RUNS:-}" ] && args+=(--runs "$KIV_BENCH_RUNS")
  fi
  ./build-bench/kiv_bench_"$name" "${args[@]}" || status=1
done
exit $status
