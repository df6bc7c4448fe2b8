#!/usr/bin/env bash
# Builds the benchmarks in a release build and runs each in turn; every one
# prints its own figures. The whole-show benchmark plays the show once in a
# window under Xvfb, in real time, so a full run takes several minutes.
# Usage: scripts/bench.sh [NAME...]   (NAME: show, display, gus, ...; default all)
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
  ./build-bench/kiv_bench_"$name" || status=1
done
exit $status
