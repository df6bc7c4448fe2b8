#!/usr/bin/env bash
# Checks the #include lines against src/layers.txt: no layer includes one
# listed after it, and every folder on the table includes exactly the layers on
# its line (which CMake links). Prints each deviation with its file and line.
# Usage: scripts/check_layers.sh [TREE]   (default: this checkout)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
table=src/layers.txt
includes=$(mktemp)
trap 'rm -f "$includes"' EXIT

# folder TAB first path component of each #include "x/..." or <x/...> TAB file:line
while IFS= read -r dir; do
  [ -d "$dir" ] || continue
  grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">/]+/' "$dir" |
    sed -E "s|^([^:]+:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([^\">/]+)/.*|${dir}\t\2\t\1|" || true
done < <(sed -E 's/#.*//' "$table" | awk -F: 'NF > 1 { k = $1; gsub(/[[:space:]]/, "", k); print (k ~ /\// ? k : "src/" k) }') \
  >"$includes"

awk -v table="$table" -v srcdirs="$(cd src && ls -d */ 2>/dev/null | tr -d / | tr '\n' ' ')" '
  BEGIN {
    FS = "\t"
    n = 0
    while ((getline line < table) > 0) {
      sub(/#.*/, "", line)
      if (line !~ /:/) continue
      key = line; sub(/:.*/, "", key); gsub(/[[:space:]]/, "", key)
      deps = line; sub(/^[^:]*:/, "", deps)
      dir = key ~ /\// ? key : "src/" key
      rows[++n] = dir
      if (key !~ /\//) { layerPos[key] = n; dirLayer[dir] = key }
      m = split(deps, d, /[[:space:]]+/)
      for (i = 1; i <= m; ++i) if (d[i] != "") { listed[dir, d[i]] = 1; depsOf[dir] = depsOf[dir] " " d[i] }
    }
    bad = 0
    # Every folder under src/ is a layer and has its line.
    m = split(srcdirs, s, " ")
    for (i = 1; i <= m; ++i)
      if (s[i] != "" && !(s[i] in layerPos)) { print "src/" s[i] ": a layer folder without a line in " table; bad = 1 }
    for (r = 1; r <= n; ++r) {
      dir = rows[r]
      if (system("test -d \"" dir "\"") != 0) { print table ": " dir ": no such folder"; bad = 1 }
      m = split(depsOf[dir], d, " ")
      for (i = 1; i <= m; ++i) {
        if (!(d[i] in layerPos)) { print table ": " dir " lists " d[i] ", which is no layer"; bad = 1 }
        else if ((dir in dirLayer) && layerPos[d[i]] >= layerPos[dirLayer[dir]]) {
          print table ": " dir " lists " d[i] ", which is not below it"; bad = 1
        }
      }
    }
  }
  {
    dir = $1; inc = $2; where = $3
    if (inc == "..") { print where ": a relative include out of " dir "; name the layer instead"; bad = 1; next }
    if (!(inc in layerPos)) next  # not a layer: gtest, headers local to a tool or suite
    own = (dir in dirLayer) ? dirLayer[dir] : ""
    if (inc == own) next
    used[dir, inc] = 1
    if (own != "" && layerPos[inc] > layerPos[own]) {
      print where ": " own " includes " inc ", a layer above it"; bad = 1
    } else if (!((dir, inc) in listed)) {
      print where ": " dir " includes " inc ", which its line in " table " does not list"; bad = 1
    }
  }
  END {
    for (r = 1; r <= n; ++r) {
      dir = rows[r]
      m = split(depsOf[dir], d, " ")
      for (i = 1; i <= m; ++i)
        if ((d[i] in layerPos) && !((dir, d[i]) in used)) {
          print table ": " dir " lists " d[i] ", which none of its files includes"; bad = 1
        }
    }
    if (bad) exit 1
    print "layers: the #include lines of " n " folders match " table
  }
' "$includes"
