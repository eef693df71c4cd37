#!/usr/bin/env bash
# Speed and memory of the exFAT scans and of the recovery, against The Sleuth Kit
# and the floor on the same image. Not a test: it prints figures.
#
# Makes (once, under bench/out/) a 2 GiB exFAT image with about 20,000 files in
# 1,000 folders (mkfs.exfat, written through exfat-fuse on a loop device: needs
# root and FUSE), a third of the files deleted and 20 folders deleted whole, then
# times with a warm page cache (hyperfine, see bench/timing.sh), side by side:
#   trovanto-cli scan IMG (both scans)   trovanto-cli scan IMG --no-second-scan
#   the floor of the first scan   fls -rd IMG
#   trovanto-cli analyze IMG   /bin/true   (the start-up against a bare process start)
#   trovanto-cli recover IMG --to DIR --all --keep-paths --no-second-scan
#   tsk_recover IMG DIR   cp -r of the recovered tree
#                         (all three in one tmpfs, $BENCH_TMPFS or /dev/shm)
# with the peak memory of each (/usr/bin/time -v, a separate run). The floor is
# build/bench_floor reading the boot sector, the allocation bitmap, every folder that
# fls reaches and the pieces of the FAT that hold their clusters (bench/floor_ranges.py).
#
# Usage: bench/exfat_bench.sh [--rebuild]
#   TVO_CLI overrides build/trovanto-cli; BENCH_RUNS, BENCH_SLOW: see bench/timing.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out"
img="$out/exfat-2g.img"
cli=${TVO_CLI:-$top/build/trovanto-cli}
mkdir -p "$out"
# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"

need_tools mkfs.exfat mount.exfat-fuse losetup fls istat fsstat tsk_recover

make_image() {
  echo "making $img (this takes a few minutes)" >&2
  rm -rf "$out/tree" "$img"
  write_bench_tree "$out/tree"
  truncate -s 2G "$img"
  mkfs.exfat -L BENCH "$img" >/dev/null
  local loop mnt="$out/mnt-exfat"
  mkdir -p "$mnt"
  loop=$(losetup -f --show "$img")
  mount.exfat-fuse "$loop" "$mnt"
  cp -r "$out"/tree/* "$mnt/"
  # A third of the files deleted one by one; 20 folders deleted whole.
  bench_deletions "$out/tree" >"$out/delete.txt"
  awk -F'\t' '$1 == "tree" {print $2}' "$out/delete.txt" | (cd "$mnt" && xargs -d '\n' rm -r)
  awk -F'\t' '$1 == "file" {print $2}' "$out/delete.txt" | (cd "$mnt" && xargs -d '\n' rm)
  umount "$mnt"
  rmdir "$mnt"
  losetup -d "$loop"
  rm -rf "$out/tree"
}

if [ "${1:-}" = "--rebuild" ] || [ ! -f "$img" ]; then make_image; fi

tmp=$(bench_tmpfs)
trap 'rm -rf "$tmp"' EXIT

bench_exfat() {
  local ranges fl
  figures_begin exfat
  ranges=$(floor_ranges "$img")
  fl=$(floor_label "$ranges")
  echo
  load_line before
  show_image "$img"
  local both first flr flsCmd
  both=$(q "$cli" scan "$img")
  first=$(q "$cli" scan "$img" --no-second-scan)
  flr=$(q "$floor" "$img" "$ranges")
  flsCmd=$(q fls -rd "$img")
  compare "trovanto-cli scan (both scans)" "$both" "trovanto-cli scan (first scan)" "$first" \
    "$fl" "$flr" "fls -rd" "$flsCmd"
  compare "trovanto-cli analyze" "$(q "$cli" analyze "$img")" "/bin/true" "$(q /bin/true)"

  recovery_figures "$img" --no-second-scan

  report table
  report ratio "trovanto-cli scan (both scans)" "fls -rd" "(goal: <= 1)"
  report ratio "trovanto-cli scan (first scan)" "fls -rd"
  report ratio "trovanto-cli scan (first scan)" "$fl" "(goal: <= 3)"
  report ratio "trovanto-cli scan (both scans)" "$fl"
  report ratio "trovanto-cli recover --all" "tsk_recover" "(goal: <= 1)"
  report ratio "trovanto-cli recover --all" "cp -r of the recovered tree"
  report per "trovanto-cli recover --all" "$nTvo" file
  report minus "trovanto-cli analyze" "/bin/true" "(goal: <= 2 ms)"
  echo "goal: peak < 64 MiB"
  load_line after
}

bench_exfat
