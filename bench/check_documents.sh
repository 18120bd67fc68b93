#!/usr/bin/env bash
# Compares the documents (NAME.LST, NAME.XRF, NAME.RWD) that two quernax binaries make from the
# same generated programs, byte for byte apart from the date and time in the page headers.
# Used to check that a change for speed leaves every document as it was.
#
# usage: bench/check_documents.sh save DIR QUERNAX      makes the reference documents in DIR
#        bench/check_documents.sh compare DIR QUERNAX   makes them again and compares
set -euo pipefail

mode=$1
dir=$2
quernax=$(realpath "$3")
root=$(cd "$(dirname "$0")/.." && pwd)

# name lines seed options memory: one case per line. The small memory budgets make the
# reference table overflow (MaxRefs 300 and 5000) in the listing and in the second pass.
cases='
S1 1500 1 O=YNYYF 8G
S2 3000 2 O=YNYYF 8G
S3 3000 3 O=YYYYF 8G
S4 3000 4 O=NNYNF 8G
S5 3000 5 O=NNNYF 8G
S6 3000 6 O=YNYYF,/D,L=7 8G
S7 3000 7 O=YNYNF 25200
S8 3000 8 O=NNYYF 25200
S9 20000 9 O=YNYYF 326000
B1 200000 1991 O=YNYYF 8G
'

normalise() { sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4} @ [0-9]{2}:[0-9]{2}/MM-DD-YYYY @ HH:MM/' "$1"; }

mkdir -p "$dir/programs"
failed=0
while read -r name lines seed options memory; do
  [ -n "$name" ] || continue
  prog=$dir/programs/$name.BAS
  [ -f "$prog" ] || python3 "$root/bench/generate_program.py" "$lines" "$prog" --seed "$seed"
  out=$dir/$mode/$name
  rm -rf "$out"
  mkdir -p "$out"
  cp "$prog" "$out/"
  (cd "$out" && QUERNAX_MEMORY=$memory "$quernax" --batch ${options//,/ } "$name.BAS" \
    >stdout.txt 2>stderr.txt; echo "exit $?" >>stdout.txt) || true
  rm "$out/$name.BAS"
  if [ "$mode" = compare ]; then
    for file in "$dir/save/$name"/*; do
      base=$(basename "$file")
      if ! cmp -s <(normalise "$file") <(normalise "$out/$base"); then
        echo "DIFFERENT: $name/$base"
        failed=1
      fi
    done
    for file in "$out"/*; do
      [ -e "$dir/save/$name/$(basename "$file")" ] || { echo "NEW: $name/$(basename "$file")"; failed=1; }
    done
  fi
done <<<"$cases"
[ "$mode" = save ] && echo "saved in $dir/save" && exit 0
[ $failed -eq 0 ] && echo "all documents unchanged"
exit $failed
