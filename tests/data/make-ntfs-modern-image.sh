#!/usr/bin/env bash
# Makes tests/data/ntfs-modern.img.xz: a 16 MiB NTFS volume (mkntfs, 512-byte
# sectors, 1024-byte clusters, 1024-byte records) filled through ntfs-3g:
# - comp/ has the compressed attribute: text.txt (120000 bytes of Content(30)),
#   noise.bin (70000 bytes that do not compress), holes.bin (64 KiB of Content(31),
#   128 KiB of zeros, 5000 bytes of Content(32)), tiny.txt (3000 bytes of Content(33));
# - sparse.bin: a 100 KiB hole, 5000 bytes of Content(34), a 200 KiB hole, 10 bytes
#   of Content(35), and a hole up to 400 KiB;
# - fill/ holds 1000-byte files fNNNNN.bin (byte value NNNNN & 0xFF) until the volume
#   is full; every second one is deleted, then big.bin (Content(50), as large as the
#   holes take but 128 KiB) is written into the holes: thousands of runs, so its runs and its
#   name move into extension records, and so many records that $MFT's own runs go
#   on in an extension record (its record 0 has an attribute list). big.bin and
#   everything in comp/ and
#   sparse.bin are deleted at the end.
# Needs root and FUSE; the tests only read the committed image.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT

img=$work/ntfs-modern.img
truncate -s 16M "$img"
mkntfs -q -F -f -s 512 -c 1024 -L modern -T "$img" >/dev/null
mkdir "$work/m"
ntfs-3g -o no_def_opts,compression "$img" "$work/m"
m=$work/m

mkdir "$m/comp" "$m/fill"
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$m/comp"
python3 - "$m" <<'PY'
import os, random, sys
root = sys.argv[1]
def content(seed, size):
    return bytes(((i * 7 + i // 251 + seed) & 0xFF) for i in range(size))
def put(path, data):
    with open(os.path.join(root, path), "wb") as f:
        f.write(data)
put("comp/text.txt", content(30, 120000))
put("comp/noise.bin", random.Random(7).randbytes(70000))
put("comp/holes.bin", content(31, 65536) + bytes(131072) + content(32, 5000))
put("comp/tiny.txt", content(33, 3000))
with open(os.path.join(root, "sparse.bin"), "wb") as f:
    f.seek(100 << 10)
    f.write(content(34, 5000))
    f.seek((100 << 10) + 5000 + (200 << 10))
    f.write(content(35, 10))
    f.truncate(400 << 10)
PY
sync

python3 - "$m/fill" <<'PY'
import os, sys
d = sys.argv[1]
n = 0
try:
    while True:
        with open(os.path.join(d, "f%05d.bin" % n), "wb") as f:
            f.write(bytes([n & 0xFF]) * 1000)
        n += 1
except OSError:
    pass
for i in range(1, n + 1, 2):
    p = os.path.join(d, "f%05d.bin" % i)
    if os.path.exists(p):
        os.remove(p)
PY
sync
# big.bin leaves 128 KiB free (room for its extension records): a write that
# fails for want of space would leave its attribute list short.
python3 - "$m/big.bin" <<'PY'
import os, sys
st = os.statvfs(os.path.dirname(sys.argv[1]))
size = st.f_bavail * st.f_frsize - (128 << 10)
data = bytes(((i * 7 + i // 251 + 50) & 0xFF) for i in range(size))
with open(sys.argv[1], "wb", buffering=0) as f:
    for at in range(0, size, 1024):
        f.write(data[at:at + 1024])
PY
sync
rm "$m/big.bin" "$m/comp/text.txt" "$m/comp/noise.bin" "$m/comp/holes.bin" "$m/comp/tiny.txt"
rm "$m/sparse.bin"
sync
umount "$m"

xz -9 -k -c "$img" > ntfs-modern.img.xz
ls -l ntfs-modern.img.xz
