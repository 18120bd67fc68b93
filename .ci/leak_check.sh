#!/bin/sh
# Runs every test binary (but the real-terminal ones) under valgrind's memcheck with full leak
# checking and fails on any memory error or leak (definite or possible; memory still reachable
# at exit is the program's global state and not counted). The binaries come from BUILD_DIR
# (default build-g), which is configured and built first as an unoptimised build with the
# tests. The binaries run at the same time, one valgrind each; their logs stay in
# BUILD_DIR/leak-check/.
#   .ci/leak_check.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-g}

# The million-line runs take minutes under valgrind; their code paths (reading, listing, the
# overflow notice) are run by the smaller tests too.
filter='-*MillionLines*'

if ! command -v valgrind >/dev/null 2>&1; then
  echo "leak check: valgrind is not installed" >&2
  exit 2
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUERNAX_TESTS=ON -DQUERNAX_WERROR=ON >/dev/null
ninja -C "$build" >/dev/null

logs=$build/leak-check
rm -rf "$logs"
mkdir -p "$logs"
pids=""
for binary in "$build"/tests/*_tests; do
  [ -x "$binary" ] || continue
  name=$(basename "$binary")
  # The real-terminal tests drive the program in tmux, where valgrind does not see it; under
  # valgrind only their driver would be checked, at many times their running time.
  [ "$name" = terminal_tests ] && continue
  # A binary that hangs under valgrind fails after half an hour instead of blocking the check.
  timeout 1800 valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,possible \
    --error-exitcode=99 --log-file="$logs/$name.valgrind" \
    "$binary" --gtest_filter="$filter" >"$logs/$name.out" 2>&1 &
  pids="$pids $!:$name"
done
if [ -z "$pids" ]; then
  echo "leak check: no test binaries in $build/tests" >&2
  exit 2
fi

failed=""
for entry in $pids; do
  pid=${entry%%:*}
  name=${entry#*:}
  if wait "$pid"; then
    echo "leak check: $name clean"
  else
    status=$?
    if [ "$status" -eq 99 ]; then
      echo "leak check: $name has memory errors or leaks - see $logs/$name.valgrind"
      grep -E 'definitely lost|possibly lost|Invalid|uninitialised|ERROR SUMMARY' \
        "$logs/$name.valgrind" | head -n 10
    else
      echo "leak check: $name failed its tests under valgrind (status $status) - see $logs/$name.out"
    fi
    failed="$failed $name"
  fi
done
if [ -n "$failed" ]; then
  echo "leak check: failed:$failed"
  exit 1
fi
echo "leak check: all test binaries clean"
