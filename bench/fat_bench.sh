#!/usr/bin/env bash
# Speed and memory of the FAT scans and of the recovery, against The Sleuth Kit and
# the floor on the same images. Not a test: it prints figures.
#
# Makes (once, under bench/out/; mkfs.fat + mtools, seeded) FAT32 images of folders of
# 20 files (1 B .. 48 KiB), a third of the files deleted with mdel and one folder in
# 50 with mdeltree:
#   fat32-1k.img    256 MiB, about 1,000 files in 50 folders
#   fat32-2g.img    2 GiB, about 20,000 files in 1,000 folders
#   fat32-100k.img  4 GiB, about 100,000 files in 5,000 folders (about 40 minutes to
#                   make: mcopy slows down as the volume fills)
# then times each with a warm page cache (hyperfine, see bench/timing.sh), side by side:
#   trovanto-cli scan IMG (both scans)   trovanto-cli scan IMG --no-second-scan
#   the floor of the first scan   fls -rd IMG
#   trovanto-cli analyze IMG   /bin/true   (the start-up against a bare process start)
#   trovanto-cli recover IMG --to DIR --all --keep-paths   tsk_recover IMG DIR
#   cp -r of the recovered tree   (all three in one tmpfs, $BENCH_TMPFS or /dev/shm)
# with the peak memory of each (/usr/bin/time -v, a separate run). The floor is
# build/bench_floor reading the boot sector, one FAT copy and every folder that fls
# reaches (bench/floor_ranges.py). On the 1k-file image, the scan's wall time is also
# set against its CPU time.
#
# Usage: bench/fat_bench.sh [--rebuild] [--images] [--only 1k,20k,100k]
#   --images  only make the images that are missing (all of them with --rebuild)
#   TVO_CLI overrides build/trovanto-cli; BENCH_RUNS, BENCH_SLOW: see bench/timing.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out"
cli=${TVO_CLI:-$top/build/trovanto-cli}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$out"
# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"
rebuild=0 imagesOnly=0 only="1k,20k,100k"
while [ $# -gt 0 ]; do
  case $1 in
    --rebuild) rebuild=1 ;;
    --images) imagesOnly=1 ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--rebuild] [--images] [--only 1k,20k,100k]" >&2; exit 2 ;;
  esac
  shift
done
wanted() { [[ ",$only," == *",$1,"* ]]; }

if [ $imagesOnly = 1 ]; then
  for tool in mkfs.fat mcopy mdel mdeltree python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
  done
else
  need_tools mkfs.fat mcopy mdel mdeltree fls istat fsstat tsk_recover
fi

# Each image: its file, its size in KiB, its folders.
declare -A imageFile=([1k]=fat32-1k.img [20k]=fat32-2g.img [100k]=fat32-100k.img)
declare -A shape=([1k]="$((256 * 1024)) 50" [20k]="$((2 * 1024 * 1024)) 1000" [100k]="$((4 * 1024 * 1024)) 5000")

make_image() {  # NAME
  local name=$1 img="$out/${imageFile[$1]}" tree="$out/tree-$1" started=$SECONDS kib folders
  read -r kib folders <<<"${shape[$1]}"
  echo "making $img" >&2
  rm -rf "$tree" "$img"
  write_bench_tree "$tree" "$folders"
  mkfs.fat -C --invariant -i 20261222 -n BENCH -F 32 "$img" "$kib" >/dev/null
  mcopy -s -i "$img" "$tree"/* ::/
  # A third of the files deleted one by one; one folder in 50 deleted whole.
  bench_deletions "$tree" "$folders" >"$out/delete-$name.txt"
  awk -F'\t' '$1 == "tree" {print "::/" $2}' "$out/delete-$name.txt" | xargs -d '\n' mdeltree -i "$img"
  awk -F'\t' '$1 == "file" {print "::/" $2}' "$out/delete-$name.txt" | xargs -d '\n' -n 400 mdel -i "$img"
  rm -rf "$tree"
  echo "made $img in $((SECONDS - started)) s" >&2
}

for name in 1k 20k 100k; do
  if wanted "$name" && { [ $rebuild = 1 ] || [ ! -f "$out/${imageFile[$name]}" ]; }; then
    make_image "$name"
  fi
done
[ $imagesOnly = 0 ] || exit 0

tmp=$(bench_tmpfs)
trap 'rm -rf "$tmp"' EXIT

bench_image() {  # NAME
  local name=$1 img="$out/${imageFile[$1]}" ranges fl
  figures_begin "fat-$name"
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

  recovery_figures "$img"

  report table
  report ratio "trovanto-cli scan (both scans)" "fls -rd" "(goal: <= 1)"
  report ratio "trovanto-cli scan (first scan)" "$fl" "(goal: <= 3)"
  report ratio "trovanto-cli scan (both scans)" "$fl"
  report ratio "trovanto-cli recover --all" "tsk_recover" "(goal: <= 1)"
  report ratio "trovanto-cli recover --all" "cp -r of the recovered tree" "(goal: <= 1.3 on the 2 GiB image)"
  report per "trovanto-cli recover --all" "$nTvo" file
  report minus "trovanto-cli analyze" "/bin/true" "(goal: <= 2 ms)"
  [ "$name" != 1k ] || report idle "trovanto-cli scan (both scans)" "(goal: wall <= CPU + 5 ms)"
  echo "goal: peak < 64 MiB"
  load_line after
}

for name in 1k 20k 100k; do
  if wanted "$name"; then bench_image "$name"; fi
done
