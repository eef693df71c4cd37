#!/usr/bin/env bash
# Makes recover-same-names.img.xz, the volume on which the recover tests check that
# finds whose output names collide are all written: a 34 MiB FAT32 volume (mkfs.fat
# -F 32, 512-byte clusters) with
#   LETTERS/a.txt ... j.txt   ten files deleted with mdel: short names only, so each
#                             loses its first character and all read "?.TXT"
#   ARCHIVE/a.txt, BRCHIVE/a.txt
#                             two folders deleted with mdeltree: both read "?RCHIVE"
# copied with mtools into a fresh volume (so each file lies in one piece); nothing is
# written after the deletions. A file's bytes come from the generator of
# seeded-files.sh, seeded by its number (below), so the tests rebuild them.
# Needs dosfstools, mtools, python3 and xz-utils; no root, no mounting.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/data/seeded-files.sh
source "$here/seeded-files.sh"
fix_mtools_env

# seed, size, path on the volume. Keep in step with tests/cli/recover_cli_test.cpp:
# LETTERS/<letter k> (k = 0 for a) has seed 40 + k and 700 + 300 * k bytes.
files=()
k=0
for letter in a b c d e f g h i j; do
  files+=("$((40 + k)) $((700 + 300 * k)) LETTERS/$letter.txt")
  k=$((k + 1))
done
files+=("50 900 ARCHIVE/a.txt" "51 1300 BRCHIVE/a.txt")

img="$work/recover-same-names.img"
mkfs.fat -F 32 -C --invariant -i 32320016 -s 1 "$img" 34816 >/dev/null
mmd -i "$img" ::/LETTERS ::/ARCHIVE ::/BRCHIVE
for entry in "${files[@]}"; do
  read -r seed size path <<<"$entry"
  gen "$seed" "$size" "$work/data"
  mcopy -i "$img" "$work/data" "::/$path"
done
mdel -i "$img" ::/LETTERS/{a,b,c,d,e,f,g,h,i,j}.txt
mdeltree -i "$img" ::/ARCHIVE ::/BRCHIVE
xz -9 -c "$img" >"$here/recover-same-names.img.xz"
