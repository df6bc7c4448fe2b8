#!/usr/bin/env bash
# Makes the Debian package from the build (cpack -G DEB) and checks its name,
# its file list and its control fields, and that lintian finds no error.
set -euo pipefail
build=$1 version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing (Debian package dpkg-dev)"
arch=$(dpkg --print-architecture)
deb=$build/package/kiv_${version}_${arch}.deb
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack failed"
[ -f "$deb" ] || fail "no $deb"

list=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
for f in usr/bin/kiv usr/bin/kivtool usr/share/kiv/kiv.dat usr/share/kiv/cyborg.mod usr/share/kiv/shoot.snd \
  usr/share/man/man6/kiv.6.gz usr/share/man/man1/kivtool.1.gz usr/share/applications/org.kiv.Kiv.desktop \
  usr/share/metainfo/org.kiv.Kiv.metainfo.xml usr/share/icons/hicolor/16x16/apps/org.kiv.Kiv.png \
  usr/share/icons/hicolor/256x256/apps/org.kiv.Kiv.png usr/share/doc/kiv/copyright usr/share/doc/kiv/changelog.gz \
  usr/share/doc/kiv/README.md usr/share/doc/kiv/LICENSE; do
  echo "$list" | grep -qE " \./$f\$" || fail "$f is not in the package"
done
echo "$list" | grep -vE '^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x) root/root ' && fail "files not root's or with odd modes"
[ "$(echo "$list" | grep -c 'share/kiv/')" = 11 ] || fail "share/kiv should hold kiv.dat, six modules and three effects"
echo "$list" | grep -E '^-rwx' | grep -vqE 'usr/bin/kiv(tool)?$' && fail "executables outside usr/bin"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kiv ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Recommends)" = ffmpeg ] || fail "Recommends: $(field Recommends)"
depends=$(field Depends)
names=", $(echo "$depends" | sed 's/ ([^)]*)//g'),"
for lib in libc6 libstdc++6 libsdl2-2.0-0 libsoxr0 libpng16-16; do
  case "$names" in *", $lib,"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/kiv/copyright | grep -q "^License: Expat" ||
  fail "the copyright file names no licence"
# No lintian error (the warnings and notes left are listed in scripts/release.sh).
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$build/package/lintian.txt" 2>&1 ||
    fail "lintian: $(cat "$build/package/lintian.txt")"
else
  fail "lintian is missing (Debian package lintian)"
fi
echo "deb: $deb with $(echo "$list" | grep -c '^-') files, Depends: $depends"
