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
# A display that is named but not there (DISPLAY=:99 without its server)
# counts as none: a local X display needs its socket, Wayland its own.
display_there() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    case "$WAYLAND_DISPLAY" in
      /*) [ -S "$WAYLAND_DISPLAY" ] && return 0 ;;
      *) [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/$WAYLAND_DISPLAY" ] && return 0 ;;
    esac
  fi
  [ -n "${DISPLAY:-}" ] || return 1
  case "$DISPLAY" in
    :* | unix:*)
      local n=${DISPLAY#*:}
      n=${n%%.*}
      [ -S "/tmp/.X11-unix/X$n" ] || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null
      ;;
    *) return 0 ;;  # another host's display: only opening it tells
  esac
}
if display_there; then
  exec ../kiv "$@"
else
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display at ${DISPLAY:-$WAYLAND_DISPLAY}: recording the show to $(pwd)/kiv.mp4" >&2
  else
    echo "No display: recording the show to $(pwd)/kiv.mp4" >&2
  fi
  exec ../kiv --headless --record kiv.mp4 "$@"
fi
