#!/usr/bin/env bash
# make-ntfs-geometry-image.sh OUT SECTOR CLUSTER SIZE_MIB
# Makes one NTFS volume with mkntfs (-s SECTOR -c CLUSTER) at OUT, fills it through
# ntfs-3g and deletes part of it. Run by the tests at test time (the volumes with
# large clusters are too big to keep): needs root, FUSE, mkntfs and ntfs-3g, and
# exits 77 when the machine lacks one of them.
#
# File contents follow Content(seed, size): byte i = (i * 7 + i / 251 + seed) & 0xFF.
# Deleted: small.txt (300), medium.bin (50000), multi.bin (3 clusters + 123 bytes),
# dir/inner.bin (20000), dir/sub/deep.txt (2000), keep/gone.bin (7000),
# sparse.bin (a 3-cluster hole, then 4096 bytes of seed 40, then a 2-cluster hole,
# then 100 bytes of seed 41). Live: keep/live.txt (500).
set -euo pipefail
out=$1 sector=$2 cluster=$3 mib=$4
[ "$(id -u)" -eq 0 ] && [ -c /dev/fuse ] && command -v mkntfs >/dev/null &&
  command -v ntfs-3g >/dev/null || exit 77

m=$(mktemp -d)
trap 'mountpoint -q "$m" && umount "$m"; rmdir "$m"' EXIT

rm -f "$out"
truncate -s "${mib}M" "$out"
mkntfs -q -F -f -s "$sector" -c "$cluster" -L geometry -T "$out" >/dev/null
ntfs-3g -o no_def_opts "$out" "$m" || exit 77

python3 - "$m" "$cluster" <<'PY'
import os, sys
root, cluster = sys.argv[1], int(sys.argv[2])
def content(seed, size):
    return bytes(((i * 7 + i // 251 + seed) & 0xFF) for i in range(size))
def put(path, seed, size):
    with open(os.path.join(root, path), "wb") as f:
        f.write(content(seed, size))
for d in ("dir", "dir/sub", "keep"):
    os.mkdir(os.path.join(root, d))
put("small.txt", 10, 300)
put("medium.bin", 11, 50000)
put("multi.bin", 12, 3 * cluster + 123)
put("dir/inner.bin", 13, 20000)
put("dir/sub/deep.txt", 14, 2000)
put("keep/gone.bin", 15, 7000)
put("keep/live.txt", 16, 500)
with open(os.path.join(root, "sparse.bin"), "wb") as f:
    f.seek(3 * cluster)
    f.write(content(40, 4096))
    f.seek(3 * cluster + max(4096, cluster) + 2 * cluster)
    f.write(content(41, 100))
PY
sync
rm "$m/small.txt" "$m/medium.bin" "$m/multi.bin" "$m/keep/gone.bin" "$m/sparse.bin"
rm -r "$m/dir"
sync
umount "$m"
