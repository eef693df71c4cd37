#!/usr/bin/env bash
# Makes ui-fat16.img.xz, the 16 MiB FAT16 volume that the window's tests scan:
#   /KEEP/                 an existing folder holding a deleted file (GONE.TXT)
#   /OLD/ (deleted)        a deleted folder holding deleted files A.TXT, B.TXT
#   /PHOTO.JPG (deleted)   a deleted file in the root folder, 3000 bytes
#   /NOTES.TXT (deleted)   a deleted file in the root folder, 12 bytes
#   /LIVE.TXT              a live file
#   /LOST/INNER/ (deleted) a deleted folder whose root entry was taken over by the
#                          empty file /ZZ.TXT, so only the second scan finds its
#                          clusters (both still hold "." and "..")
# Every value that would be random or time-based is fixed. Needs dosfstools,
# mtools and xz-utils; no root, no mounting.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000 MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 TZ=UTC

img="$work/ui-fat16.img"
mkfs.fat -F 16 -C --invariant -i 5a5a5a5a -n TVOUITEST "$img" 16384 >/dev/null

head -c 3000 /dev/zero | tr '\0' 'P' >"$work/photo.jpg"
printf 'hello notes\n' >"$work/notes.txt"
printf 'alive\n' >"$work/live.txt"
printf 'gone\n' >"$work/gone.txt"
printf 'file a\n' >"$work/a.txt"
printf 'file b\n' >"$work/b.txt"
printf 'lost inner\n' >"$work/inner.txt"
: >"$work/zz.txt"

mmd -i "$img" ::/LOST ::/LOST/INNER
mcopy -i "$img" "$work/inner.txt" ::/LOST/INNER/INNER.TXT
mmd -i "$img" ::/KEEP ::/OLD
mcopy -i "$img" "$work/gone.txt" ::/KEEP/GONE.TXT
mcopy -i "$img" "$work/a.txt" ::/OLD/A.TXT
mcopy -i "$img" "$work/b.txt" ::/OLD/B.TXT
mcopy -i "$img" "$work/photo.jpg" ::/PHOTO.JPG
mcopy -i "$img" "$work/notes.txt" ::/NOTES.TXT
mcopy -i "$img" "$work/live.txt" ::/LIVE.TXT

mdel -i "$img" ::/KEEP/GONE.TXT
mdeltree -i "$img" ::/OLD
mdel -i "$img" ::/PHOTO.JPG ::/NOTES.TXT
mdeltree -i "$img" ::/LOST
# LOST's entry is the first slot of the root folder: the empty file takes it over.
mcopy -i "$img" "$work/zz.txt" ::/ZZ.TXT

xz -9 -c "$img" >"$here/ui-fat16.img.xz"
