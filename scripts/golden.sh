#!/usr/bin/env bash
# Builds kiv_golden in build/ and checks the whole show against the committed
# record (tests/golden/show.golden), naming the first difference.
# Usage: scripts/golden.sh            check
#        scripts/golden.sh --update   rewrite the record after a deliberate change
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DKIV_TESTS=ON >/dev/null
cmake --build build -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target kiv_golden >/dev/null
exec build/kiv_golden "$@"
