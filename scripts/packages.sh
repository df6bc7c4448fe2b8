# Debian packages the build, the show and the tests need; sourced by run.sh
# and test.sh. Installs what is missing when run as root, otherwise lists it.
KIV_RUN_PACKAGES="g++ cmake make pkg-config libpng-dev libsdl2-dev libsoxr-dev ffmpeg"
KIV_WEB_PACKAGES="emscripten"
# The man pages (scdoc), the checks of the desktop entry, the metadata and
# the man pages, and the Debian package (dpkg-shlibdeps, lintian).
KIV_RELEASE_PACKAGES="git scdoc man-db desktop-file-utils appstream dpkg-dev lintian"
KIV_TEST_PACKAGES="$KIV_RUN_PACKAGES $KIV_WEB_PACKAGES $KIV_RELEASE_PACKAGES chromium firefox-esr libgtest-dev libgmock-dev libopenmpt-dev openmpt123 imagemagick netpbm xvfb xauth xdotool tecnoballz-data clang libclang-rt-14-dev clang-format"

kiv_ensure_packages() {
  local missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $missing >/dev/null || {
      echo "apt-get could not install:$missing" >&2
      return 1
    }
  else
    echo "Missing Debian packages:$missing" >&2
    echo "Install them with: sudo apt-get install$missing" >&2
    return 1
  fi
}
