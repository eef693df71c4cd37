#!/usr/bin/env bash
# Makes partitioned.img.xz: a 9 MiB MBR disk image with two partitions,
#   1: sectors 2048..10239,  type 06, FAT16, label TVOFAT16, holding HELLO.TXT
#   2: sectors 10240..18431, type 07, NTFS,  label TVONTFS
# Needs sfdisk (fdisk), mkfs.fat and mtools (dosfstools, mtools), mkntfs (ntfs-3g)
# and xz. Runs on plain files: no root, no loop devices.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=$work/partitioned.img

truncate -s 9M "$img"
sfdisk --quiet --no-reread --no-tell-kernel "$img" <<'TABLE'
label: dos
label-id: 0x7e57d15c
unit: sectors
start=2048, size=8192, type=06
start=10240, size=8192, type=07
TABLE

# Partition 1 is made in place at its offset; --offset counts 512-byte sectors.
mkfs.fat -F 16 -s 1 -n TVOFAT16 -i 1234ABCD -h 2048 --offset 2048 --invariant "$img" 4096 >/dev/null
printf 'hello from the first partition\n' >"$work/hello.txt"
mcopy -i "$img@@$((2048 * 512))" "$work/hello.txt" ::HELLO.TXT

# Partition 2 is made as a file of its own and copied in.
truncate -s 4M "$work/p2.img"
mkntfs -F -Q -q -s 512 -c 4096 -p 10240 -H 255 -S 63 -L TVONTFS "$work/p2.img"
dd if="$work/p2.img" of="$img" bs=512 seek=10240 conv=notrunc status=none

xz -9e -c "$img" >partitioned.img.xz
echo "wrote $(pwd)/partitioned.img.xz"
