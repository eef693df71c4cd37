#!/usr/bin/env bash
# Carving camera cards that were formatted: this tool's carving pass (the driver
# build/tvo_carve_driver over the raw volume, every cluster taken as free) side by
# side with `photorec /cmd IMG search` on the same images. Not a test: it prints
# figures.
#
# Makes (once, under bench/out/carve/) the originals, ~200 JPEGs with EXIF capture
# times (ImageMagick, exiftool), two MP4s (ffmpeg), a WAV and a text file, and three
# card images:
#   fat32   2 GiB FAT32, 16 KiB clusters: the files in DCIM/100CAMERA (mtools),
#           formatted again (mkfs.fat), then 12 new photos written
#   exfat   1 GiB exFAT: the same through exfat-fuse on a loop device, mkfs.exfat,
#           12 new photos (root only, for the loop device and FUSE)
#   frag    2 GiB FAT32: the JPEGs written into the holes that deleted files left, so
#           that most lie in 2 or 3 pieces around other files, then formatted
# For each image it prints the files that came back byte for byte (against the
# originals, by SHA-256; the fragmented JPEGs apart), the best time of several runs
# and the peak memory of each program, and their ratio; with hyperfine, both and
# the floor (reading the image once, cat > /dev/null) run side by side.
#
# With --big it also times, on a sparse 256 GiB FAT32 card with 32 KiB clusters and
# six photos (two deleted), carving the whole volume against trovanto-cli scan
# (both scans) on the image file (holes passed over) and, as root, through a
# read-only loop device (every head read, as on a real card).
#
# Usage: bench/carve_bench.sh [--rebuild] [--runs N] [--big]   TVO_CARVE_DRIVER overrides
# the driver, TVO_CLI the CLI
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out/carve"
cli=${TVO_CARVE_DRIVER:-$top/build/tvo_carve_driver}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$out"
# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"
rebuild=0 runs=5 big=0
while [ $# -gt 0 ]; do
  case $1 in
    --rebuild) rebuild=1 ;;
    --runs) runs=$2; shift ;;
    --big) big=1 ;;
    *) echo "usage: $0 [--rebuild] [--runs N] [--big]" >&2; exit 2 ;;
  esac
  shift
done
need_tools convert exiftool ffmpeg mkfs.fat mkfs.exfat mmd mcopy mdel photorec fls istat python3 /usr/bin/time

orig="$out/originals"

