#!/usr/bin/env bash
# Makes tests/data/ntfs-streams.img.xz: a 16 MiB NTFS volume (mkntfs, 512-byte
# sectors, 4096-byte clusters, 1024-byte records) written through ntfs-3g with its
# named data streams (streams_interface=windows: "file:stream" names a stream) and
# hard links, then deleted. Needs root and FUSE; the tests only read the committed
# image.
#
# File contents follow Content(seed, size): byte i = (i * 7 + i / 251 + seed) & 0xFF.
#   report.docx      20000 bytes of Content(1); :Zone.Identifier a resident text
#   host0.txt        300 bytes of Content(2); :数据流 30000 bytes of Content(3)
#   sparse.dat       100 bytes of Content(4); :holes a hole of 200000 bytes, then
#                    5000 bytes of Content(5) (a sparse stream)
#   comp/packed.txt  70000 bytes of Content(6); :side 90000 bytes of Content(7), both
#                    compressed (the folder's compression attribute)
#   gone/inner.txt   400 bytes of Content(8); :note 6000 bytes of Content(9); the
#                    folder gone/ deleted with it
#   live.txt         stays, with its stream :keep (a stream of a file in use)
#   linked.bin       10000 bytes of Content(10); 6 s later Links/ is made and
#                    "Links/second name.dat" linked to it; linked.bin is deleted
#                    first, then the link: the record keeps the name in Links/
#   moved.bin        5000 bytes of Content(11); 6 s later linked as L2/other.bin,
#                    moved.bin deleted, then L2/ with the link in it
#   first.txt        200 bytes of Content(12), linked as Links/later.txt; the link
#                    is deleted first, then first.txt
# (Each unlink of a name that is not the file's last takes that name out of its
# record: a deleted record keeps the name that went last.)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT

img=$work/ntfs-streams.img
truncate -s 16M "$img"
mkntfs -q -F -f -s 512 -c 4096 -L streams -T "$img" >/dev/null 2>&1
mkdir "$work/m"
ntfs-3g -o streams_interface=windows,compression "$img" "$work/m"
m=$work/m

mkdir "$m/comp" "$m/gone"
setfattr -n system.ntfs_attrib_be -v 0x00000810 "$m/comp"
python3 - "$m" <<'PY'
import sys
m = sys.argv[1]
def content(seed, size):
    return bytes(((i * 7 + i // 251 + seed) & 0xFF) for i in range(size))
def put(path, data):
    with open(m + "/" + path, "wb") as f:
        f.write(data)
put("report.docx", content(1, 20000))
put("report.docx:Zone.Identifier", b"[ZoneTransfer]\r\nZoneId=3\r\n")
put("host0.txt", content(2, 300))
put("host0.txt:数据流", content(3, 30000))
put("sparse.dat", content(4, 100))
with open(m + "/sparse.dat:holes", "wb") as f:
    f.seek(200000)
    f.write(content(5, 5000))
put("comp/packed.txt", content(6, 70000))
put("comp/packed.txt:side", content(7, 90000))
put("gone/inner.txt", content(8, 400))
put("gone/inner.txt:note", content(9, 6000))
put("live.txt", b"live")
put("live.txt:keep", b"kept stream")
put("linked.bin", content(10, 10000))
put("moved.bin", content(11, 5000))
put("first.txt", content(12, 200))
PY
sync
sleep 6
mkdir "$m/Links" "$m/L2"
ln "$m/linked.bin" "$m/Links/second name.dat"
ln "$m/moved.bin" "$m/L2/other.bin"
ln "$m/first.txt" "$m/Links/later.txt"
sync
rm "$m/linked.bin" "$m/Links/second name.dat"
rm "$m/moved.bin"
rm -r "$m/L2"
rm "$m/Links/later.txt" "$m/first.txt"
rm "$m/report.docx" "$m/host0.txt" "$m/sparse.dat" "$m/comp/packed.txt"
rm -r "$m/gone"
sync
umount "$m"

xz -9 -k -c "$img" > ntfs-streams.img.xz
ls -l ntfs-streams.img.xz
