#!/usr/bin/env bash
# A big, mostly empty card: the second scan reads the heads of the free clusters, not
# all of the free space. Not a test: it prints figures.
#
# Makes (once, under bench/out/) a sparse 256 GiB FAT32 image with 32 KiB clusters
# (truncate + mkfs.fat -F 32 -s 64) holding six photos in DCIM/100PHOTO, two of them
# deleted (mtools), then times with a warm page cache (hyperfine, see bench/timing.sh),
# side by side:
#   trovanto-cli scan IMG                          (both scans, heads first)
#   TVO_PROBE_READING=whole trovanto-cli scan IMG  (both scans, every free cluster whole)
#   fls -rd IMG
# with the peak memory of each (/usr/bin/time -v, a separate run, which also keeps
# each listing and what each second scan read: TVO_SECOND_SCAN_STATS=1); checks that
# both readings list the same. The image's free space is a hole of the sparse file,
# which the reader takes as zeros without reading it; --device also scans the image
# through a read-only loop device (root only), where nothing is known to be a hole
# and every head is read, as on a real card.
#
# Usage: bench/big_card_bench.sh [--device] [--rebuild]
#   TVO_CLI overrides build/trovanto-cli; BENCH_RUNS, BENCH_SLOW: see bench/timing.sh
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

need_tools truncate mkfs.fat mmd mcopy mdel fls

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

# scan_cmd SOURCE [ENV...]: the scan of SOURCE with the read figures on, under ENV.
scan_cmd() {
  local src=$1
  shift
  q env "$@" TVO_SECOND_SCAN_STATS=1 "$cli" scan "$src"
}

# peak_scan LABEL SOURCE [ENV...]: the scan's peak run, its listing and read figures kept
# in $out/big-LABEL.txt and .err.
peak_scan() {
  local label=$1 src=$2
  shift 2
  local base="$out/big-${label//[^a-z0-9]/_}"
  peak_run -o "$base.txt" -e "$base.err" "$label" "$(scan_cmd "$src" "$@")"
  report note "$label" "$(grep '^second scan read:' "$base.err" | sed 's/^second scan read: //')"
}

figures_begin big-card
load_line before
echo "image: $img ($(du -h --apparent-size "$img" | cut -f1), $(du -h "$img" | cut -f1) on disk)"
peak_scan "scan, heads first" "$img"
peak_scan "scan, whole clusters" "$img" TVO_PROBE_READING=whole
cmp -s "$out/big-scan__heads_first.txt" "$out/big-scan__whole_clusters.txt" ||
  { echo "the two readings list different records" >&2; exit 1; }
peak_run "fls -rd" "$(q fls -rd "$img")"
side_by_side "scan, heads first" "$(scan_cmd "$img")" \
  "scan, whole clusters" "$(scan_cmd "$img" TVO_PROBE_READING=whole)" "fls -rd" "$(q fls -rd "$img")"
if [ $device = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "--device needs root (losetup)" >&2; exit 2; }
  loop=$(losetup -r -f --show "$img")
  trap 'losetup -d "$loop"' EXIT
  peak_scan "scan via $loop, heads first" "$loop"
  peak_scan "scan via $loop, whole clusters" "$loop" TVO_PROBE_READING=whole
  side_by_side "scan via $loop, heads first" "$(scan_cmd "$loop")" \
    "scan via $loop, whole clusters" "$(scan_cmd "$loop" TVO_PROBE_READING=whole)"
fi
report table
report ratio "scan, heads first" "scan, whole clusters" "(goal: <= 0.1)"
report ratio "scan, heads first" "fls -rd" "(goal: <= 0.2)"
echo "goals: both scans, heads first, under 10 s, and <= 0.3 s here"
load_line after
