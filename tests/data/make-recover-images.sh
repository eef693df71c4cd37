#!/usr/bin/env bash
# Makes the volumes on which the recover tests run `trovanto-cli recover`, each a
# whole raw FAT volume with deleted files, written xz-compressed next to this script:
#   recover-fat16.img.xz  8 MiB FAT16 (mkfs.fat -F 16, 512-byte clusters)
#   recover-fat32.img.xz  34 MiB FAT32 (mkfs.fat -F 32, 512-byte clusters)
# Both hold the same files, copied with mtools into a fresh volume (so each lies in
# one piece), then deleted with mdel and mdeltree; nothing is written after the
# deletions. A file's bytes come from the generator of seeded-files.sh, seeded by
# its number, so the tests rebuild them without a copy.
# Every value that would be random or time-based is fixed, so a second run makes the
# same bytes. Needs dosfstools, mtools, python3 and xz-utils; no root, no mounting.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/data/seeded-files.sh
source "$here/seeded-files.sh"
fix_mtools_env

# The files: seed, size, path on the volume. Keep in step with
# tests/cli/recover_cli_test.cpp.
files=(
  "1 1000 keep-this-file.txt"
  "2 5000 gone-file-one.bin"
  "3 0 empty-file.txt"
  "4 12345 docs/quarterly report.doc"
  "5 100 docs/small.txt"
  "6 3000 old-folder/inner-data.dat"
  "7 1536 exact-three-sectors.bin"
  "8 700 SHORT.TXT"
)

fill() {
  local img=$1
  mmd -i "$img" ::/docs ::/old-folder
  local entry seed size path
  for entry in "${files[@]}"; do
    read -r seed size path <<<"$entry"
    gen "$seed" "$size" "$work/data"
    mcopy -i "$img" "$work/data" "::/$path"
  done
  mdel -i "$img" "::/gone-file-one.bin" "::/empty-file.txt" "::/docs/quarterly report.doc" \
    "::/docs/small.txt" "::/exact-three-sectors.bin" "::/SHORT.TXT"
  mdeltree -i "$img" "::/old-folder"
}

make_fat() {
  local name=$1 bits=$2 kib=$3 id=$4
  local img="$work/$name.img"
  mkfs.fat -F "$bits" -C --invariant -i "$id" -s 1 "$img" "$kib" >/dev/null
  fill "$img"
  xz -9 -c "$img" >"$here/$name.img.xz"
}

make_fat recover-fat16 16 8192 16160001
make_fat recover-fat32 32 34816 32320001
