#!/usr/bin/env bash
# Builds everything and runs the show (in a window with sound when a display
# is there; otherwise it records the show to a video file and says where).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
kiv_ensure_packages $KIV_RUN_PACKAGES
# The release build has a folder of its own (CMakePresets.json's `release`),
# so switching to scripts/test.sh's build/ rebuilds nothing.
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
cd build-release/data
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ../kiv "$@"
else
  echo "No display: recording the show to $(pwd)/kiv.mp4" >&2
  exec ../kiv --headless --record kiv.mp4 "$@"
fi
