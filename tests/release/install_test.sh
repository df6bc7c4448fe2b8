#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks the tree (files.txt, the
# icons' sizes), and runs the installed kiv from another folder: once where
# installed, once with the prefix moved, once with its data gone.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/got"
LC_ALL=C sort "$here/files.txt" >"$scratch/want"
diff -u "$scratch/want" "$scratch/got" || fail "the installed tree differs from files.txt"
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/org.kiv.Kiv.png
  # PNG header: width and height, big-endian, at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$icon is $dims"
done

# The show from a folder without data: two virtual seconds (--stats on
# stderr), no word about the data.
run_from_elsewhere() {
  local bin=$1
  mkdir -p "$scratch/elsewhere"
  (cd "$scratch/elsewhere" && "$bin" --headless --stop-at 2 --no-progress --stats >"$scratch/out" 2>"$scratch/err") ||
    fail "$bin exited $?: $(cat "$scratch/err")"
  ! grep -q "^kiv:" "$scratch/err" || fail "$bin: $(cat "$scratch/err")"
  grep -q "^total: 2.00 s virtual" "$scratch/err" || fail "$bin did not run the show: $(cat "$scratch/err")"
}
run_from_elsewhere "$prefix/bin/kiv"
mv "$prefix" "$scratch/moved"
run_from_elsewhere "$scratch/moved/bin/kiv"
"$scratch/moved/bin/kivtool" archive "$scratch/moved/share/kiv/kiv.dat" >/dev/null || fail "kivtool archive"

# No data anywhere: one line naming the folders, then the show's own message, exit 0.
rm -r "$scratch/moved/share/kiv"
(cd "$scratch/elsewhere" && "$scratch/moved/bin/kiv" --headless --no-progress >"$scratch/out" 2>"$scratch/err") ||
  fail "kiv without data exited $?"
want="kiv: no kiv.dat in $scratch/elsewhere (the current folder) or $scratch/moved/share/kiv (installed)"
[ "$(cat "$scratch/err")" = "$want" ] || fail "stderr was '$(cat "$scratch/err")', not '$want'"
grep -q "kiv.dat is anywhere decomposed in the hardarea ! (KIA)" "$scratch/out" || fail "no KIA message: $(cat "$scratch/out")"
echo "install: the tree, the run from elsewhere, the moved prefix and the missing data"