make_originals() {
  echo "making the originals in $orig" >&2
  rm -rf "$orig" && mkdir -p "$orig/old" "$orig/new"
  convert -seed 1 -size 2400x1800 plasma:fractal "$out/base.ppm"
  # 200 old photos and 12 new ones: crops of one plasma, turned and at varied quality,
  # so that each is distinct; 400-900 KiB each.
  python3 - "$out/base.ppm" "$orig" <<'PY' | xargs -P 6 -n 8 convert
import random, sys
base, root = sys.argv[1], sys.argv[2]
r = random.Random(2024)
for kind, n in (("old", 200), ("new", 12)):
    for i in range(1, n + 1):
        x, y = r.randrange(0, 700), r.randrange(0, 500)
        print(base, "-crop", "1600x1200+%d+%d" % (x, y), "-rotate", str(r.choice((0, 90, 180, 270))),
              "-quality", str(r.randrange(85, 96)), "%s/%s/IMG_%04d.JPG" % (root, kind, i + (1000 if kind == "new" else 0)))
PY
  python3 - "$orig" > "$out/exif.args" <<'PY'
import sys
root = sys.argv[1]
for kind, n, first in (("old", 200, 1), ("new", 12, 1001)):
    for i in range(n):
        t = (5 if kind == "old" else 6, 1 + i // 40, 8 + (i % 40) // 4, (i * 7) % 60, (i * 13) % 60)
        print("-overwrite_original\n-DateTimeOriginal=2024:%02d:%02d %02d:%02d:%02d" % t)
        print("%s/%s/IMG_%04d.JPG\n-execute" % (root, kind, first + i))
PY
  exiftool -q -@ "$out/exif.args" >/dev/null
  ffmpeg -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=500 -t 12 \
    -c:v libx264 -preset veryfast -c:a aac -metadata creation_time=2024-05-03T10:00:00Z "$orig/old/MOV_0001.MP4"
  ffmpeg -loglevel error -f lavfi -i testsrc=size=1280x720:rate=30 -f lavfi -i sine=frequency=700 -t 8 \
    -c:v libx264 -preset veryfast -c:a aac -metadata creation_time=2024-05-04T11:00:00Z "$orig/old/MOV_0002.MP4"
  ffmpeg -loglevel error -f lavfi -i sine=frequency=440 -t 20 -ac 2 -ar 44100 "$orig/old/REC_0001.WAV"
  python3 -c "import random; r=random.Random(3); print('\n'.join(' '.join(r.choice(['card','photo','lens','shot','light','frame']) for _ in range(12)) for _ in range(4000)))" \
    > "$orig/old/NOTES.TXT"
}

fat_format() { mkfs.fat -F 32 -s 32 -n CARD "$1" >/dev/null; }

make_fat32() {
  local img="$out/fat32.img"
  echo "making $img" >&2
  rm -f "$img" && truncate -s 2G "$img" && fat_format "$img"
  mmd -i "$img" ::DCIM ::DCIM/100CAMERA
  mcopy -i "$img" "$orig"/old/* ::DCIM/100CAMERA/
  fat_format "$img"
  mmd -i "$img" ::DCIM ::DCIM/100CAMERA
  mcopy -i "$img" "$orig"/new/* ::DCIM/100CAMERA/
}

make_exfat() {
  local img="$out/exfat.img" mnt="$out/mnt" loop
  echo "making $img" >&2
  [ "$(id -u)" -eq 0 ] || { echo "the exFAT card needs root (loop device, FUSE): skipped" >&2; return; }
  rm -f "$img" && truncate -s 1G "$img" && mkfs.exfat -L CARD "$img" >/dev/null
  mkdir -p "$mnt"
  loop=$(losetup --find --show "$img")
  mount.exfat-fuse "$loop" "$mnt"
  mkdir -p "$mnt/DCIM/100CAMERA" && cp "$orig"/old/* "$mnt/DCIM/100CAMERA/"
  umount "$mnt"
  mkfs.exfat -L CARD "$loop" >/dev/null
  mount.exfat-fuse "$loop" "$mnt"
  mkdir -p "$mnt/DCIM/100CAMERA" && cp "$orig"/new/* "$mnt/DCIM/100CAMERA/"
  umount "$mnt"
  losetup -d "$loop"
}

make_frag() {
  local img="$out/frag.img" filler="$out/filler" i
  echo "making $img" >&2
  rm -f "$img" && truncate -s 2G "$img" && fat_format "$img"
  mmd -i "$img" ::DCIM ::DCIM/100CAMERA ::MISC
  # For each photo two holes, 45 % and 60 % of its size, each followed by a file that
  # stays, and the rest of the card filled; the holes deleted, the photos written:
  # the allocator puts each into the holes in turn, so most lie in 2 or 3 pieces
  # around the kept files.
  rm -rf "$filler" && mkdir -p "$filler"
  python3 - "$orig/old" "$filler" <<'PY'
import os, random, sys
photos, filler = sys.argv[1:3]
r = random.Random(7)
n = 0
for name in sorted(f for f in os.listdir(photos) if f.endswith(".JPG")):
    size = os.path.getsize(os.path.join(photos, name))
    for share in (0.45, 0.60):
        open(os.path.join(filler, "%04dH.BIN" % n), "wb").write(os.urandom(int(size * share)))
        open(os.path.join(filler, "%04dK.TXT" % n), "wb").write((b"kept %d " % n) * r.randrange(2000, 6000))
        n += 1
PY
  mcopy -i "$img" "$filler"/* ::MISC/
  # The rest of the card taken by one more file, so that the holes are the only
  # free space left for the photos.
  local free
  free=$(mdir -i "$img" ::MISC | awk '/bytes free/ {gsub(/[^0-9]/, "", $0); print}')
  head -c $((free - 64 * 1024)) /dev/zero >"$filler/REST.BIN"
  mcopy -i "$img" "$filler/REST.BIN" ::MISC/
  rm -f "$filler/REST.BIN"
  mdel -i "$img" '::MISC/*H.BIN'
  mcopy -i "$img" "$orig"/old/IMG_0*.JPG ::DCIM/100CAMERA/
  # How many pieces each photo lies in, from the file system before the format.
  python3 - "$img" > "$out/frag.pieces" <<'PY'
import re, subprocess, sys
img = sys.argv[1]
listing = subprocess.run(["fls", "-r", "-p", img], capture_output=True, text=True).stdout
for line in listing.splitlines():
    m = re.match(r"r/r (\d+):\s+DCIM/100CAMERA/(IMG_\d+\.JPG)$", line)
    if not m:
        continue
    text = subprocess.run(["istat", img, m.group(1)], capture_output=True, text=True).stdout
    # istat pads the list with zeros past the last cluster.
    sectors = [int(s) for s in text.split("Sectors:")[1].split() if s.isdigit() and int(s) > 0]
    pieces = 1 + sum(1 for a, b in zip(sectors, sectors[1:]) if b != a + 1)
    print(m.group(2), pieces)
PY
  fat_format "$img"
}

[ $rebuild -eq 1 ] && rm -rf "$orig" "$out"/*.img
[ -f "$orig/old/NOTES.TXT" ] || make_originals
[ -f "$out/fat32.img" ] || make_fat32
[ -f "$out/exfat.img" ] || make_exfat
[ -f "$out/frag.img" ] || make_frag

# The data area's offset and the cluster size of a FAT32 or exFAT volume.
geometry() {
  python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read(512)
if b[3:11] == b"EXFAT   ":
    shift, spc = b[108], b[109]
    print(struct.unpack_from("<I", b, 88)[0] << shift, (1 << shift) << spc)
else:
    bps, spc, res, nfats = struct.unpack_from("<HBHB", b, 11)
    fatsz = struct.unpack_from("<I", b, 36)[0]
    print((res + nfats * fatsz) * bps, bps * spc)
PY
}

# Files of the originals that came back byte for byte in a folder (recursively):
# "all photos videos+audio+text fragmented-photos" counts.
matched() {
  python3 - "$orig" "$1" "$2" <<'PY'
import hashlib, os, sys
orig, got, pieces_file = sys.argv[1:4]
def digests(root):
    d = {}
    for dirpath, _, files in os.walk(root):
        for f in files:
            p = os.path.join(dirpath, f)
            d.setdefault(hashlib.sha256(open(p, "rb").read()).hexdigest(), p)
    return d
want = {}
for kind in ("old", "new"):
    for f in os.listdir(os.path.join(orig, kind)):
        want[hashlib.sha256(open(os.path.join(orig, kind, f), "rb").read()).hexdigest()] = f
have = digests(got)
back = [want[h] for h in want if h in have]
pieces = dict(l.split() for l in open(pieces_file))
frag = [f for f in back if int(pieces.get(f, 1)) > 1]
two_three = sum(1 for f in frag if int(pieces[f]) <= 3)
print(len(back), sum(f.endswith(".JPG") for f in back), len(back) - sum(f.endswith(".JPG") for f in back),
      "%d (%d of them in 2 or 3)" % (len(frag), two_three))
PY
}

echo "carving bench: best of $runs runs, warm page cache; counts are files back byte for byte"
for name in fat32 exfat frag; do
  img="$out/$name.img"
  [ -f "$img" ] || continue
  read -r offset cluster < <(geometry "$img")
  ours="$out/ours-$name" theirs="$out/photorec-$name"
  cat "$img" >/dev/null
  read -r t1 m1 < <(best "$runs" --into "$ours" "$cli" "$img" "$ours" --offset "$offset" --cluster "$cluster")
  read -r t2 m2 < <(best "$runs" --into "$theirs" photorec /log /d "$theirs/f" /cmd "$img" search)
  pieces=/dev/null
  [ "$name" = frag ] && pieces="$out/frag.pieces"
  read -r all1 jpg1 other1 frag1 < <(matched "$ours" "$pieces")
  read -r all2 jpg2 other2 frag2 < <(matched "$theirs" "$pieces")
  [ "$name" = frag ] || frag1=- frag2=-
  total=$(ls "$orig/old" | wc -l)
  fragmented="-"
  [ "$name" = frag ] && fragmented="$(awk '$2 > 1' "$out/frag.pieces" | wc -l) ($(awk '$2 == 2 || $2 == 3' "$out/frag.pieces" | wc -l) in 2 or 3)"
  if [ "$name" = frag ]; then
    printf '%s (clusters of %s B at %s): %s photos written around other files, then formatted\n' \
      "$name" "$cluster" "$offset" "$(wc -l <"$out/frag.pieces")"
  else
    printf '%s (clusters of %s B at %s): %s files, formatted, 12 new photos written\n' "$name" "$cluster" "$offset" "$total"
  fi
  printf '  this tool: %s back (%s photos, %s others, %s of %s fragmented photos), %s s, %s KiB peak\n' \
    "$all1" "$jpg1" "$other1" "$frag1" "$fragmented" "$t1" "$m1"
  printf '  photorec:  %s back (%s photos, %s others, %s of %s fragmented photos), %s s, %s KiB peak\n' \
    "$all2" "$jpg2" "$other2" "$frag2" "$fragmented" "$t2" "$m2"
  printf '  time this tool / photorec = %s\n' "$(python3 -c "print('%.2f' % ($t1 / $t2))")"
  if command -v hyperfine >/dev/null; then
    hyperfine -w 1 -r "$runs" --export-json "$out/hyper-$name.json" \
      --prepare "rm -rf '$ours' '$theirs' && mkdir -p '$ours' '$theirs'" \
      -n floor "cat '$img' > /dev/null" \
      -n ours "'$cli' '$img' '$ours' --offset $offset --cluster $cluster > /dev/null" \
      -n photorec "photorec /log /d '$theirs/f' /cmd '$img' search > /dev/null" >/dev/null 2>&1 &&
      python3 - "$out/hyper-$name.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("  hyperfine means: floor %.3f s, this tool %.3f s, photorec %.3f s; this tool / photorec = %.2f, this tool / floor = %.2f"
      % (r["floor"], r["ours"], r["photorec"], r["ours"] / r["photorec"], r["ours"] / r["floor"]))
PY
  fi
done
rm -f photorec.log

if [ $big -eq 1 ]; then
  scan_cli=${TVO_CLI:-$top/build/trovanto-cli}
  img="$out/big.img"
  if [ ! -f "$img" ]; then
    echo "making $img (sparse)" >&2
    truncate -s 256G "$img" && mkfs.fat -F 32 -s 64 -n BIG "$img" >/dev/null
    mmd -i "$img" ::DCIM ::DCIM/100PHOTO
    mcopy -i "$img" "$orig"/old/IMG_000[1-6].JPG ::DCIM/100PHOTO/
    mdel -i "$img" ::DCIM/100PHOTO/IMG_0002.JPG ::DCIM/100PHOTO/IMG_0005.JPG
  fi
  read -r offset cluster < <(geometry "$img")
  read -r t1 m1 < <(best "$runs" --into "$out/ours-big" "$cli" "$img" "$out/ours-big" --offset "$offset" --cluster "$cluster")
  read -r t2 m2 < <(best "$runs" "$scan_cli" scan "$img")
  printf 'big sparse card, image file: carving %s s (%s KiB), trovanto-cli scan %s s (%s KiB), carving / scan = %s\n' \
    "$t1" "$m1" "$t2" "$m2" "$(python3 -c "print('%.2f' % ($t1 / $t2))")"
  if [ "$(id -u)" -eq 0 ]; then
    loop=$(losetup -r --find --show "$img")
    read -r t1 m1 < <(best 1 --into "$out/ours-big" "$cli" "$loop" "$out/ours-big" --offset "$offset" --cluster "$cluster")
    read -r t2 m2 < <(best 1 "$scan_cli" scan "$loop")
    losetup -d "$loop"
    printf 'big card through a loop device: carving %s s (%s KiB), trovanto-cli scan %s s (%s KiB), carving / scan = %s\n' \
      "$t1" "$m1" "$t2" "$m2" "$(python3 -c "print('%.2f' % ($t1 / $t2))")"
  fi
fi
