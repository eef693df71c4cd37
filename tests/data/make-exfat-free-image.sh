#!/usr/bin/env bash
# Makes exfat-free.img.xz next to this script: an 8 MiB exFAT volume (mkfs.exfat,
# 512-byte clusters, so that its allocation bitmap takes four clusters) written
# through a real exFAT driver (exfat-fuse on a loop device): 240 files of 1 to 40
# clusters in the root and two folders, then every third file and the folder "B"
# deleted, which leaves the free space in many runs. The tests compare the free
# clusters the engine reads from the bitmap with what blkls lists.
# Needs exfatprogs, exfat-fuse, fuse3, python3, xz-utils and root (loop device, FUSE).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
mnt="$work/mnt"
loop=""
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  [ -n "$loop" ] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8 TZ=UTC
img="$work/exfat-free.img"
truncate -s 8M "$img"
mkfs.exfat -L TVOFREE -c 512 "$img" >/dev/null
loop=$(losetup -f --show "$img")
mkdir -p "$mnt"
mount.exfat-fuse "$loop" "$mnt"

mkdir -p "$mnt/A" "$mnt/B"
python3 - "$mnt" <<'PY'
import os, sys
mnt = sys.argv[1]
for seed in range(1, 241):
    folder = ("", "A/", "B/")[seed % 3 if seed % 5 == 0 else 0]
    size = (seed * 997) % (40 * 512) + 1
    # The bytes only fill the clusters: one repeated byte keeps the image small.
    with open(os.path.join(mnt, "%sf%03d.bin" % (folder, seed)), "wb") as f:
        f.write(bytes([seed & 0xFF]) * size)
PY
sync
find "$mnt" -name 'f*.bin' | sort | awk 'NR % 3 == 0' | xargs rm
rm -r "$mnt/B"
umount "$mnt"
losetup -d "$loop"
loop=""

xz -9 -c "$img" >"$here/exfat-free.img.xz"
echo "wrote $here/exfat-free.img.xz"
