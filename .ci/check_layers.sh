#!/bin/sh
# Fails when a file of the program includes a header of a folder above its own. The layers,
# lowest first; a folder may include headers of its own layer and of those below it.
set -eu
cd "$(dirname "$0")/.."
layers="platform state console output wordlists scanner xref writers run"

rank() {
  i=0
  for l in $layers; do
    [ "$l" = "$1" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}

failed=0
for l in $layers; do
  [ -d "$l" ] || continue
  own=$(rank "$l")
  for f in $(git ls-files "$l/*.cpp" "$l/*.h"); do
    for inc in $(sed -n 's/^#include "\([a-z_]*\)\/.*"/\1/p' "$f"); do
      r=$(rank "$inc")
      if [ "$r" -gt "$own" ]; then
        echo "layer: $f includes a header of $inc/, a higher layer"
        failed=1
      fi
    done
  done
done
exit $failed
