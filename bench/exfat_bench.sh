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

for tool in mkfs.exfat mount.exfat-fuse losetup fls tsk_recover /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "missing: $cli (build it first)" >&2; exit 2; }

make_image() {
  echo "making $img (this takes a few minutes)" >&2
  rm -rf "$out/tree" "$img"
  # The tree on the host first: 1,000 folders of 20 files, 1 B .. 48 KiB each.
  python3 - "$out/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
r = random.Random(20261222)
for d in range(1000):
    folder = os.path.join(root, "folder%04d" % d)
    os.makedirs(folder)
    for f in range(20):
        name = "file %02d of folder %04d.dat" % (f, d) if f % 4 == 0 else "F%02d.BIN" % f
        with open(os.path.join(folder, name), "wb") as h:
            h.write(r.randbytes(r.randint(1, 48 * 1024)))
PY
  truncate -s 2G "$img"
  mkfs.exfat -L BENCH "$img" >/dev/null
  local loop mnt="$out/mnt"
  mkdir -p "$mnt"
  loop=$(losetup -f --show "$img")
  mount.exfat-fuse "$loop" "$mnt"
  cp -r "$out"/tree/* "$mnt/"
  # A third of the files deleted one by one; 20 folders deleted whole.
  python3 - "$out/tree" "$mnt" <<'PY'
import os, random, shutil, sys
root, mnt = sys.argv[1], sys.argv[2]
r = random.Random(7)
trees = set(r.sample(range(1000), 20))
for d in sorted(trees):
    shutil.rmtree(os.path.join(mnt, "folder%04d" % d))
for d in range(1000):
    if d in trees:
        continue
    folder = "folder%04d" % d
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if r.random() < 1 / 3:
            os.remove(os.path.join(mnt, folder, name))
PY
  umount "$mnt"
  losetup -d "$loop"
  rm -rf "$out/tree"
}

[ "${1:-}" = "--rebuild" ] || [ ! -f "$img" ] && make_image

# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"

cat "$img" >/dev/null  # warm the page cache
files=$(fls -rd "$img" | grep -c '^r/r' || true)
echo "image: $img ($(du -h --apparent-size "$img" | cut -f1)), deleted files listed by fls: $files"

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
