#!/usr/bin/env bash
# Speed of the mounted view (mount/), side by side with the same work on tmpfs.
# Not a test: it prints figures (hyperfine, mean ± σ over RUNS runs, and the
# ratio to the tmpfs floor).
#
#   find DIR | wc -l   over 200,000 files in 10,000 folders: right after the mount
#                      (made afresh before each run, so that the kernel knows no
#                      name yet), again once the kernel has the names, and over
#                      the same tree of real files on tmpfs
#   cp big.bin         1 GiB out of the mount, its reader copying from memory and
#                      its pages dropped from the page cache before each run,
#                      against cp of the same bytes from a tmpfs file; both into
#                      tmpfs
#
# Goals: the find right after the mount within 2 s; the cp within 1.5x of tmpfs.
# Needs FUSE (/dev/fuse, and fusermount3 unless root), hyperfine, python3 and
# about 4 GiB free in /dev/shm.
#
# Usage: bench/mount_bench.sh [RUNS]     (10; TVO_MOUNT_BENCH overrides build/mount_bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${TVO_MOUNT_BENCH:-$top/build/mount_bench}
runs=${1:-10}
for tool in hyperfine fusermount3 mountpoint python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$bin" ] || { echo "missing: $bin (build it first)" >&2; exit 2; }
[ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "no usable /dev/fuse" >&2; exit 2; }

work=$(mktemp -d /dev/shm/tvo-mount-bench.XXXXXX)
mnt="$work/mnt"
mkdir "$mnt"
unmount() { if mountpoint -q "$mnt"; then fusermount3 -u "$mnt"; fi; }
cleanup() {
  unmount || fusermount3 -u -z "$mnt" || true
  rm -rf "$work"
}
trap cleanup EXIT

# summary JSON NAME...: mean ± σ (min .. max) of each command, and each one's ratio
# to the last (the floor).
summary() {
  python3 - "$@" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[-1]["mean"]
for name, r in zip(sys.argv[2:], results):
    print("  %-34s %7.3f s ± %.3f  (%.3f .. %.3f)  %5.2fx the floor"
          % (name, r["mean"], r["stddev"], r["min"], r["max"], r["mean"] / floor))
PY
}

echo "== find over 200,000 files in 10,000 folders"
"$bin" write-tree "$work" >/dev/null
mkdir "$work/floor" && mv "$work"/folder* "$work/floor/"
# The view's fill time and memory, once.
"$bin" tree "$mnt" --detach | sed 's/^/  /'
unmount
hyperfine --style basic --runs "$runs" --export-json "$work/find.json" \
  -n "mount, right after mounting" \
  --prepare "fusermount3 -u '$mnt' 2>/dev/null; '$bin' tree '$mnt' --detach >/dev/null" \
  "find '$mnt' | wc -l" \
  -n "mount, names known" --prepare "true" "find '$mnt' | wc -l" \
  -n "tmpfs" --prepare "true" "find '$work/floor' | wc -l" >"$work/find.log"
unmount
summary "$work/find.json" "mount, right after mounting" "mount, names known" "tmpfs (floor)"
rm -rf "$work/floor"

echo "== cp of 1 GiB"
"$bin" big "$mnt" 1024 "$work/big.bin" --detach
hyperfine --style basic --runs "$runs" --warmup 1 --export-json "$work/cp.json" \
  -n "mount, reader from memory" \
  --prepare "rm -f '$work/out.bin'; '$bin' drop '$mnt/big.bin'" \
  "cp '$mnt/big.bin' '$work/out.bin'" \
  -n "tmpfs" --prepare "rm -f '$work/out.bin'" \
  "cp '$work/big.bin' '$work/out.bin'" >"$work/cp.log"
cmp "$mnt/big.bin" "$work/big.bin" || { echo "the mount gave other bytes" >&2; exit 1; }
unmount
summary "$work/cp.json" "mount, reader from memory" "tmpfs (floor)"
