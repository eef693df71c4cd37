#!/usr/bin/env bash
# Makes the stress images that bench/compare_with_tsk.sh checks beside tests/data:
#   stress-fat32.img  300 MiB FAT32, 4 KiB clusters (mkfs.fat + mtools)
#   stress-fat16.img   32 MiB FAT16, 2 KiB clusters (the same tree, smaller)
#   stress-ntfs.img    64 MiB NTFS (mkntfs + ntfs-3g; needs root and FUSE)
#   stress-wrap-fat32.img, stress-names-fat12.img, stress-ntfs-reuse.img,
#   stress-ntfs-names.img: smaller ones for single cases, described where made
# Each holds: one folder of 400 long-named files (its entries span many clusters),
# a 16-level folder tree, Chinese long names, a deleted file whose short name is in
# CP936 (patched in, since mtools writes short names in one-byte code pages only),
# files deleted at different times with their clusters reused by later files, a
# fragmented file deleted, and a deleted folder whose clusters are partly reused.
# Contents are seeded; nothing here is a test.
#
# Usage: bench/make_stress_images.sh OUTDIR [fat32] [fat16] [ntfs]   (default: all)
set -euo pipefail
out=${1:?usage: make_stress_images.sh OUTDIR [fat32] [fat16] [ntfs]}
shift
which=${*:-fat32 fat16 ntfs}
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 TZ=UTC
export SOURCE_DATE_EPOCH=1735689600
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" 2>/dev/null && umount "$work/m"; rm -rf "$work"' EXIT

blob() {  # blob SEED SIZE PATH: seeded bytes
  python3 -c 'import random,sys; r=random.Random(int(sys.argv[1])); open(sys.argv[3],"wb").write(r.randbytes(int(sys.argv[2])))' "$@"
}

# Patches the short entry that belongs to the long name LFN in folder cluster data
# so that its short name is the CP936 text SHORT, with the pieces' checksum renewed.
cp936_patch() {  # IMG LFN SHORT
  python3 - "$@" <<'PY'
import struct, sys
img, lfn, short = sys.argv[1], sys.argv[2], sys.argv[3]
d = bytearray(open(img, "rb").read())
bps, spc, rs, nf = struct.unpack_from("<H", d, 11)[0], d[13], struct.unpack_from("<H", d, 14)[0], d[16]
spf = struct.unpack_from("<H", d, 22)[0] or struct.unpack_from("<I", d, 36)[0]
base, ext = short.rsplit(".", 1)
raw = base.encode("cp936").ljust(8, b" ") + ext.encode("cp936").ljust(3, b" ")
def csum(b):
    s = 0
    for x in b:
        s = (((s & 1) << 7) + (s >> 1) + x) & 0xFF
    return s
units = lfn.encode("utf-16-le")
first = units[:10]
# Find the piece with sequence 0x41 or 0x01 whose first characters are the name's.
for off in range(0, len(d) - 64, 32):
    if d[off + 11] == 0x0F and d[off] in (0x01, 0x41) and d[off + 1:off + 1 + min(10, len(first))] == first[:10]:
        short_off = off + 32
        old = csum(d[short_off:short_off + 11])
        new = csum(raw)
        d[short_off:short_off + 11] = raw
        p = off
        while p >= 0 and d[p + 11] == 0x0F and d[p + 13] == old:
            d[p + 13] = new
            p -= 32
        open(img, "wb").write(d)
        sys.exit(0)
sys.exit("long name not found: " + lfn)
PY
}

