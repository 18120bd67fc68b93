#!/bin/sh
# Runs every fuzz target of BUILD_DIR (configured with -DQUERNAX_FUZZ=ON) for a bounded time on
# its seed corpus from fuzz/corpus/<target>. New inputs go to a scratch directory, so the seeds
# in the repository do not change. Exits non-zero when any target crashes, reports a sanitizer
# error or a leak, runs out of memory or times out on one input; the log and the input that did
# it are left in the scratch directory, whose name is printed.
#   fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]
set -u
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quernax-fuzz-run-XXXXXX")

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS UBSAN_OPTIONS

failed=""
for target in text_reader tokenizer word_list key_decoder command_line batch interactive; do
  binary=$build/fuzz/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "fuzz: $binary is missing (build with -DQUERNAX_FUZZ=ON)" >&2
    failed="$failed $target"
    continue
  fi
  mkdir -p "$scratch/$target/new"
  extra=""
  case $target in
    text_reader) extra="-max_len=16384" ;;      # several 4096-byte blocks
    word_list) extra="-max_len=8192" ;;         # room for a list of more than 600 lines
    batch) extra="-max_len=8192 -close_fd_mask=2" ;;  # its per-program messages are not wanted
    interactive) extra="-max_len=2048" ;;       # up to 400 keys
    *) extra="-max_len=4096" ;;
  esac
  log=$scratch/$target/log
  # The targets' own work directories go under the scratch directory too (libFuzzer does not
  # always end a run in a way that lets them clean up).
  # shellcheck disable=SC2086
  TMPDIR=$scratch/$target "$binary" "$scratch/$target/new" "$here/corpus/$target" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$scratch/$target/" $extra >"$log" 2>&1
  status=$?
  artifacts=$(find "$scratch/$target" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | head -n 1)
  if [ $status -ne 0 ] || [ -n "$artifacts" ] ||
     grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|check failed' "$log"; then
    echo "fuzz: $target FAILED (status $status) - see $log ${artifacts:+and $artifacts}"
    grep -E 'ERROR|runtime error|check failed|SUMMARY' "$log" | head -n 5
    failed="$failed $target"
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target ok (${runs:-?} runs in ${seconds}s)"
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz: failed:$failed (logs in $scratch)"
  exit 1
fi
rm -rf "$scratch"
echo "fuzz: all targets clean"
