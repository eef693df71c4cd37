#!/usr/bin/env bash
# Speed and memory of the NTFS scan and of the NTFS recovery, against The Sleuth
# Kit and ntfsundelete on the same images. Not a test: it prints figures.
#
# Makes (once, under bench/out/; needs root and FUSE) two 2 GiB NTFS images with
# mkntfs and ntfs-3g, seeded:
#   ntfs-20k.img   about 20,000 files (1 B .. 48 KiB) in 1,000 folders; a third of
#                  the files deleted one by one and 20 folders deleted whole
#   ntfs-200k.img  about 200,000 small files (1 B .. 2 KiB) in 1,000 folders; a
#                  third deleted the same way
# then times with a warm page cache:
#   trovanto-cli scan IMG                          against  fls -rd IMG, ntfsundelete --scan
#   trovanto-cli recover IMG --to DIR --all --keep-paths    against  tsk_recover IMG DIR
# and reports the peak memory of each run (/usr/bin/time -v). With hyperfine, the
# scan and ntfsundelete --scan are timed again side by side in one run (means of
# many runs, and their ratio, with the load average), and the start-up alone
# (trovanto-cli analyze). A third image,
#   ntfs-comp.img  2,000 deleted files (1 KiB .. 256 KiB of words) of a compressed
#                  folder (ntfs-3g -o compression)
# times the recovery of compressed files against tsk_recover and compares what the
# two wrote.
#
# Usage: bench/ntfs_bench.sh [--rebuild] [--only 20k|200k|comp]   TVO_CLI overrides build/trovanto-cli
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out"
cli=${TVO_CLI:-$top/build/trovanto-cli}
mkdir -p "$out"
rebuild=0
only=""
while [ $# -gt 0 ]; do
  case $1 in
    --rebuild) rebuild=1 ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--rebuild] [--only 20k|200k|comp]" >&2; exit 2 ;;
  esac
  shift
done

for tool in mkntfs ntfs-3g setfattr fls tsk_recover ntfsundelete /usr/bin/time python3 bc; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "missing: $cli (build it first)" >&2; exit 2; }

make_image() {  # IMG FILES_PER_FOLDER MAX_SIZE
  local img=$1 per=$2 max=$3 mnt="$out/mnt"
  echo "making $img (this takes a few minutes)" >&2
  rm -f "$img"
  mkdir -p "$mnt"
  truncate -s 2G "$img"
  mkntfs -q -Q -F -s 512 -c 4096 -L bench "$img" >/dev/null 2>&1
  ntfs-3g "$img" "$mnt"
  python3 - "$mnt" "$per" "$max" <<'PY'
import os, random, shutil, sys
root, per, biggest = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(20261222)
for d in range(1000):
    folder = os.path.join(root, "folder%04d" % d)
    os.mkdir(folder)
    for f in range(per):
        name = "file %03d of folder %04d.dat" % (f, d) if f % 4 == 0 else "F%03d.BIN" % f
        with open(os.path.join(folder, name), "wb") as h:
            h.write(r.randbytes(r.randint(1, biggest)))
r = random.Random(7)
trees = set(r.sample(range(1000), 20))
for d in range(1000):
    folder = os.path.join(root, "folder%04d" % d)
    if d in trees:
        shutil.rmtree(folder)
        continue
    for name in sorted(os.listdir(folder)):
        if r.random() < 1 / 3:
            os.remove(os.path.join(folder, name))
PY
  umount "$mnt"
}

make_compressed_image() {  # IMG
  local img=$1 mnt="$out/mnt"
  echo "making $img" >&2
  rm -f "$img"
  mkdir -p "$mnt"
  truncate -s 512M "$img"
  mkntfs -q -Q -F -s 512 -c 4096 -L comp "$img" >/dev/null 2>&1
  ntfs-3g -o compression "$img" "$mnt"
  mkdir "$mnt/packed"
  setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/packed"
  python3 - "$mnt/packed" <<'PY'
import os, random, sys
root = sys.argv[1]
r = random.Random(20261225)
words = [bytes(r.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(r.randint(2, 9))) for _ in range(3000)]
for i in range(2000):
    size = r.randint(1024, 256 << 10)
    out = bytearray()
    while len(out) < size:
        out += r.choice(words) + (b"\n" if r.random() < 0.1 else b" ")
    with open(os.path.join(root, "doc%04d.txt" % i), "wb") as f:
        f.write(out[:size])
PY
  sync
  rm -f "$mnt"/packed/*
  umount "$mnt"
}

# The scan and ntfsundelete --scan timed side by side in one hyperfine run (the
# runs of the two alternate in time as little as hyperfine allows, so a shared
# machine's load weighs on both alike): "SCAN±SD UND±SD RATIO", or "- - -".
hyper_pair() {  # IMG
  command -v hyperfine >/dev/null || { echo "- - -"; return; }
  hyperfine -N -w 3 -r 30 --export-json "$out/hyper.json" "$cli scan $1" "ntfsundelete $1 --scan" \
    >/dev/null 2>&1 || { echo "- - -"; return; }
  python3 -c "
import json, sys
r = json.load(open(sys.argv[1]))['results']
print('%.4f±%.4f %.4f±%.4f %.2f' % (r[0]['mean'], r[0]['stddev'], r[1]['mean'], r[1]['stddev'], r[0]['mean'] / r[1]['mean']))" "$out/hyper.json"
}

# Mean seconds of a command over many runs (hyperfine), or "-" without hyperfine.
hyper() {
  command -v hyperfine >/dev/null || { echo "-"; return; }
  hyperfine -N -w 3 -r 20 --export-json "$out/hyper.json" "$*" >/dev/null 2>&1 || { echo "-"; return; }
  python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['results'][0]; print('%.4f±%.4f' % (r['mean'], r['stddev']))" "$out/hyper.json"
}

bench_compressed() {
  local img="$out/ntfs-comp.img"
  if [ "$rebuild" = 1 ] || [ ! -f "$img" ]; then make_compressed_image "$img"; fi
  cat "$img" >/dev/null
  echo
  echo "image: $img (compressed files)"
  rm -rf "$out/rec-tvo" "$out/rec-tsk"
  read -r tRec mRec < <(best 3 --into "$out/rec-tvo" "$cli" recover "$img" --to "$out/rec-tvo" --all --keep-paths)
  read -r tTsk mTsk < <(best 3 --into "$out/rec-tsk" tsk_recover "$img" "$out/rec-tsk")
  local same
  local same=0 f
  for f in "$out"/rec-tvo/packed/*; do
    if cmp -s "$f" "$out/rec-tsk/packed/${f##*/}"; then same=$((same + 1)); fi
  done
  printf '%-34s %8.3f %10.1f   (%s files)\n' "trovanto-cli recover --all" "$tRec" "$(mib "$mRec")" \
    "$(find "$out/rec-tvo" -type f | wc -l)"
  printf '%-34s %8.3f %10.1f   (%s files)\n' "tsk_recover" "$tTsk" "$(mib "$mTsk")" \
    "$(find "$out/rec-tsk" -type f | wc -l)"
  printf 'recover / tsk_recover = %.2f   files equal to what tsk_recover wrote: %s\n' \
    "$(echo "$tRec/$tTsk" | bc -l)" "$same"
  rm -rf "$out/rec-tvo" "$out/rec-tsk"
}

# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"

mib() { echo "$1/1024" | bc -l; }

bench_image() {  # NAME FILES_PER_FOLDER MAX_SIZE
  local img="$out/ntfs-$1.img"
  if [ "$rebuild" = 1 ] || [ ! -f "$img" ]; then make_image "$img" "$2" "$3"; fi
  cat "$img" >/dev/null  # warm the page cache
  local files
  files=$(fls -rd "$img" | grep -c '/r \*' || true)
  echo
  echo "image: $img, deleted files listed by fls: $files"
  read -r tScan mScan < <(best 3 "$cli" scan "$img")
  read -r tFls mFls < <(best 3 fls -rd "$img")
  read -r tUnd mUnd < <(best 3 ntfsundelete "$img" --scan)
  rm -rf "$out/rec-tvo" "$out/rec-tsk"
  mkdir -p "$out/rec-tvo" "$out/rec-tsk"
  read -r tRec mRec < <(measure "$cli" recover "$img" --to "$out/rec-tvo" --all --keep-paths)
  read -r tTsk mTsk < <(measure tsk_recover "$img" "$out/rec-tsk")
  local nTvo nTsk
  nTvo=$(find "$out/rec-tvo" -type f | wc -l)
  nTsk=$(find "$out/rec-tsk" -type f | wc -l)
  rm -rf "$out/rec-tvo" "$out/rec-tsk"
  printf '%-34s %8s %10s\n' "" "seconds" "peak MiB"
  printf '%-34s %8.3f %10.1f\n' "trovanto-cli scan" "$tScan" "$(mib "$mScan")"
  printf '%-34s %8.3f %10.1f\n' "fls -rd" "$tFls" "$(mib "$mFls")"
  printf '%-34s %8.3f %10.1f\n' "ntfsundelete --scan" "$tUnd" "$(mib "$mUnd")"
  printf '%-34s %8.3f %10.1f   (%s files)\n' "trovanto-cli recover --all" "$tRec" "$(mib "$mRec")" "$nTvo"
  printf '%-34s %8.3f %10.1f   (%s files)\n' "tsk_recover" "$tTsk" "$(mib "$mTsk")" "$nTsk"
  printf 'scan / ntfsundelete --scan = %.2f   scan / fls = %.2f   recover / tsk_recover = %.2f\n' \
    "$(echo "$tScan/$tUnd" | bc -l)" "$(echo "$tScan/$tFls" | bc -l)" "$(echo "$tRec/$tTsk" | bc -l)"
  local pair
  read -r -a pair < <(hyper_pair "$img")
  printf 'hyperfine, side by side: scan %s s, ntfsundelete --scan %s s, scan / ntfsundelete = %s (load %s)\n' \
    "${pair[0]}" "${pair[1]}" "${pair[2]}" "$(cut -d' ' -f1 /proc/loadavg)"
  printf 'hyperfine: analyze (start-up) %s s\n' "$(hyper "$cli" analyze "$img")"
  echo "$tScan" >"$out/scan-$1.seconds"
}

[ -z "$only" ] || [ "$only" = 20k ] && bench_image 20k 20 49152
[ -z "$only" ] || [ "$only" = 200k ] && bench_image 200k 200 2048
[ -z "$only" ] || [ "$only" = comp ] && bench_compressed
if [ -f "$out/scan-20k.seconds" ] && [ -f "$out/scan-200k.seconds" ]; then
  printf '\n200k scan / 20k scan = %.2f   (goal: < 12; scan <= half of ntfsundelete --scan, recover <= tsk_recover, peak < 64 MiB on 20k)\n' \
    "$(echo "$(cat "$out/scan-200k.seconds")/$(cat "$out/scan-20k.seconds")" | bc -l)"
fi
