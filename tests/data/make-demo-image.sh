#!/usr/bin/env bash
# Makes demo-fat16.img.xz, the small volume that ./run.sh analyses and scans: an
# 8 MiB FAT16 volume (mkfs.fat, label TVODEMO, id 2025DE70) filled with mtools:
#   /README.TXT                                    kept
#   /会议记录 2025.docx                            deleted (mdel)
#   /空文件.txt                                    0 bytes, deleted
#   /DOCS/Quarterly Report 2025 (final).txt        deleted
#   /DOCS/notes.txt, /DOCS/项目计划书.txt           kept
#   /PHOTOS/holiday photo 001.jpg  (120 KiB)       kept
#   /PHOTOS/holiday photo 002.jpg  (60 KiB)        deleted
#   /PROJECTS/SRC/main.c, long module name.cpp     kept
#   /PROJECTS/DATA/measurements.bin (64 KiB)       deleted
#   /ARCHIVE/2024/...  a folder tree of five files deleted whole (mdeltree)
# File contents come from a seeded generator, names and times are fixed, so a
# second run makes the same bytes. Needs dosfstools, mtools, perl and xz-utils;
# no root, no mounting.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export SOURCE_DATE_EPOCH=1735689600  # 2025-01-01: mtools stamps new entries with it
# mtools writes short names in a one-byte code page only (850 here): a Chinese name
# gets a placeholder short name ("_____   TXT") and lives in its long-name entries.
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null TZ=UTC
# Long names are UTF-8 on this side; mtools turns them into UTF-16 long-name entries.
export LC_ALL=C.UTF-8

img="$work/demo-fat16.img"
mkfs.fat -F 16 -s 2 -C --invariant -i 2025DE70 -n TVODEMO "$img" 8192 >/dev/null

# content NAME SEED BYTES: pseudo-random bytes (xorshift32), text when TEXT=1.
content() {
  perl -e '
    my ($seed, $n, $text) = @ARGV;
    my $x = $seed & 0xFFFFFFFF; $x = 1 if $x == 0;
    my @words = qw(recover sector cluster folder deleted volume table entry data file);
    my $out = "";
    while (length($out) < $n) {
      $x ^= ($x << 13) & 0xFFFFFFFF; $x ^= $x >> 17; $x ^= ($x << 5) & 0xFFFFFFFF;
      if ($text) { $out .= $words[$x % @words] . (($x >> 8) % 9 ? " " : ".\n"); }
      else { $out .= pack("V", $x); }
    }
    print substr($out, 0, $n);
  ' "$2" "$3" "${TEXT:-0}" >"$work/$1"
}

put() {  # put LOCAL_NAME DOS_PATH
  mcopy -i "$img" "$work/$1" "::$2"
}

mmd -i "$img" ::/DOCS ::/PHOTOS ::/PROJECTS ::/PROJECTS/SRC ::/PROJECTS/DATA \
  ::/ARCHIVE ::/ARCHIVE/2024 ::/ARCHIVE/2024/Q4

TEXT=1 content readme 1 700;      put readme "/README.TXT"
content docx 2 20480;             put docx "/会议记录 2025.docx"
: >"$work/empty";                 put empty "/空文件.txt"
TEXT=1 content report 3 5000;     put report "/DOCS/Quarterly Report 2025 (final).txt"
TEXT=1 content notes 4 1200;      put notes "/DOCS/notes.txt"
TEXT=1 content plan 5 9000;       put plan "/DOCS/项目计划书.txt"
content photo1 6 122880;          put photo1 "/PHOTOS/holiday photo 001.jpg"
content photo2 7 61440;           put photo2 "/PHOTOS/holiday photo 002.jpg"
TEXT=1 content mainc 8 3000;      put mainc "/PROJECTS/SRC/main.c"
TEXT=1 content module 9 4097;     put module "/PROJECTS/SRC/long module name.cpp"
content measure 10 65536;         put measure "/PROJECTS/DATA/measurements.bin"
TEXT=1 content a1 11 2048;        put a1 "/ARCHIVE/2024/budget.txt"
content a2 12 20000;              put a2 "/ARCHIVE/2024/scan 0001.png"
TEXT=1 content a3 13 1;           put a3 "/ARCHIVE/2024/one byte.txt"
TEXT=1 content a4 14 8192;        put a4 "/ARCHIVE/2024/Q4/年终总结.txt"
content a5 15 12345;              put a5 "/ARCHIVE/2024/Q4/chart.dat"

mdel -i "$img" "::/会议记录 2025.docx" "::/空文件.txt" \
  "::/DOCS/Quarterly Report 2025 (final).txt" "::/PHOTOS/holiday photo 002.jpg" \
  "::/PROJECTS/DATA/measurements.bin"
mdeltree -i "$img" ::/ARCHIVE

xz -9 -c "$img" >"$here/demo-fat16.img.xz"
