#!/usr/bin/env bash
# Whole-process benchmark: builds quernax in Release mode, generates BASIC programs of 200,000
# and 1,000,000 lines, and times `quernax --batch O=YNYYF` (listing and both cross-references
# to files) against `ctags -x --language-force=Basic` on each, side by side. Prints the medians,
# their ratio, quernax's peak memory against its budget and the growth from the small program
# to the large one.
#
# usage: bench/run_bench.sh [RUNS]        (RUNS defaults to 5)
# environment: BENCH_BUILD_DIR (default build-bench), BENCH_WORK_DIR (default /tmp/quernax-bench),
#              BENCH_SIZES (default "200000 1000000")
set -euo pipefail

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
work=${BENCH_WORK_DIR:-/tmp/quernax-bench}
sizes=${BENCH_SIZES:-"200000 1000000"}
# Large enough that no program of these sizes overflows the reference table; the table's pages
# become resident only when references are stored in them.
export QUERNAX_MEMORY=${QUERNAX_MEMORY:-8G}

# -O2: GCC 12 gives false -Wrestrict warnings at -O3, which -Werror turns into errors.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DQUERNAX_TESTS=OFF >/dev/null
ninja -C "$build" quernax >/dev/null
quernax=$build/quernax
mkdir -p "$work"

now() { echo "$EPOCHREALTIME"; }

# Median of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# References stored by the larger of the two passes: the totals lines of NAME.XRF (labels and
# variables) and of NAME.RWD.
stored_refs() {
  local base=$1 xrf rwd
  xrf=$(grep -a 'Total Ref Limit' "$base.XRF" | awk '{ for (i = 2; i <= NF; i++) if ($i == "References") s += $(i - 1) } END { print s + 0 }')
  rwd=$(grep -a 'Total Ref Limit' "$base.RWD" | awk '{ for (i = 2; i <= NF; i++) if ($i == "References") s += $(i - 1) } END { print s + 0 }')
  echo $((xrf > rwd ? xrf : rwd))
}

declare -A q_med c_med
rows=()
for lines in $sizes; do
  name=P$lines
  prog=$work/$name.BAS
  [ -f "$prog" ] || python3 "$root/bench/generate_program.py" "$lines" "$prog" --seed 1991
  cd "$work"
  q_times=() c_times=() peak=0
  for ((r = 0; r < runs; r++)); do
    rm -f "$name.LST" "$name.XRF" "$name.RWD"
    t0=$(now)
    /usr/bin/time -f '%M' -o "$work/rss.txt" "$quernax" --batch O=YNYYF "$name.BAS"
    t1=$(now)
    ctags -x --language-force=Basic "$name.BAS" >/dev/null
    t2=$(now)
    q_times+=("$(echo "$t1 - $t0" | bc -l)")
    c_times+=("$(echo "$t2 - $t1" | bc -l)")
    rss=$(cat "$work/rss.txt")
    ((rss > peak)) && peak=$rss
  done
  q=$(median "${q_times[@]}")
  c=$(median "${c_times[@]}")
  q_med[$lines]=$q
  c_med[$lines]=$c
  refs=$(stored_refs "$name")
  budget_kb=$(((3 * 64 * refs / 2 + 16 * 1024 * 1024) / 1024))
  rows+=("$(printf '%9s %8.3f %8.3f %7.2f %9d %9d %9d %4s' "$lines" "$q" "$c" \
    "$(echo "$q / $c" | bc -l)" "$refs" "$((peak / 1024))" "$((budget_kb / 1024))" \
    "$([ "$peak" -le "$budget_kb" ] && echo ok || echo OVER)")")
done

echo
echo "quernax --batch O=YNYYF vs ctags -x --language-force=Basic; medians of $runs runs"
echo "    lines quernax_s  ctags_s   ratio      refs   peak_MB budget_MB"
printf '%s\n' "${rows[@]}"
set -- $sizes
if [ $# -ge 2 ]; then
  growth=$(echo "${q_med[$2]} / ${q_med[$1]}" | bc -l)
  printf 'growth %s -> %s lines: %.2f (at most 6 wanted)\n' "$1" "$2" "$growth"
fi
