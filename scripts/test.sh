#!/usr/bin/env bash
# Builds everything and runs all tests: the normal build (whose suites include
# the source checks: layer includes, formatting; scripts/check_*.sh), then the
# build with the address and undefined-behaviour sanitizers, the fuzz smoke
# runs, and the page in headless chromium (scripts/web-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kiv_ensure_packages $KIV_TEST_PACKAGES
jobs=$(nproc)
status=0
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Runs ctest in a build directory and adds its counts to the totals.
run_ctest() {
  local dir=$1
  shift
  local rc=0
  ( cd "$dir" && ctest --output-on-failure "$@" ) | tee "$log" || rc=1
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    local f t
    f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    passed=$((passed + t - f))
    failed=$((failed + f))
  else
    rc=1
  fi
  return $rc
}
# The builds are CMakePresets.json's: dev (build/), asan (build-asan/) and
# fuzz (build-fuzz/); scripts/run.sh's release build has a folder of its own.
for preset in dev asan; do
  dir=build
  [ $preset = asan ] && dir=build-asan
  echo "== $dir" >&2
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset -j"$jobs"
  run_ctest "$dir" -j"$jobs" --timeout 900 || status=1
done
# Short smoke runs of the fuzz targets (libFuzzer needs clang); long campaigns
# are run by hand with the same binaries.
if command -v clang++ >/dev/null; then
  echo "== build-fuzz" >&2
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$jobs"
  run_ctest build-fuzz -R '^fuzz_' --timeout 600 || status=1
fi
# The page in a browser, last: it needs the native build's program and data.
echo "== web" >&2
bash scripts/web-test.sh || { status=1; echo "web: the browser tests failed" >&2; }
echo "$passed passed, $failed failed"
exit $status
