#!/usr/bin/env bash
# Makes the small real volumes that the volume tests analyse, each a whole raw
# volume without a partition table, and writes them xz-compressed next to this
# script:
#   fat12.img.xz  1440 KiB FAT12 (mkfs.fat -F 12), label TVOFAT12, id 12121212
#   fat16.img.xz  16 MiB FAT16 (mkfs.fat -F 16), label TVOFAT16, id 16161616
#   fat32.img.xz  34 MiB FAT32 (mkfs.fat -F 32, 512-byte clusters), label TVOFAT32, id 32323232
#   ntfs.img.xz   8 MiB NTFS (mkntfs, 4096-byte clusters), label TVONTFS
# Each FAT volume holds one folder and one small file (mtools). Every value that
# would be random or time-based is fixed, so a second run makes the same bytes.
# Needs dosfstools, mtools, ntfs-3g (mkntfs) and xz-utils; no root, no mounting.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export SOURCE_DATE_EPOCH=1700000000  # mtools stamps new entries with this time
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 TZ=UTC

add_sample_files() {
  local img=$1
  printf 'Trovanto test volume %s\n' "$(basename "$img")" >"$work/readme.txt"
  mmd -i "$img" ::/FOLDER
  mcopy -i "$img" "$work/readme.txt" ::/FOLDER/README.TXT
}

make_fat() {
  local name=$1 bits=$2 kib=$3 id=$4 label=$5
  shift 5
  local img="$work/$name.img"
  mkfs.fat -F "$bits" -C --invariant -i "$id" -n "$label" "$@" "$img" "$kib" >/dev/null
  add_sample_files "$img"
  xz -9 -c "$img" >"$here/$name.img.xz"
}

make_fat fat12 12 1440 12121212 TVOFAT12
make_fat fat16 16 16384 16161616 TVOFAT16
make_fat fat32 32 34816 32323232 TVOFAT32 -s 1

ntfs="$work/ntfs.img"
truncate -s 8M "$ntfs"
# -T fixes every time and seeds the serial and GUIDs, so the volume is reproducible.
mkntfs -F -Q -q -T -L TVONTFS -s 512 -c 4096 -H 16 -S 32 -p 0 "$ntfs" 2>/dev/null
xz -9 -c "$ntfs" >"$here/ntfs.img.xz"