make_fat() {  # IMG FATBITS SIZE_KIB SECTORS_PER_CLUSTER
  local img=$1
  rm -f "$img"
  mkfs.fat -C --invariant -i 5EED0001 -n STRESS -F "$2" -s "$4" "$img" "$3" >/dev/null 2>&1
  local t=$work/t
  rm -rf "$t"; mkdir -p "$t"
  # A folder whose entries span many clusters: 400 files, each 4 slots.
  mmd -i "$img" ::/MANY
  for i in $(seq 0 399); do blob $((1000 + i)) $((i * 37 % 9000 + 1)) "$t/f$i"; done
  for i in $(seq 0 399); do echo "$t/f$i"; echo "::/MANY/long file name number $(printf %03d "$i").txt"; done \
    | xargs -d '\n' -n 2 mcopy -i "$img"
  for i in $(seq 0 3 399); do echo "::/MANY/long file name number $(printf %03d "$i").txt"; done \
    | xargs -d '\n' mdel -i "$img"
  # A 16-level tree with a file on each level; the file of every odd level deleted,
  # then the levels from 12 down deleted whole.
  p=""
  for l in $(seq 1 16); do
    p="$p/level $l"
    mmd -i "$img" "::$p"
    blob $((2000 + l)) $((l * 1500)) "$t/d$l"
    mcopy -i "$img" "$t/d$l" "::$p/file at level $l.bin"
    [ $((l % 2)) -eq 1 ] && mdel -i "$img" "::$p/file at level $l.bin"
  done
  mdeltree -i "$img" "::/level 1/level 2/level 3/level 4/level 5/level 6/level 7/level 8/level 9/level 10/level 11/level 12"
  # Chinese long names, one with a CP936 short name.
  mmd -i "$img" "::/中文"
  blob 3001 5000 "$t/c1"; mcopy -i "$img" "$t/c1" "::/中文/第一季度报告.docx"
  blob 3002 123 "$t/c2"; mcopy -i "$img" "$t/c2" "::/中文/年终总结.txt"
  blob 3003 9000 "$t/c3"; mcopy -i "$img" "$t/c3" "::/中文/keep me.txt"
  cp936_patch "$img" "年终总结.txt" "年终总结.TXT"
  mdel -i "$img" "::/中文/第一季度报告.docx" "::/中文/年终总结.txt"
  # Deleted at different times: each file's clusters are taken by the next one.
  mmd -i "$img" ::/TIMES
  for i in 1 2 3 4; do
    blob $((4000 + i)) $((i * 3000)) "$t/g$i"
    mcopy -i "$img" "$t/g$i" "::/TIMES/gen$i.dat"
    mdel -i "$img" "::/TIMES/gen$i.dat"
  done
  # A deleted folder whose clusters are partly reused by files written later.
  mmd -i "$img" ::/OLD ::/OLD/SUB
  for i in 1 2 3 4 5; do
    blob $((6000 + i)) $((i * 2500)) "$t/o$i"; mcopy -i "$img" "$t/o$i" "::/OLD/old file $i.txt"
    blob $((6100 + i)) $((i * 700)) "$t/s$i"; mcopy -i "$img" "$t/s$i" "::/OLD/SUB/sub $i.txt"
  done
  mdeltree -i "$img" ::/OLD
  blob 6200 6000 "$t/n1"; mcopy -i "$img" "$t/n1" "::/new after old.bin"
  blob 6201 2000 "$t/n2"; mcopy -i "$img" "$t/n2" "::/NEW2.BIN"
  # A deleted folder of 150 long-named files: its entries span several clusters,
  # of which only the first is reached from its entry once the chain is cleared.
  mmd -i "$img" ::/BIGDEL
  for i in $(seq 0 149); do blob $((7000 + i)) 1000 "$t/bd$i"; echo "$t/bd$i"; echo "::/BIGDEL/deleted folder member $(printf %03d "$i").txt"; done \
    | xargs -d '\n' -n 2 mcopy -i "$img"
  mdeltree -i "$img" ::/BIGDEL
  # Last, so that nothing written later takes its clusters.
  # A fragmented file: it fills the holes that deleted files left between live ones.
  mmd -i "$img" ::/FRAG
  for i in $(seq 1 6); do
    blob $((5000 + i)) 8192 "$t/a$i"; mcopy -i "$img" "$t/a$i" "::/FRAG/a$i.bin"
    blob $((5100 + i)) 8192 "$t/b$i"; mcopy -i "$img" "$t/b$i" "::/FRAG/b$i.bin"
  done
  mdel -i "$img" ::/FRAG/b1.bin ::/FRAG/b2.bin ::/FRAG/b3.bin ::/FRAG/b4.bin ::/FRAG/b5.bin ::/FRAG/b6.bin
  # mtools takes the first free cluster from the FSInfo hint on FAT32; pointing the
  # hint at cluster 2 makes it fill the holes there too.
  [ "$2" = 32 ] && python3 - "$img" <<'PY'
import struct, sys
f = open(sys.argv[1], "r+b")
f.seek(struct.unpack_from("<H", open(sys.argv[1], "rb").read(64), 48)[0] * 512 + 492)
f.write(struct.pack("<I", 2))
PY
  blob 5200 40000 "$t/big"; mcopy -i "$img" "$t/big" "::/FRAG/fragmented.bin"
  mdel -i "$img" ::/FRAG/fragmented.bin
}

