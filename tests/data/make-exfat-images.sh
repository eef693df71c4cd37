#!/usr/bin/env bash
# Makes exfat.img.xz and exfat-lost.img.xz next to this script.
#
# exfat.img: an 8 MiB exFAT volume (mkfs.exfat, 4 KiB
# clusters) written through a real exFAT driver (exfat-fuse on a loop device), with
# Chinese and long names, a folder tree, and a file written into the gaps that two
# deleted files left (so that its clusters are not contiguous and it has a chain).
# Then some files and the folder tree "Archive" are deleted; nothing is written
# after the deletions. exfat.manifest lists every deleted file (path, size, seed)
# for the tests, which also read the volume with fls/icat. A file's bytes come
# from the generator of seeded-files.sh, seeded by its number, so the tests rebuild
# them.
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
# shellcheck source=tests/data/seeded-files.sh
source "$here/seeded-files.sh"

img="$work/exfat.img"
truncate -s 8M "$img"
mkfs.exfat -L TVOEXFAT -c 4096 "$img" >/dev/null
loop=$(losetup -f --show "$img")
mkdir -p "$mnt"
mount.exfat-fuse "$loop" "$mnt"

long="A long name that takes more than one name entry of fifteen units, and then some more.txt"
mkdir -p "$mnt/照片/2024" "$mnt/Documents" "$mnt/Archive/old/deeper"
gen 1 20000 "$mnt/照片/2024/旅行_北京_长城.jpg"
gen 2 5000 "$mnt/照片/2024/kept.jpg"
gen 3 3000 "$mnt/Documents/$long"
gen 4 100 "$mnt/Documents/stays.txt"
gen 5 7000 "$mnt/Archive/old/a.txt"
gen 6 12000 "$mnt/Archive/old/deeper/b.bin"
gen 7 0 "$mnt/Archive/empty.txt"
# Two gaps of two clusters each between live files, then a file of five clusters
# that fills both gaps and goes on after the last live file.
gen 8 8192 "$mnt/gap1.bin"
gen 9 4096 "$mnt/live1.bin"
gen 10 8192 "$mnt/gap2.bin"
gen 11 4096 "$mnt/live2.bin"
rm "$mnt/gap1.bin" "$mnt/gap2.bin"
sync
gen 12 20000 "$mnt/Documents/fragmented.bin"
sync

manifest="$work/exfat.manifest"
: >"$manifest"
deleted=("1 照片/2024/旅行_北京_长城.jpg" "3 Documents/$long" "12 Documents/fragmented.bin"
         "5 Archive/old/a.txt" "6 Archive/old/deeper/b.bin" "7 Archive/empty.txt")
for d in "${deleted[@]}"; do
  seed=${d%% *}
  p=${d#* }
  printf '%s\t%s\t%s\n' "$p" "$(stat -c %s "$mnt/$p")" "$seed" >>"$manifest"
done
rm "$mnt/照片/2024/旅行_北京_长城.jpg" "$mnt/Documents/$long" "$mnt/Documents/fragmented.bin"
sync
rm -r "$mnt/Archive"
umount "$mnt"
losetup -d "$loop"
loop=""

xz -9 -c "$img" >"$here/exfat.img.xz"
cp "$manifest" "$here/exfat.manifest"

lost="$work/exfat-lost.img"
truncate -s 16M "$lost"
mkfs.exfat -L TVOLOST -c 4096 "$lost" >/dev/null
loop=$(losetup -f --show "$lost")
mount.exfat-fuse "$loop" "$mnt"
mkdir -p "$mnt/P/Y"
gen 20 9000 "$mnt/P/Y/photo.jpg"
sync
rm -r "$mnt/P/Y"
for i in 1 2 3 4 5; do : >"$mnt/P/new$i.txt"; done
umount "$mnt"
losetup -d "$loop"
loop=""
xz -9 -c "$lost" >"$here/exfat-lost.img.xz"
echo "wrote $here/exfat.img.xz, exfat.manifest and exfat-lost.img.xz"
