#!/usr/bin/env bash
# Builds a release into dist/ from the commit checked out (HEAD):
#   kiv_VERSION_ARCH.deb       the Debian package (cpack -G DEB), checked by lintian
#   kiv-VERSION.tar.gz         the source (git archive)
#   kiv-VERSION-site.tar.gz    the web site folder (any static host serves it) and LICENSE
#   kiv.html                   the page as one file, playing from file://
#   SHA256SUMS
# Everything is built from the source tarball unpacked in build-dist/, with
# the commit's time as SOURCE_DATE_EPOCH, so two runs from one commit give the
# same bytes. Work-tree changes that are not committed are not in the release.
#   --try-install  then, as root where kiv is not installed: dpkg -i the
#                  package, run the show from /, dpkg -r it, and check that
#                  none of its files is left
set -euo pipefail
cd "$(dirname "$0")/.."
try_install=0
for arg in "$@"; do
  case "$arg" in
    --try-install) try_install=1 ;;
    *) echo "release.sh: unknown option $arg (--try-install)" >&2; exit 2 ;;
  esac
done
. scripts/packages.sh
kiv_ensure_packages $KIV_RUN_PACKAGES $KIV_WEB_PACKAGES $KIV_RELEASE_PACKAGES
git diff --quiet HEAD -- 2>/dev/null || echo "release.sh: uncommitted changes are left out (the release is HEAD's)" >&2

export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export TZ=UTC LC_ALL=C.UTF-8
umask 022
version=$(sed -nE 's/^project\(kiv VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
dist=$PWD/dist
work=$PWD/build-dist
src=$work/kiv-$version
rm -rf "$dist" "$work"
mkdir -p "$dist" "$work"

# The source: git archive's tar carries the commit's time and id.
git archive --format=tar --prefix="kiv-$version/" HEAD | gzip -9n >"$dist/kiv-$version.tar.gz"
tar -xzf "$dist/kiv-$version.tar.gz" -C "$work"

# The native build with Debian's hardening flags; the source's path is mapped
# away so that the binaries do not depend on where the release was built.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
map="-ffile-prefix-map=$src=."
export CFLAGS="$CPPFLAGS $CFLAGS $map" CXXFLAGS="$CPPFLAGS $CXXFLAGS $map"
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_TESTS=OFF >/dev/null
cmake --build "$src/build" -j"$jobs"
(cd "$src/build" && cpack -G DEB >/dev/null)
deb=kiv_${version}_${arch}.deb
cp "$src/build/package/$deb" "$dist/"
echo "== lintian" >&2
lintian -EvIL +pedantic --fail-on error "$dist/$deb" 2>&1 | grep -v "running with root privileges" >&2 || {
  echo "release.sh: lintian found errors in $deb" >&2
  exit 1
}

# The page: the site folder and the one-file page, from the same source.
unset CFLAGS CXXFLAGS LDFLAGS CPPFLAGS
bash "$src/scripts/web.sh" --no-serve
site=$src/build-web/site
# The site's folder with the licence in it.
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --mode=go-w,a+rX \
  --format=gnu --transform "s|^site|kiv-$version-site|;s|^LICENSE\$|kiv-$version-site/LICENSE|" \
  -C "$site/.." -cf - site -C "$src" LICENSE | gzip -9n >"$dist/kiv-$version-site.tar.gz"
cp "$src/build-web/kiv.html" "$dist/kiv.html"

(cd "$dist" && sha256sum "$deb" "kiv-$version.tar.gz" "kiv-$version-site.tar.gz" kiv.html >SHA256SUMS)
echo "== dist/" >&2
(cd "$dist" && ls -l --time-style=+ | tail -n +2 >&2 && cat SHA256SUMS >&2)

if [ $try_install = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "release.sh: --try-install needs root" >&2; exit 1; }
  if dpkg-query -W -f='${Status}' kiv 2>/dev/null | grep -q "install ok installed"; then
    echo "release.sh: kiv is installed already; --try-install leaves it alone" >&2
    exit 1
  fi
  echo "== dpkg -i $deb" >&2
  dpkg -i "$dist/$deb" >/dev/null
  files=$(dpkg -L kiv)
  rc=0
  run=$(cd / && kiv --headless --stop-at 5 --no-progress --stats 2>&1) || rc=$?
  dpkg -r kiv >/dev/null
  echo "$run" | grep -E "^(total|kiv:)" >&2 || true
  echo "$run" | grep -q "^total: 5.00 s virtual" && [ $rc = 0 ] ||
    { echo "release.sh: the installed kiv did not run the show from / (exit $rc)" >&2; exit 1; }
  left=0
  for f in $files; do [ -f "$f" ] && { echo "left after dpkg -r: $f" >&2; left=1; }; done
  [ $left = 0 ] || exit 1
  echo "installed, ran from / and removed: $(echo "$files" | wc -l) paths, none left" >&2
fi
