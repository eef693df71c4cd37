#!/usr/bin/env bash
# Starts one long fuzz run in the background from a copy of the built target, so
# that rebuilding build-fuzz meanwhile does not disturb it.
#
#   fuzz/long_run.sh TARGET SECONDS [JOBS]
# Log: build-fuzz/long/TARGET.log; crashes: build-fuzz/artifacts/TARGET/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
t=$1 seconds=$2 jobs=${3:-1}
build=build-fuzz
mkdir -p "$build/long" "$build/corpus/$t" "$build/artifacts/$t"
cp "$build/fuzz/fuzz_$t" "$build/long/fuzz_$t"
dirs=("$build/corpus/$t")
[ -d "$build/seeds/$t" ] && dirs+=("$build/seeds/$t")
[ -d "tests/corpus/$t" ] && dirs+=("tests/corpus/$t")
case $t in analyze) len=4098 ;; ntfs_record | fat_names) len=65537 ;; *) len=262144 ;; esac
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# -fork keeps fuzzing after a crash, so one finding does not end the run.
nohup "$build/long/fuzz_$t" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10 -max_len=$len \
  -artifact_prefix="$build/artifacts/$t/" "${dirs[@]}" >"$build/long/$t.log" 2>&1 &
echo $! >"$build/long/$t.pid"
echo "fuzz: $t running as pid $(cat "$build/long/$t.pid") for ${seconds}s"
