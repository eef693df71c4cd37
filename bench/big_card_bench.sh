#!/usr/bin/env bash
# A big, mostly empty card: the second scan reads the heads of the free clusters, not
# all of the free space. Not a test: it prints figures.
#
# Makes (once, under bench/out/) a sparse 256 GiB FAT32 image with 32 KiB clusters
# (truncate + mkfs.fat -F 32 -s 64) holding six photos in DCIM/100PHOTO, two of them
# deleted (mtools), then times with a warm page cache:
#   trovanto-cli scan IMG                          (both scans, heads first)
#   TVO_PROBE_READING=whole trovanto-cli scan IMG  (both scans, every free cluster whole)
#   fls -rd IMG
# checks that both scans list the same, and prints what each second scan read
# (TVO_SECOND_SCAN_STATS=1). The image's free space is a hole of the sparse file,
# which the reader takes as zeros without reading it; --device also scans the image
# through a read-only loop device (root only), where nothing is known to be a hole
# and every head is read, as on a real card.
#
# Usage: bench/big_card_bench.sh [--device] [--rebuild]   TVO_CLI overrides build/trovanto-cli
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out"
img="$out/fat32-256g.img"
cli=${TVO_CLI:-$top/build/trovanto-cli}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$out"
# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"
device=0 rebuild=0
for a in "$@"; do
  case $a in
    --device) device=1 ;;
    --rebuild) rebuild=1 ;;
    *) echo "usage: $0 [--device] [--rebuild]" >&2; exit 2 ;;
  esac
done

need_tools truncate mkfs.fat mmd mcopy mdel fls /usr/bin/time python3

make_image() {
  echo "making $img (sparse: a few MiB on disk)" >&2
  rm -f "$img"
  truncate -s 256G "$img"
  mkfs.fat -F 32 -s 64 -i 20261225 -n BIGCARD "$img" >/dev/null
  rm -rf "$out/photos"
  python3 - "$out/photos" <<'PY'
import os, random, sys
root = sys.argv[1]
os.makedirs(root)
r = random.Random(17)
for i in range(6):
    with open(os.path.join(root, "IMG_%04d.JPG" % i), "wb") as h:
        h.write(r.randbytes(r.randint(1, 4) * 1024 * 1024))
PY
  mmd -i "$img" ::/DCIM ::/DCIM/100PHOTO
  mcopy -i "$img" "$out"/photos/* ::/DCIM/100PHOTO/
  mdel -i "$img" ::/DCIM/100PHOTO/IMG_0001.JPG ::/DCIM/100PHOTO/IMG_0004.JPG
  rm -rf "$out/photos"
}

{ [ $rebuild = 1 ] || [ ! -f "$img" ]; } && make_image

# Warm the page cache with what the sparse file holds (cat would read 256 GiB of holes).
"$cli" scan "$img" >/dev/null 2>&1

# scan_once LABEL SOURCE [ENV...]: one timed scan; its listing and read figures kept.
scan_once() {
  local label=$1 src=$2
  shift 2
  local base="$out/big-${label//[^a-z0-9]/_}"
  /usr/bin/time -f "%e %M" -o "$base.time" env "$@" TVO_SECOND_SCAN_STATS=1 "$cli" scan "$src" \
    >"$base.txt" 2>"$base.err"
  local t m reads
  read -r t m <"$base.time"
  reads=$(grep '^second scan read:' "$base.err" | sed 's/^second scan read: //')
  printf '%-44s %8.3f s %7.1f MiB   %s\n' "$label" "$t" "$(awk -v m="$m" 'BEGIN {print m / 1024}')" "$reads"
}

echo "image: $img ($(du -h --apparent-size "$img" | cut -f1), $(du -h "$img" | cut -f1) on disk)"
scan_once "scan, heads first" "$img"
scan_once "scan, whole clusters" "$img" TVO_PROBE_READING=whole
cmp -s "$out/big-scan__heads_first.txt" "$out/big-scan__whole_clusters.txt" ||
  { echo "the two readings list different records" >&2; exit 1; }
read -r tFls _ < <(measure fls -rd "$img")
printf '%-44s %8.3f s\n' "fls -rd" "$tFls"
if [ $device = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "--device needs root (losetup)" >&2; exit 2; }
  loop=$(losetup -r -f --show "$img")
  trap 'losetup -d "$loop"' EXIT
  scan_once "scan via $loop, heads first" "$loop"
  scan_once "scan via $loop, whole clusters" "$loop" TVO_PROBE_READING=whole
fi
python3 - "$(cut -d' ' -f1 "$out/big-scan__heads_first.time")" "$(cut -d' ' -f1 "$out/big-scan__whole_clusters.time")" "$tFls" <<'PY'
import sys
heads, whole, fls = map(float, sys.argv[1:])
print("heads / whole = %.3f (goal <= 0.1)   heads / fls = %.3f (goal <= 0.2)   goal: under 10 s"
      % (heads / whole, heads / fls))
PY
