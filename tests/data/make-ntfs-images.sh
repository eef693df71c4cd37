#!/usr/bin/env bash
# Makes tests/data/ntfs-deleted.img.xz: a 12 MiB NTFS volume (mkntfs, 512-byte
# sectors, 4096-byte clusters, 1024-byte records) filled through ntfs-3g and then
# partly deleted. Needs root and FUSE; the tests only read the committed image.
#
# File contents follow Content(seed, size): byte i = (i * 7 + i / 251 + seed) & 0xFF,
# which the tests compute again to compare what they recover.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT

content() {  # seed size path
  python3 - "$1" "$2" "$3" <<'PY'
import sys
seed, size, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(path, "wb") as f:
    f.write(bytes(((i * 7 + i // 251 + seed) & 0xFF) for i in range(size)))
PY
}

img=$work/ntfs-deleted.img
truncate -s 12M "$img"
mkntfs -q -F -f -s 512 -c 4096 -L trovanto -T "$img" >/dev/null
mkdir "$work/m"
ntfs-3g -o no_def_opts "$img" "$work/m"
m=$work/m

# Files that stay: a live file, a live folder that will hold a deleted file.
content 1 3000 "$m/live.txt"
mkdir "$m/keep"
content 2 500 "$m/keep/stays.txt"

# Resident, non-resident and empty files in the root folder.
content 10 300 "$m/small.txt"
content 11 50000 "$m/medium.bin"
: > "$m/empty.txt"
content 12 700 "$m/keep/gone.txt"

# A folder tree.
mkdir "$m/tree" "$m/tree/a" "$m/tree/a/b"  # mkdir -p fails on this mount
content 20 2000 "$m/tree/a/b/deep.txt"
content 21 20000 "$m/tree/a/x.bin"
content 22 100 "$m/tree/c.txt"
: > "$m/tree/a/b/zero.dat"

# A compressed file (the folder's compression attribute is inherited) and a
# sparse file (a hole before the data).
mkdir "$m/comp"
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$m/comp"
content 30 65536 "$m/comp/packed.txt"
python3 - "$m/sparse.bin" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.seek(1 << 20)
    f.write(b"end of a sparse file\n")
PY
sync

# A file in several runs: its first 8 KiB, then 8 KiB files until the volume is
# full, every second one freed, and the rest of the file appended: it can no
# longer grow in place. The filler folder and its files stay.
content 13 90000 "$work/fragmented.bin"
head -c 8192 "$work/fragmented.bin" > "$m/fragmented.bin"
sync
mkdir "$m/filler"
i=0
while head -c 8192 /dev/zero > "$m/filler/z$i" 2>/dev/null; do i=$((i + 1)); done
for j in $(seq 1 2 $((i - 1))); do rm "$m/filler/z$j"; done
sync
tail -c +8193 "$work/fragmented.bin" >> "$m/fragmented.bin"
sync

rm "$m/small.txt" "$m/medium.bin" "$m/empty.txt" "$m/keep/gone.txt" "$m/fragmented.bin"
rm -r "$m/tree"
rm "$m/comp/packed.txt" "$m/sparse.bin"
sync
umount "$m"

xz -9 -k -c "$img" > ntfs-deleted.img.xz
ls -l ntfs-deleted.img.xz