case " $which " in *" fat32 "*) make_fat "$out/stress-fat32.img" 32 $((300 * 1024)) 8 ;; esac
case " $which " in *" fat16 "*) make_fat "$out/stress-fat16.img" 16 $((32 * 1024)) 4 ;; esac

# FAT32 with 512-byte clusters: a file that starts 6 clusters before the end of the
# volume and goes on in the holes at its start (the FSInfo hint sends mtools there),
# so its recovery must wrap from the last cluster to the first data sector.
make_wrap() {
  local img=$1
  rm -f "$img"
  mkfs.fat -C --invariant -i 5EED0002 -F 32 -s 1 "$img" 40960 >/dev/null 2>&1
  local t=$work/w; rm -rf "$t"; mkdir -p "$t"
  for i in 1 2 3; do blob $((9000 + i)) 10000 "$t/w$i"; mcopy -i "$img" "$t/w$i" "::/W$i.BIN"; done
  mdel -i "$img" ::/W2.BIN
  python3 - "$img" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read(512)
rs, nf = struct.unpack_from("<H", d, 14)[0], d[16]
tot, spf, fsi = struct.unpack_from("<I", d, 32)[0], struct.unpack_from("<I", d, 36)[0], struct.unpack_from("<H", d, 48)[0]
limit = (tot - rs - nf * spf) // d[13] + 2
with open(sys.argv[1], "r+b") as f:
    f.seek(fsi * 512 + 492); f.write(struct.pack("<I", limit - 6))
PY
  blob 9100 20000 "$t/wx"; mcopy -i "$img" "$t/wx" ::/WRAPPED.BIN
  mdel -i "$img" ::/WRAPPED.BIN
}

# FAT12 names: accents (short names in code page 850), a name of three dots, NT
# lower-case flags, a long Chinese name of three pieces.
make_names() {
  local img=$1
  rm -f "$img"
  mkfs.fat -C --invariant -i 5EED0003 -F 12 "$img" 1440 >/dev/null
  local n i=0
  for n in "café au lait.txt" "ÉCOLE.TXT" "über.txt" "a.b.c.d" "x" "lower.txt" "MiXeD.TxT" \
           "名字很长的文件名字很长的文件名字很长的文件名字很长的文件.txt" "kept.txt"; do
    i=$((i + 1)); blob $((9200 + i)) 777 "$work/n"; mcopy -i "$img" "$work/n" "::/$n"
  done
  for n in "café au lait.txt" "ÉCOLE.TXT" "über.txt" "a.b.c.d" "x" "lower.txt" "MiXeD.TxT" \
           "名字很长的文件名字很长的文件名字很长的文件名字很长的文件.txt"; do
    mdel -i "$img" "::/$n"
  done
}

case " $which " in *" fat32 "*) make_wrap "$out/stress-wrap-fat32.img" ;; esac
case " $which " in *" fat16 "*) make_names "$out/stress-names-fat12.img" ;; esac

