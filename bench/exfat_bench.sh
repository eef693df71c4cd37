#!/usr/bin/env bash
# Speed and memory of the exFAT scans and of the recovery, against The Sleuth Kit
# on the same image. Not a test: it prints figures.
#
# Makes (once, under bench/out/) a 2 GiB exFAT image with about 20,000 files in
# 1,000 folders (mkfs.exfat, written through exfat-fuse on a loop device: needs
# root and FUSE), a third of the files deleted and 20 folders deleted whole, then
# times with a warm page cache:
#   trovanto-cli scan IMG                       (both scans)   against  fls -rd IMG
#   trovanto-cli recover IMG --to DIR --all --keep-paths        against  tsk_recover IMG DIR
# and reports the peak memory of each run (/usr/bin/time -v).
#
# Usage: bench/exfat_bench.sh [--rebuild]     TVO_CLI overrides build/trovanto-cli
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out"
img="$out/exfat-2g.img"
cli=${TVO_CLI:-$top/build/trovanto-cli}
mkdir -p "$out"
# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"

need_tools mkfs.exfat mount.exfat-fuse losetup fls tsk_recover /usr/bin/time python3

make_image() {
  echo "making $img (this takes a few minutes)" >&2
  rm -rf "$out/tree" "$img"
  write_bench_tree "$out/tree"
  truncate -s 2G "$img"
  mkfs.exfat -L BENCH "$img" >/dev/null
  local loop mnt="$out/mnt"
  mkdir -p "$mnt"
  loop=$(losetup -f --show "$img")
  mount.exfat-fuse "$loop" "$mnt"
  cp -r "$out"/tree/* "$mnt/"
  # A third of the files deleted one by one; 20 folders deleted whole.
  bench_deletions "$out/tree" >"$out/delete.txt"
  awk -F'\t' '$1 == "tree" {print $2}' "$out/delete.txt" | (cd "$mnt" && xargs -d '\n' rm -r)
  awk -F'\t' '$1 == "file" {print $2}' "$out/delete.txt" | (cd "$mnt" && xargs -d '\n' rm)
  umount "$mnt"
  losetup -d "$loop"
  rm -rf "$out/tree"
}

[ "${1:-}" = "--rebuild" ] || [ ! -f "$img" ] && make_image

show_image "$img"

read -r tScan mScan < <(best 3 "$cli" scan "$img")
read -r tFirst mFirst < <(best 3 "$cli" scan "$img" --no-second-scan)
read -r tFls mFls < <(best 3 fls -rd "$img")
read -r tRec mRec < <(best 3 --into "$out/rec-tvo" "$cli" recover "$img" --to "$out/rec-tvo" --all --keep-paths --no-second-scan)
read -r tTsk mTsk < <(best 3 --into "$out/rec-tsk" tsk_recover "$img" "$out/rec-tsk")
nTvo=$(find "$out/rec-tvo" -type f | wc -l)
nTsk=$(find "$out/rec-tsk" -type f | wc -l)

python3 - "$tScan" "$mScan" "$tFirst" "$mFirst" "$tFls" "$mFls" "$tRec" "$mRec" "$nTvo" "$tTsk" "$mTsk" "$nTsk" <<'PY'
import sys
tScan, mScan, tFirst, mFirst, tFls, mFls, tRec, mRec, nTvo, tTsk, mTsk, nTsk = sys.argv[1:]
row = lambda name, t, m, extra="": print("%-34s %8.3f %10.1f%s" % (name, float(t), float(m) / 1024, extra))
print("%-34s %8s %10s" % ("", "seconds", "peak MiB"))
row("trovanto-cli scan (both scans)", tScan, mScan)
row("trovanto-cli scan (first scan)", tFirst, mFirst)
row("fls -rd", tFls, mFls)
row("trovanto-cli recover --all", tRec, mRec, "   (%s files)" % nTvo)
row("tsk_recover", tTsk, mTsk, "   (%s files)" % nTsk)
print("scan / fls = %.2f   first scan / fls = %.2f   recover / tsk_recover = %.2f   (goal: scan <= fls)"
      % (float(tScan) / float(tFls), float(tFirst) / float(tFls), float(tRec) / float(tTsk)))
PY
