#!/usr/bin/env bash
# Whole-process benchmark of the batch job O=YNYYF (listing and both cross-references, to files)
# against `ctags -x --language-force=Basic` on the same files, run in turn (bench/pair.py), on
# three workloads: (a) about 200 programs of 100 to 9,000 lines (100,000 lines or so) in one
# call, (b) one program of 200,000 lines, (c) one of 1,000,000 lines; each unpinned, pinned to
# one CPU and pinned to two. Prints the medians, the ratios to ctags (pair by pair), the peak
# memory and the growth from (b) to (c).
#
# usage: bench/run_bench.sh [RUNS]        (RUNS defaults to 7)
# environment: BENCH_BUILD_DIR (default build-bench), BENCH_WORK_DIR (default
#              /tmp/quernax-bench), BENCH_QUERNAX (a binary to time instead of building one)
set -euo pipefail

runs=${1:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
work=${BENCH_WORK_DIR:-/tmp/quernax-bench}
export QUERNAX_MEMORY=${QUERNAX_MEMORY:-2G}

if [ -n "${BENCH_QUERNAX:-}" ]; then
  quernax=$(realpath "$BENCH_QUERNAX")
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUERNAX_TESTS=OFF >/dev/null
  ninja -C "$build" quernax >/dev/null
  quernax=$build/quernax
fi
mkdir -p "$work/suite"

# (a): sizes drawn once, the same for every run of the benchmark.
if [ ! -f "$work/suite/done" ]; then
  python3 - "$root/bench/generate_program.py" "$work/suite" <<'PY'
import random, subprocess, sys
generator, out = sys.argv[1], sys.argv[2]
r = random.Random(7)
for i in range(200):
    x = r.random()
    n = r.randint(100, 300) if x < 0.80 else r.randint(300, 2000) if x < 0.97 else r.randint(2000, 9000)
    subprocess.run(["python3", generator, str(n), "%s/S%03d.BAS" % (out, i), "--seed", str(100 + i)], check=True)
PY
  touch "$work/suite/done"
fi
for lines in 200000 1000000; do
  [ -f "$work/P$lines.BAS" ] || python3 "$root/bench/generate_program.py" "$lines" "$work/P$lines.BAS" --seed 1991
done

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

printf '%-10s %-8s %9s %9s %7s %9s %9s %7s %8s\n' workload cpus q_cpu c_cpu ratio q_wall c_wall ratio peak_MB
declare -A wall
for workload in suite 200000 1000000; do
  if [ "$workload" = suite ]; then
    dir=$work/suite
    files=$(cd "$dir" && ls S*.BAS | tr '\n' ' ')
  else
    dir=$work
    files=P$workload.BAS
  fi
  for pin in "" 0 0,1; do
    # shellcheck disable=SC2086
    line=$(python3 "$root/bench/pair.py" --runs "$runs" ${pin:+--pin $pin} --cwd "$dir" -- \
      "$quernax" --batch O=YNYYF $files ::: ctags -x --language-force=Basic $files)
    printf '%-10s %-8s %9s %9s %7s %9s %9s %7s %8s\n' "$workload" "${pin:-all}" \
      "$(field a_cpu "$line")" "$(field b_cpu "$line")" "$(field ratio_cpu "$line")" \
      "$(field a_wall "$line")" "$(field b_wall "$line")" "$(field ratio_wall "$line")" \
      "$(field a_peak_mb "$line")"
    [ -z "$pin" ] && wall[$workload]=$(field a_wall "$line")
  done
done
printf 'growth 200,000 -> 1,000,000 lines (wall, all CPUs): %.2f\n' \
  "$(echo "${wall[1000000]} / ${wall[200000]}" | bc -l)"
