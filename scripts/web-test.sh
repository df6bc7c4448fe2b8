#!/usr/bin/env bash
# The show's page in headless chromium and firefox-esr against the native
# program: builds the native program (build/), the site (build-web/site/) and
# the page as one file (build-web/kiv.html) when needed, installs the pinned
# browser driver (tests/web, npm ci) and runs tests/web/web_test.mjs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kiv_ensure_packages chromium firefox-esr netpbm
command -v npm >/dev/null || kiv_ensure_packages nodejs npm
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake -S . -B build >/dev/null
cmake --build build -j"$jobs" --target kiv kiv_assets
bash scripts/web.sh --no-serve
# The driver only: it runs Debian's chromium and never downloads a browser.
( cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error )
node tests/web/web_test.mjs build-web/site build/kiv build/data build-web/kiv.html
