#!/usr/bin/env bash
# Builds the show for web browsers into build-web/site/ (the page, the program
# as WebAssembly, the data files) and build-web/kiv.html (all of it in one
# file that plays from file://), and serves the site on http://127.0.0.1:8080/.
#   bash scripts/web.sh             build, then serve (Ctrl-C ends)
#   bash scripts/web.sh --no-serve  build only
# The data files come from the native build (build/data), built first.
# KIV_WEB_PORT chooses another port.
set -euo pipefail
cd "$(dirname "$0")/.."
serve=1
for arg in "$@"; do
  case "$arg" in
    --no-serve) serve=0 ;;
    *) echo "web.sh: unknown option $arg (--no-serve builds only)" >&2; exit 2 ;;
  esac
done
. scripts/packages.sh
kiv_ensure_packages $KIV_RUN_PACKAGES $KIV_WEB_PACKAGES
# Debian's emscripten finds its optimizer's parser among Debian's node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

# The data files come from the native build; building them is quick when
# they are there already.
cmake -S . -B build >/dev/null
cmake --build build -j"$jobs" --target kiv_assets kiv
# The web build is a CMake build under emscripten (CMakePresets.json's `web`,
# src/frontend/web.cmake): the layers and the browser's front end as
# WebAssembly, the page and the data files, all in build-web/site/.
emcmake cmake --preset web >/dev/null
cmake --build --preset web -j"$jobs"
site=build-web/site
bash scripts/web-timeline.sh build/kiv build/data "$site"
echo "built $site" >&2
# The page as one file, with the program and the data inlined: it plays
# opened from a file, without a server.
node scripts/single-page.mjs "$site" build-web/kiv.html

if [ $serve = 1 ]; then
  port=${KIV_WEB_PORT:-8080}
  echo "serving on http://127.0.0.1:$port/ (Ctrl-C ends)" >&2
  exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
fi
