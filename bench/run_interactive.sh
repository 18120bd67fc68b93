#!/usr/bin/env bash
# Times one program processed interactively in a real terminal (tmux, 80 x 25): from the Enter
# that starts the passes to " End of current program X-Ref" on the screen, for comparing with
# the batch time of the same program (bench/run_bench.sh). The screen is read every 2 ms, so
# the figure is that close.
#
# usage: bench/run_interactive.sh QUERNAX PROGRAM.BAS [RUNS]     (RUNS defaults to 5)
set -euo pipefail

quernax=$(realpath "$1")
program=$(realpath "$2")
runs=${3:-5}
dir=$(mktemp -d /tmp/quernax-interactive-XXXXXX)
trap 'tmux -L quernax-bench kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
ln -s "$program" "$dir/$(basename "$program")"
T="tmux -L quernax-bench"

window=qi:1
screen() { $T capture-pane -p -t "$window"; }
waitFor() {
  for _ in $(seq 1 500); do
    screen | grep -q "$1" && return 0
    sleep 0.01
  done
  echo "not shown: $1" >&2
  return 1
}

# Window 0 keeps the session; each run has a window of its own.
$T kill-server 2>/dev/null || true
$T -f /dev/null new-session -d -s qi -x 80 -y 25 "sleep 100000"
for ((r = 0; r < runs; r++)); do
  window=qi:$((r + 1))
  $T new-window -t "$window" -c "$dir" \
    "env QUERNAX_MEMORY=${QUERNAX_MEMORY:-8G} $quernax O=YNYYF; sleep 60"
  waitFor "Select Program"
  $T send-keys -t "$window" Down Enter  # the program is the entry after "...End Pgm...."
  waitFor "OPTIONS"
  # Enter until the passes start; the time runs from the Enter that starts them.
  started=0
  for _ in 1 2 3 4 5 6 7; do
    t0=$EPOCHREALTIME
    $T send-keys -t "$window" Enter
    for _ in $(seq 1 15); do
      if screen | grep -q "ESC \] to cancel\|Sorting\|End of current program"; then
        started=1
        break
      fi
      sleep 0.002
    done
    [ "$started" = 1 ] && break
  done
  for _ in $(seq 1 30000); do
    screen | grep -q "End of current program X-Ref" && break
    sleep 0.002
  done
  t1=$EPOCHREALTIME
  echo "run $((r + 1)): $(echo "$t1 - $t0" | bc -l | sed 's/^\./0./' | cut -c1-5) s"
  $T kill-window -t "$window"
  rm -f "$dir"/*.LST "$dir"/*.XRF "$dir"/*.RWD
done
