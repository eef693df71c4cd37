#!/usr/bin/env bash
# Makes small volumes (4 MiB or less, but for FAT32), that give the fuzz targets something
# to find: FAT12, FAT16 and FAT32 with live and deleted files and folders, long
# names, a deleted folder tree, and files named like the symlinks that the fuzz
# targets plant in their target folder (LINK.TXT, DIR, _); an NTFS volume with a
# few files. Needs dosfstools, mtools and ntfs-3g; no root, no mounting.
#
#   make_seed_images.sh OUTDIR
set -euo pipefail

out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export SOURCE_DATE_EPOCH=1700000000 MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 TZ=UTC

for i in 1 2 3; do head -c $((i * 1500)) /dev/zero | tr '\0' "$i" >"$work/data$i.bin"; done
printf 'a short text file\n' >"$work/short.txt"

fill_fat() {
  local img=$1
  mmd -i "$img" ::/KEEP ::/GONE ::/DIR
  mmd -i "$img" ::/GONE/DEEPER
  mcopy -i "$img" "$work/short.txt" ::/KEEP/LIVE.TXT
  mcopy -i "$img" "$work/data1.bin" "::/A rather long file name.bin"
  mcopy -i "$img" "$work/data2.bin" ::/LINK.TXT
  mcopy -i "$img" "$work/data3.bin" ::/KEEP/_
  mcopy -i "$img" "$work/short.txt" ::/GONE/inner.txt
  mcopy -i "$img" "$work/data2.bin" "::/GONE/DEEPER/Ünïcødé name.dat"
  mcopy -i "$img" "$work/data1.bin" ::/DIR/INDIR.BIN
  mcopy -i "$img" "$work/short.txt" ::/KEEP/STAYS.TXT
  mdel -i "$img" "::/A rather long file name.bin" ::/LINK.TXT ::/KEEP/_ ::/DIR/INDIR.BIN
  mdeltree -i "$img" ::/GONE
}

make_fat() {
  local name=$1 bits=$2 kib=$3
  shift 3
  local img="$work/$name.img"
  mkfs.fat -F "$bits" -C --invariant -i 1234ABCD -n SEED "$@" "$img" "$kib" >/dev/null 2>&1
  fill_fat "$img"
  cp "$img" "$out/"
}

make_fat seed-fat12 12 1440
make_fat seed-fat16 16 4096 -s 1
# mtools needs a FAT32 volume with the usual cluster count; make_seeds.py cuts
# it to the 4 MiB that the targets map (and adds a variant whose boot sector says so).
make_fat seed-fat32 32 34816 -s 1

ntfs="$work/seed-ntfs.img"
truncate -s 4M "$ntfs"
mkntfs -F -Q -q -T -L SEED -s 512 -c 1024 -H 16 -S 32 -p 0 "$ntfs" >/dev/null 2>&1
ntfscp -f "$ntfs" "$work/short.txt" small.txt >/dev/null 2>&1
ntfscp -f "$ntfs" "$work/data3.bin" LINK.TXT >/dev/null 2>&1
cp "$ntfs" "$out/"