if [[ " $which " == *" ntfs "* ]] && command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null && [ -e /dev/fuse ]; then
  img=$out/stress-ntfs.img
  rm -f "$img"; truncate -s 64M "$img"
  mkntfs -q -F -f -s 512 -c 4096 -L stress -T "$img" >/dev/null 2>&1
  mkdir -p "$work/m"; m=$work/m
  ntfs-3g -o no_def_opts "$img" "$m"
  mkdir "$m/many"
  for i in $(seq 0 499); do blob $((1000 + i)) $((i * 37 % 9000)) "$m/many/long file name number $(printf %03d "$i").txt"; done
  p=$m
  for l in $(seq 1 16); do p="$p/level $l"; mkdir "$p"; blob $((2000 + l)) $((l * 1500)) "$p/file at level $l.bin"; done
  mkdir "$m/中文"
  blob 3001 5000 "$m/中文/第一季度报告.docx"; blob 3002 123 "$m/中文/年终总结.txt"; blob 3003 9000 "$m/中文/keep me.txt"
  mkdir "$m/frag"
  for i in $(seq 1 6); do blob $((5000 + i)) 8192 "$m/frag/a$i.bin"; blob $((5100 + i)) 8192 "$m/frag/b$i.bin"; done
  mkdir "$m/old" "$m/old/sub"
  for i in 1 2 3 4 5; do blob $((6000 + i)) $((i * 2500)) "$m/old/old file $i.txt"; blob $((6100 + i)) $((i * 700)) "$m/old/sub/sub $i.txt"; done
  sync
  rm "$m"/many/long\ file\ name\ number\ *[0369].txt
  q=$m; for l in $(seq 1 16); do q="$q/level $l"; [ $((l % 2)) -eq 1 ] && rm "$q/file at level $l.bin"; done
  rm -r "$m/level 1/level 2/level 3/level 4/level 5/level 6/level 7/level 8/level 9/level 10/level 11/level 12"
  rm "$m/中文/第一季度报告.docx" "$m/中文/年终总结.txt"
  rm "$m"/frag/b*.bin; sync
  blob 5200 40000 "$m/frag/fragmented.bin"; sync; rm "$m/frag/fragmented.bin"
  mkdir "$m/times"
  for i in 1 2 3 4; do blob $((4000 + i)) $((i * 3000)) "$m/times/gen$i.dat"; sync; rm "$m/times/gen$i.dat"; sync; done
  rm -r "$m/old"; sync
  # New files and a new folder take the freed records and clusters of "old".
  mkdir "$m/newer"; sleep 6
  for i in 1 2 3; do blob $((6200 + i)) 6000 "$m/newer/new $i.bin"; done
  umount "$m"

  # A deleted folder whose record a folder made more than five seconds later takes
  # again, names beyond ASCII, a DOS name beside the long one, and a hard link.
  img=$out/stress-ntfs-reuse.img
  rm -f "$img"; truncate -s 16M "$img"
  mkntfs -q -F -f -s 512 -c 4096 -T "$img" >/dev/null 2>&1
  ntfs-3g -o no_def_opts "$img" "$m"
  mkdir "$m/A" "$m/B" "$m/C"
  blob 8001 3000 "$m/A/f1.bin"; blob 8002 5000 "$m/A/f2.bin"
  blob 8003 100 "$m/B/emoji 😀 smile.txt"; blob 8004 200 "$m/B/café.txt"
  blob 8005 300 "$m/B/long name.txt"
  setfattr -n system.ntfs_dos_name -v "LONGNA~1.TXT" "$m/B/long name.txt"
  blob 8006 6000 "$m/B/linked.bin"; ln "$m/B/linked.bin" "$m/C/second-link.bin"
  umount "$m"; ntfs-3g -o no_def_opts "$img" "$m"
  rm -r "$m/A"
  rm "$m/B/emoji 😀 smile.txt" "$m/B/café.txt" "$m/B/long name.txt" "$m/B/linked.bin" "$m/C/second-link.bin"
  umount "$m"; sleep 6
  # Mounted afresh, ntfs-3g hands out the lowest free record: the one of A.
  ntfs-3g -o no_def_opts "$img" "$m"; mkdir "$m/NEW"; umount "$m"

  # Names: control bytes, characters that Windows refuses, 255 characters in ASCII,
  # in Chinese (765 bytes of UTF-8) and in characters beyond the BMP; and a deleted
  # folder whose own record lost its file name (its record holds an attribute list).
  img=$out/stress-ntfs-names.img
  rm -f "$img"; truncate -s 16M "$img"
  mkntfs -q -F -f -s 512 -c 4096 -T "$img" >/dev/null 2>&1
  ntfs-3g -o no_def_opts "$img" "$m"
  A=$(python3 -c 'print("a" * 251 + ".txt")'); C=$(python3 -c 'print("中" * 251 + ".txt")')
  E=$(python3 -c 'print("\U0001F600" * 125 + ".txt")')
  for n in $'new\nline.txt' $'tab\there' 'back\slash' 'colon:x?*<>|"' ' lead space' 'trail.' "$A" "$C" "$E"; do
    blob 9300 100 "$m/$n"
  done
  D=$(python3 -c 'print("中" * 251 + ".dir")')
  mkdir "$m/$D"
  for n in "$A" "$C" "$E"; do blob 9301 1000 "$m/$D/$n"; done
  sync; rm -r "$m"/*; umount "$m"
fi
ls -l "$out"/stress-*.img
