#!/usr/bin/env bash
# Builds everything and runs the show (in a window with sound when a display
# is there; otherwise it records the show to a video file and says where).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kiv_ensure_packages $KIV_RUN_PACKAGES
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
cd build/data
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ../kiv "$@"
else
  echo "No display: recording the show to $(pwd)/kiv.mp4" >&2
  exec ../kiv --headless --record kiv.mp4 "$@"
fi
