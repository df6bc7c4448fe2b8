#!/usr/bin/env bash
# The man pages render without a warning; the desktop entry and the AppStream
# metadata validate.
set -euo pipefail
src=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is missing (Debian package $2; scripts/packages.sh installs it)"; }
need man man-db
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
for page in kiv.6 kivtool.1; do
  [ -s "$build/man/$page" ] || fail "$build/man/$page was not rendered (is scdoc installed?)"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$build/man/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$build/man/$page" | grep -q "^NAME" || fail "$page renders no NAME section"
done
out=$(desktop-file-validate "$src/packaging/org.kiv.Kiv.desktop" 2>&1) || fail "desktop entry: $out"
[ -z "$out" ] || fail "desktop entry: $out"
out=$(appstreamcli validate --no-net "$build/org.kiv.Kiv.metainfo.xml" 2>&1) || fail "metainfo: $out"
echo "$out" | grep -qE '^[EWI]:' && fail "metainfo: $out"
echo "docs: man pages, desktop entry and metadata clean"
