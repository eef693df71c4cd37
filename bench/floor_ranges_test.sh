#!/usr/bin/env bash
# bench/floor_ranges.py lists what a scan must read, checked against the volumes' own
# boot sectors and folder entries: on FAT16 the boot sector, the first FAT, the root
# region and every folder (a deleted one inside a live one included) in depth-first
# order; on exFAT the boot sector, the FAT's first piece, the root and the bitmap;
# on NTFS the boot sector and the $MFT from its first cluster on.
# Needs mkfs.fat, mtools, mkfs.exfat, mkntfs and The Sleuth Kit; exits 77 (skipped)
# without them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in mkfs.fat mmd mdeltree mkfs.exfat mkntfs fls istat fsstat python3; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null

mkfs.fat -C -F 16 -i 5EED0004 "$work/fat16.img" 32768 >/dev/null
mmd -i "$work/fat16.img" ::/A ::/A/B ::/A/B/DEEP ::/C
mdeltree -i "$work/fat16.img" ::/A/B
truncate -s 64M "$work/exfat.img"
# With a label: fsstat does not finish on an exFAT volume without one.
mkfs.exfat -L FLOOR "$work/exfat.img" >/dev/null
truncate -s 64M "$work/ntfs.img"
mkntfs -q -Q -F -s 512 -c 4096 "$work/ntfs.img" >/dev/null 2>&1

for kind in fat16 exfat ntfs; do
  python3 "$here/floor_ranges.py" "$work/$kind.img" -o "$work/$kind.ranges"
done

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]


def listed(name):
    lines = open("%s/%s.ranges" % (work, name)).read().splitlines()
    assert lines[0].startswith("# "), lines[0]
    ranges = [tuple(map(int, l.split())) for l in lines[1:]]
    total = sum(n for _, n in ranges)
    assert lines[0].endswith(": %d bytes in %d ranges" % (total, len(ranges))), lines[0]
    return ranges


def check(name, got, want):
    if got != want:
        sys.exit("%s: listed %s\n  want %s" % (name, got, want))


# FAT16: the layout from the boot sector, the folders from their entries.
d = open(work + "/fat16.img", "rb").read()
bps, spc, reserved, fats, root_entries = struct.unpack_from("<HBHBH", d, 11)
spf = struct.unpack_from("<H", d, 22)[0]
root = (reserved + fats * spf) * bps
data = root + root_entries * 32
cluster = spc * bps


def first_cluster(folder_offset, name, deleted=False):
    want = name.ljust(11).encode()
    for off in range(folder_offset, folder_offset + cluster, 32):
        raw = d[off:off + 11]
        lead = 0xE5 if deleted else want[0]
        if d[off + 11] & 0x10 and raw[0] == lead and raw[1:] == want[1:]:
            return struct.unpack_from("<H", d, off + 26)[0]
    sys.exit("fat16: no folder entry %s" % name)


at = lambda c: data + (c - 2) * cluster
a = first_cluster(root, "A")
b = first_cluster(at(a), "B", deleted=True)
deep = first_cluster(at(b), "DEEP", deleted=True)
c = first_cluster(root, "C")
check("fat16", listed("fat16"), [(0, bps), (reserved * bps, spf * bps), (root, root_entries * 32),
                                 (at(a), cluster), (at(b), cluster), (at(deep), cluster), (at(c), cluster)])

# exFAT: the root's first cluster names the bitmap.
d = open(work + "/exfat.img", "rb").read()
fat_sector, _, heap_sector, cluster_count, root_cluster = struct.unpack_from("<IIIII", d, 80)
bps, cluster = 1 << d[108], 1 << (d[108] + d[109])
at = lambda c: heap_sector * bps + (c - 2) * cluster
root = at(root_cluster)
bitmap = next(off for off in range(root, root + cluster, 32) if d[off] == 0x81)
bitmap_cluster, bitmap_bytes = struct.unpack_from("<IQ", d, bitmap + 20)
bitmap_clusters = -(-bitmap_bytes // cluster)
fat_piece = (fat_sector * bps, min(16384, cluster_count + 2) * 4)
check("exfat", listed("exfat"), [(0, bps), fat_piece, (root, cluster), (at(bitmap_cluster), bitmap_clusters * cluster)])

# NTFS: the $MFT starts where the boot sector says, in whole records.
d = open(work + "/ntfs.img", "rb").read(512)
bps, spc = struct.unpack_from("<HB", d, 11)
mft = struct.unpack_from("<Q", d, 48)[0] * bps * spc
record = struct.unpack_from("<b", d, 64)[0]
record = 1 << -record if record < 0 else record * bps * spc
got = listed("ntfs")
if got[0] != (0, bps) or got[1][0] != mft or sum(n for _, n in got[1:]) % record or sum(n for _, n in got[1:]) < 16 * record:
    sys.exit("ntfs: listed %s; the $MFT starts at %d in records of %d bytes" % (got, mft, record))
print("floor_ranges: ok")
PY
