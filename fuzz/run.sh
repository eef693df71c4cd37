#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs them.
#
#   fuzz/run.sh [--smoke] SECONDS [TARGET...]
#
# Each target runs for SECONDS over its seed inputs (made from tests/data and from the
# volumes of make_seed_images.sh), the kept regression inputs of tests/corpus/<target>
# and its working corpus in build-fuzz/corpus/<target>; --smoke starts from an empty
# working corpus each time, so the run stays short. A crash, leak, hang (10 s per
# input), an allocation above 256 MiB or a process above 2 GiB fails the script;
# the input is left in build-fuzz/artifacts/<target>/. Without targets, all run one
# after the other. TVO_FUZZ_BUILD_JOBS sets the build's parallelism (default 4).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
seconds=${1:?usage: fuzz/run.sh [--smoke] SECONDS [TARGET...]}
shift
build=build-fuzz

source scripts/setup.sh
CC=clang CXX=clang++ configure_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTVO_FUZZ=ON -DTVO_TESTS=OFF -DTVO_GUI=OFF >/dev/null
cmake --build "$build" -j "${TVO_FUZZ_BUILD_JOBS:-4}" --target fuzz_all >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built"
  exit 1
fi

# Seeds are made once per build tree, and again when the scripts that make them or
# the images they are made from change; delete build-fuzz/seeds to make them again.
seed_stamp=$(cat fuzz/make_seed_images.sh fuzz/make_seeds.py tests/data/*.img.xz | sha256sum | cut -d' ' -f1)
if [ ! -d "$build/seeds" ] || [ "$(cat "$build/seeds/.made-from" 2>/dev/null)" != "$seed_stamp" ]; then
  rm -rf "$build/seed-images" "$build/seeds.tmp" "$build/seeds"
  fuzz/make_seed_images.sh "$build/seed-images"
  python3 fuzz/make_seeds.py "$build/seeds.tmp" "$build"/seed-images/*.img tests/data/*.img.xz
  echo "$seed_stamp" >"$build/seeds.tmp/.made-from"
  mv "$build/seeds.tmp" "$build/seeds"
fi

max_len_of() {
  case $1 in
    analyze) echo 4098 ;;
    ntfs_record) echo 65537 ;;
    fat_names) echo 65537 ;;
    *) echo 262144 ;;
  esac
}

# fat_scan's inputs range from a millisecond to some tenths of a second (a table of thousands
# of records from folders that share subfolders): libFuzzer gives the slow ones less
# of the run, which about doubles its inputs a second and reaches as much code.
flags_of() {
  case $1 in
    fat_scan) echo -entropic_scale_per_exec_time=1 ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  if [ ! -x "$exe" ]; then
    echo "fuzz: $t: not built"
    status=1
    continue
  fi
  work="$build/corpus/$t"
  [ $smoke -eq 1 ] && work="$build/smoke-corpus/$t" && rm -rf "$work"
  mkdir -p "$work" "$build/artifacts/$t" "$build/logs"
  dirs=("$work")
  [ -d "$build/seeds/$t" ] && dirs+=("$build/seeds/$t")
  [ -d "tests/corpus/$t" ] && dirs+=("tests/corpus/$t")
  log="$build/logs/$t.log"
  echo "fuzz: $t for ${seconds}s"
  if "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10 \
      -max_len="$(max_len_of "$t")" -detect_leaks=1 -print_final_stats=1 $(flags_of "$t") \
      -artifact_prefix="$build/artifacts/$t/" "${dirs[@]}" >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$log" | tail -2 | sed "s/^/fuzz: $t: /"
  else
    echo "fuzz: $t FAILED (log $log, inputs in $build/artifacts/$t/):"
    grep -E "ERROR|SUMMARY|fuzz check failed|Test unit written" "$log" | head -10 | sed 's/^/  /'
    status=1
  fi
done
exit $status
