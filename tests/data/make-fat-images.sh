#!/usr/bin/env bash
# Makes the small FAT images of the FAT engine's end-to-end tests with mkfs.fat and
# mtools, deletes files and folders with mdel and mdeltree, and compresses them:
#   fat-12.img.xz, fat-16.img.xz, fat-32.img.xz  the same tree on each type
#   fat-lost-folder.img.xz                       a deleted folder whose own cluster
#                                                was overwritten afterwards
# Needs dosfstools, mtools, xz-utils and python3. Run from anywhere; writes here.
set -euo pipefail
cd "$(dirname "$0")"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Deterministic file contents: n bytes from a seeded generator.
data() {  # data SEED BYTES FILE
  python3 -c "import random,sys; r=random.Random($1); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range($2)))" >"$3"
}

populate() {  # populate IMAGE
  local img=$1
  printf 'Trovanto test volume\r\n' >"$work/readme"
  data 1 3000 "$work/long"
  data 2 700 "$work/short"
  data 3 1200 "$work/keep"
  data 4 5000 "$work/gone"
  data 5 2500 "$work/beach"
  data 6 4100 "$work/sunset"
  data 7 900 "$work/cat"
  : >"$work/empty"
  mcopy -i "$img" "$work/readme" ::/README.TXT
  mcopy -i "$img" "$work/long" "::/Long File Name Document.txt"
  mcopy -i "$img" "$work/short" ::/SHORT.DAT
  mcopy -i "$img" "$work/empty" ::/EMPTY.TXT
  mmd -i "$img" ::/KEEP
  mcopy -i "$img" "$work/keep" ::/KEEP/keep.txt
  mcopy -i "$img" "$work/gone" "::/KEEP/gone with the wind.doc"
  mmd -i "$img" ::/Photos "::/Photos/Holiday 2024"
  mcopy -i "$img" "$work/beach" "::/Photos/Holiday 2024/beach.jpg"
  mcopy -i "$img" "$work/sunset" "::/Photos/Holiday 2024/sunset.jpg"
  mcopy -i "$img" "$work/cat" ::/Photos/cat.png
  mdel -i "$img" "::/Long File Name Document.txt" ::/SHORT.DAT ::/EMPTY.TXT
  mdel -i "$img" "::/KEEP/gone with the wind.doc"
  mdeltree -i "$img" ::/Photos
}

make() {  # make NAME KIB MKFS-OPTIONS...
  local name=$1 kib=$2
  shift 2
  rm -f "$work/$name"
  mkfs.fat -C --invariant -i 12345678 -n TROVANTO "$@" "$work/$name" "$kib" >/dev/null
}

make fat-12.img 1440 -F 12 -s 1
populate "$work/fat-12.img"
make fat-16.img 16384 -F 16 -s 4
populate "$work/fat-16.img"
make fat-32.img 40960 -F 32 -s 1
populate "$work/fat-32.img"

# A deleted folder Outer holding a folder Inner with two files; after mdeltree the
# cluster of Outer itself is overwritten with text, so only its subfolder Inner
# can still be found, by the second scan.
make fat-lost-folder.img 16384 -F 16 -s 4
img="$work/fat-lost-folder.img"
data 8 3000 "$work/a"
data 9 1500 "$work/b"
mmd -i "$img" ::/Outer ::/Outer/Inner
mcopy -i "$img" "$work/a" ::/Outer/Inner/alpha.bin
mcopy -i "$img" "$work/b" ::/Outer/Inner/beta.bin
mdeltree -i "$img" ::/Outer
python3 - "$img" <<'PY'
import struct, sys
path = sys.argv[1]
with open(path, 'r+b') as f:
    boot = f.read(512)
    bps, spc, reserved, fats, roots = struct.unpack_from('<HBHBH', boot, 11)
    spf = struct.unpack_from('<H', boot, 22)[0]
    root = (reserved + fats * spf) * bps
    data = root + roots * 32
    f.seek(root)
    for _ in range(roots):
        e = f.read(32)
        if e[0] == 0xE5 and e[1:5] == b'UTER' and e[11] & 0x10:
            cluster = struct.unpack_from('<H', e, 26)[0]
            break
    else:
        sys.exit('Outer not found')
    size = spc * bps
    text = (b'This cluster was written again after the folder was deleted. ' * 64)[:size]
    f.seek(data + (cluster - 2) * size)
    f.write(text)
PY

for i in fat-12.img fat-16.img fat-32.img fat-lost-folder.img; do
  xz -9 -T1 -c "$work/$i" >"$i.xz"
done
ls -l fat-*.img.xz
