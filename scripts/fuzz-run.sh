#!/usr/bin/env bash
# One libFuzzer target over its seed corpus: fuzz-run.sh BINARY CORPUS WORK FLAG
# FLAG is -runs=N or -max_total_time=SECONDS. New inputs go to WORK/found (the
# seed corpus in the tree is never written), crashes to WORK/artifacts/.
set -euo pipefail
binary=$1 corpus=$2 work=$3 flag=$4
mkdir -p "$work/found" "$work/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$binary" -artifact_prefix="$work/artifacts/" -max_len=8192 -timeout=20 \
  -rss_limit_mb=2048 -print_final_stats=1 "$flag" "$work/found" "$corpus"
