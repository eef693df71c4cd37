#!/usr/bin/env bash
# Makes names-fat16.img.xz: an 8 MiB FAT16 volume (mkfs.fat, label NAMES, id 4E414D45)
# whose deleted files and folders carry the names that today's systems write, copied
# in with mtools (short names in its default code page 850) and deleted with mdel and
# mdeltree:
#   long names whose first character is Chinese (short name '_'), a dot or a space
#   (skipped by the short-name generator), forbidden in short names (+ [ ...: '_'),
#   accented (É is 0x90 in code page 850; Ω, written under code page 437, is 0xEA),
#   or a plain letter;
#   all-lower-case 8.3 names stored as short names only, with the case bits of byte
#   12 (photo.jpg, readme, IMG0001.jpg, notes.TXT);
#   a live folder "docs" (short name only, lower case) holding deleted files, and a
#   deleted folder tree "照片集" with a dot-leading and a Chinese subfolder.
# Keep the list in step with tests/fs/fat/fat_names_image_test.cpp. File contents come
# from a seeded generator and every time is fixed, so a second run makes the same
# bytes. Needs dosfstools, mtools, python3 and xz-utils; no root, no mounting (this
# machine has no kernel vfat driver, so only mtools writes the volume).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export SOURCE_DATE_EPOCH=1735689600
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null TZ=UTC
# Names are UTF-8 on this side; mtools turns them into UTF-16 long-name entries.
export LC_ALL=C.UTF-8

img="$work/names-fat16.img"
mkfs.fat -F 16 -s 2 -C --invariant -i 4E414D45 -n NAMES "$img" 8192 >/dev/null

n=0
put() {  # put DOS_PATH: a new file of a few hundred bytes from the next seed
  n=$((n + 1))
  python3 -c "import random,sys; r=random.Random($n); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(100 + 37 * $n)))" >"$work/f"
  mcopy -i "$img" "$work/f" "::$1"
}

mmd -i "$img" ::/docs ::/照片集 "::/照片集/2024旅行" ::/照片集/.thumbs

put "/README.TXT"
put "/照片.jpg"
put "/会议纪要 2025.docx"
put "/.file.txt.swp"
put "/ space first.txt"
put "/..two dots.txt"
put "/+notes.txt"
put "/[draft] plan.txt"
put "/=equals.txt"
put "/Émile.txt"
put "/Éléonore résumé.txt"
put "/émile lower.txt"
put "/photo.jpg"
put "/readme"
put "/IMG0001.jpg"
put "/notes.TXT"
put "/Mixed Case Letter.txt"
put "/docs/报告.txt"
put "/docs/todo.txt"
put "/docs/.hidden notes"
put "/docs/keep.txt"
put "/照片集/list.txt"
put "/照片集/2024旅行/海边.jpg"
put "/照片集/2024旅行/sunset.jpg"
put "/照片集/.thumbs/Été.png"
# One file written under code page 437, which holds Ω (0xEA) where 850 has none.
printf 'drive n: file="%s" codepage=437\n' "$img" >"$work/mtoolsrc-437"
MTOOLSRC="$work/mtoolsrc-437" mcopy "$work/f" "n:/Ωmega.txt"
MTOOLSRC="$work/mtoolsrc-437" mdel "n:/Ωmega.txt"

mdel -i "$img" "::/照片.jpg" "::/会议纪要 2025.docx" "::/.file.txt.swp" "::/ space first.txt" \
  "::/..two dots.txt" "::/+notes.txt" '::/\[draft] plan.txt' "::/=equals.txt" "::/Émile.txt" \
  "::/Éléonore résumé.txt" "::/émile lower.txt" ::/photo.jpg ::/readme ::/IMG0001.jpg \
  ::/notes.TXT "::/Mixed Case Letter.txt" "::/docs/报告.txt" ::/docs/todo.txt \
  "::/docs/.hidden notes"
mdeltree -i "$img" "::/照片集"

xz -9 -c "$img" >"$here/names-fat16.img.xz"
