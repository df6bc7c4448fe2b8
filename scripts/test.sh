#!/usr/bin/env bash
# Builds everything and runs all tests: the normal build, then the build with
# the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kiv_ensure_packages $KIV_TEST_PACKAGES
jobs=$(nproc)
status=0
for variant in build build-asan; do
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_TESTS=ON)
  [ "$variant" = build-asan ] && flags+=(-DKIV_SANITIZE=ON)
  echo "== $variant" >&2
  cmake -S . -B "$variant" "${flags[@]}" >/dev/null
  cmake --build "$variant" -j"$jobs"
  ( cd "$variant" && ctest --output-on-failure -j"$jobs" --timeout 900 ) || status=1
done
# Short smoke runs of the fuzz targets (libFuzzer needs clang); long campaigns
# are run by hand with the same binaries.
if command -v clang++ >/dev/null; then
  echo "== build-fuzz" >&2
  cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIV_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j"$jobs" --target kiv_fuzz_pcx kiv_fuzz_module
  ( cd build-fuzz && ctest --output-on-failure -R '^fuzz_' --timeout 600 ) || status=1
fi
exit $status
