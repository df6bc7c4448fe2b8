#!/usr/bin/env bash
# Builds the show for web browsers into build-web/site/ (the page, the program
# as WebAssembly, the data files) and serves it on http://127.0.0.1:8080/.
#   bash scripts/web.sh             build, then serve (Ctrl-C ends)
#   bash scripts/web.sh --no-serve  build only
# The data files come from the native build (build/data); it is built first
# when they are missing. KIV_WEB_PORT chooses another port.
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

data=(kiv.dat abspann.mod alarm.mod break.mod burning.mod cyborg.mod faces.mod atom1.snd shoot.snd tuer.snd)
have_data() { for f in "${data[@]}"; do [ -f "build/data/$f" ] || return 1; done; }
if ! have_data; then
  cmake -S . -B build >/dev/null
  cmake --build build -j"$jobs" --target kiv_assets
fi

out=build-web
obj=$out/obj
site=$out/site
mkdir -p "$obj" "$site"
# The program's layers and the front end without its native-only parts (the
# SDL window; the sound file's resampler, whose library has no web build).
srcs=()
for layer in platform vga archive sound engine3d scenes driver output; do srcs+=(src/$layer/*.cpp); done
for f in src/frontend/*.cpp; do
  case "$f" in */main.cpp | */sdl_window.cpp | */resampler.cpp) ;; *) srcs+=("$f") ;; esac
done
flags=(-std=c++20 -O2 -fexceptions -Isrc -DKIV_VERSION="\"web\"" -Wall -Wno-unused-parameter)
# One object per source, rebuilt when the source or a header it includes changed.
export obj
printf '%s\n' "${srcs[@]}" | xargs -P"$jobs" -I{} bash -c '
  src={}; o=$obj/$(echo "$src" | tr / _).o
  if [ -f "$o" ] && [ -f "$o.d" ]; then
    stale=0
    for dep in $(sed -e "s/^[^:]*://" -e "s/\\\\$//" "$o.d"); do [ "$dep" -nt "$o" ] && stale=1 && break; done
    [ $stale = 0 ] && exit 0
  fi
  em++ "$@" -MMD -MF "$o.d" -c "$src" -o "$o"' _ "${flags[@]}"
objs=()
for f in "${srcs[@]}"; do objs+=("$obj/$(echo "$f" | tr / _).o"); done
em++ "${objs[@]}" -o "$site/kiv.js" -O2 -fexceptions -sASYNCIFY -sASYNCIFY_STACK_SIZE=262144 \
  -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=67108864 -sEXIT_RUNTIME -sENVIRONMENT=web \
  -sEXPORTED_RUNTIME_METHODS=FS,callMain,UTF8ToString -sINVOKE_RUN=0 -sERROR_ON_UNDEFINED_SYMBOLS=0
cp web/index.html web/page.js "$site/"
for f in "${data[@]}"; do cp "build/data/$f" "$site/"; done
echo "built $site" >&2

if [ $serve = 1 ]; then
  port=${KIV_WEB_PORT:-8080}
  echo "serving on http://127.0.0.1:$port/ (Ctrl-C ends)" >&2
  exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
fi
