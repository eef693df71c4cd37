#!/usr/bin/env bash
# Speed and memory of the NTFS scan and of the NTFS recovery, against The Sleuth
# Kit, ntfsundelete and the floor on the same images. Not a test: it prints figures.
#
# Makes (once, under bench/out/; needs root and FUSE) NTFS images with mkntfs and
# ntfs-3g, seeded; in each a third of the files deleted one by one and one folder in
# 50 deleted whole:
#   ntfs-2k.img    256 MiB, about 2,000 files (1 B .. 48 KiB) in 100 folders
#   ntfs-20k.img   2 GiB, about 20,000 files (1 B .. 48 KiB) in 1,000 folders
#   ntfs-200k.img  2 GiB, about 200,000 small files (1 B .. 2 KiB) in 1,000 folders
#   ntfs-2m.img    12 GiB (sparse, about 8 GiB on disk), about 2,000,000 small files
#                  (1 B .. 2 KiB) in 10,000 folders; about 10 minutes to make
# then times each with a warm page cache (hyperfine, see bench/timing.sh), side by side:
#   trovanto-cli scan IMG   ntfsundelete -s IMG   the floor   fls -rd IMG
#   trovanto-cli analyze IMG   /bin/true   (the start-up against a bare process start)
#   trovanto-cli recover IMG --to DIR --all --keep-paths   tsk_recover IMG DIR
#   cp -r of the recovered tree   (all three in one tmpfs, $BENCH_TMPFS or /dev/shm)
# with the peak memory of each (/usr/bin/time -v, a separate run). The floor is
# build/bench_floor reading the whole $MFT by its runs (bench/floor_ranges.py). After
# the images, the growth per 10 times the files. A last image,
#   ntfs-comp.img  2,000 deleted files (1 KiB .. 256 KiB of words) of a compressed
#                  folder (ntfs-3g -o compression)
# times the recovery of compressed files against tsk_recover and compares what the
# two wrote.
#
# Usage: bench/ntfs_bench.sh [--rebuild] [--images] [--only 2k,20k,200k,2m,comp]
#   --images  only make the images that are missing (all of them with --rebuild)
#   TVO_CLI overrides build/trovanto-cli; BENCH_RUNS, BENCH_SLOW: see bench/timing.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out"
cli=${TVO_CLI:-$top/build/trovanto-cli}
mkdir -p "$out"
# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"
rebuild=0 imagesOnly=0 only="2k,20k,200k,2m,comp"
while [ $# -gt 0 ]; do
  case $1 in
    --rebuild) rebuild=1 ;;
    --images) imagesOnly=1 ;;
    --only) only=$2; shift ;;
    *) echo "usage: $0 [--rebuild] [--images] [--only 2k,20k,200k,2m,comp]" >&2; exit 2 ;;
  esac
  shift
done
wanted() { [[ ",$only," == *",$1,"* ]]; }

if [ $imagesOnly = 1 ]; then
  for tool in mkntfs ntfs-3g setfattr python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
  done
else
  need_tools mkntfs ntfs-3g setfattr fls istat fsstat tsk_recover ntfsundelete
fi

# The shape of each image: size, folders, files per folder, largest file, digits of
# the folder numbers.
declare -A shape=(
  [2k]="256M 100 20 49152 4"
  [20k]="2G 1000 20 49152 4"
  [200k]="2G 1000 200 2048 4"
  [2m]="12G 10000 200 2048 5"
)

make_image() {  # IMG SIZE FOLDERS FILES_PER_FOLDER MAX_SIZE DIGITS
  local img=$1 base=${1##*/} started=$SECONDS
  local mnt="$out/mnt-${base%.img}"
  echo "making $img" >&2
  rm -f "$img"
  mkdir -p "$mnt"
  truncate -s "$2" "$img"
  mkntfs -q -Q -F -s 512 -c 4096 -L bench "$img" >/dev/null 2>&1
  ntfs-3g "$img" "$mnt"
  python3 - "$mnt" "$3" "$4" "$5" "$6" <<'PY'
import os, random, shutil, sys
root, folders, per, biggest, digits = sys.argv[1], *map(int, sys.argv[2:])
r = random.Random(20261222)
for d in range(folders):
    folder = os.path.join(root, "folder%0*d" % (digits, d))
    os.mkdir(folder)
    for f in range(per):
        name = "file %03d of folder %0*d.dat" % (f, digits, d) if f % 4 == 0 else "F%03d.BIN" % f
        with open(os.path.join(folder, name), "wb") as h:
            h.write(r.randbytes(r.randint(1, biggest)))
r = random.Random(7)
trees = set(r.sample(range(folders), folders // 50))
for d in range(folders):
    folder = os.path.join(root, "folder%0*d" % (digits, d))
    if d in trees:
        shutil.rmtree(folder)
        continue
    for name in sorted(os.listdir(folder)):
        if r.random() < 1 / 3:
            os.remove(os.path.join(folder, name))
PY
  umount "$mnt"
  rmdir "$mnt"
  echo "made $img in $((SECONDS - started)) s" >&2
}

make_compressed_image() {  # IMG
  local img=$1 base=${1##*/}
  local mnt="$out/mnt-${base%.img}"
  echo "making $img" >&2
  rm -f "$img"
  mkdir -p "$mnt"
  truncate -s 512M "$img"
  mkntfs -q -Q -F -s 512 -c 4096 -L comp "$img" >/dev/null 2>&1
  ntfs-3g -o compression "$img" "$mnt"
  mkdir "$mnt/packed"
  setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/packed"
  python3 - "$mnt/packed" <<'PY'
import os, random, sys
root = sys.argv[1]
r = random.Random(20261225)
words = [bytes(r.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(r.randint(2, 9))) for _ in range(3000)]
for i in range(2000):
    size = r.randint(1024, 256 << 10)
    out = bytearray()
    while len(out) < size:
        out += r.choice(words) + (b"\n" if r.random() < 0.1 else b" ")
    with open(os.path.join(root, "doc%04d.txt" % i), "wb") as f:
        f.write(out[:size])
PY
  sync
  rm -f "$mnt"/packed/*
  umount "$mnt"
  rmdir "$mnt"
}

ensure_image() {  # NAME
  local img="$out/ntfs-$1.img"
  if [ "$rebuild" = 1 ] || [ ! -f "$img" ]; then
    # shellcheck disable=SC2086  # the shape's words are the arguments
    if [ "$1" = comp ]; then make_compressed_image "$img"; else make_image "$img" ${shape[$1]}; fi
  fi
}

tmp=$(bench_tmpfs)
trap 'rm -rf "$tmp"' EXIT

bench_image() {  # NAME
  local name=$1 img="$out/ntfs-$1.img" ranges fl
  figures_begin "ntfs-$name"
  ranges=$(floor_ranges "$img")
  fl=$(floor_label "$ranges")
  warm "$img"
  echo
  load_line before
  local scan und flr
  scan=$(q "$cli" scan "$img")
  und=$(q ntfsundelete -s "$img")
  flr=$(q "$floor" "$img" "$ranges")
  peak_run "trovanto-cli scan" "$scan"
  peak_run "ntfsundelete -s" "$und"
  peak_run "$fl" "$flr"
  # fls's own run under /usr/bin/time gives the count of deleted files.
  peak_run -o "$out/fls.txt" "fls -rd" "$(q fls -rd "$img")"
  echo "image: $img ($(du -h --apparent-size "$img" | cut -f1)), deleted files listed by fls: $(grep -c '/r \*' "$out/fls.txt" || true)"
  rm -f "$out/fls.txt"
  side_by_side "trovanto-cli scan" "$scan" "ntfsundelete -s" "$und" "$fl" "$flr" "fls -rd" "$(q fls -rd "$img")"
  compare "trovanto-cli analyze" "$(q "$cli" analyze "$img")" "/bin/true" "$(q /bin/true)"

  recovery_figures "$img"
  echo "$nTvo" >"$out/ntfs-$name.recovered"

  report table
  local goalUnd="(goal: <= 0.5)"
  [ "$name" != 2k ] || goalUnd="(goal: no slower, <= 1)"
  report ratio "trovanto-cli scan" "ntfsundelete -s" "$goalUnd"
  report ratio "trovanto-cli scan" "$fl" "(goal: <= 2)"
  report ratio "trovanto-cli scan" "fls -rd"
  report ratio "trovanto-cli recover --all" "tsk_recover" "(goal: <= 0.6 at 200k)"
  report ratio "trovanto-cli recover --all" "cp -r of the recovered tree"
  report per "trovanto-cli recover --all" "$nTvo" file
  report minus "trovanto-cli analyze" "/bin/true" "(goal: <= 2 ms)"
  echo "goals: peak <= 64 MiB (scan and recovery, 2M files included)"
  load_line after
}

bench_compressed() {
  local img="$out/ntfs-comp.img"
  figures_begin ntfs-comp
  warm "$img"
  echo
  echo "image: $img (compressed files)"
  compare -i -c "$(q rm -rf "$tmp/tvo" "$tmp/tsk")" \
    -p "$(empty_dir "$tmp/tvo")" "trovanto-cli recover --all" \
    "$(q "$cli" recover "$img" --to "$tmp/tvo" --all --keep-paths)" \
    -p "$(empty_dir "$tmp/tsk")" "tsk_recover" "$(q tsk_recover "$img" "$tmp/tsk")"
  # One more run of each to compare what they wrote (the cleanup took the trees).
  rm -rf "$tmp/tvo" "$tmp/tsk"
  mkdir -p "$tmp/tvo" "$tmp/tsk"
  "$cli" recover "$img" --to "$tmp/tvo" --all --keep-paths >/dev/null 2>&1 || [ $? = 1 ]
  tsk_recover "$img" "$tmp/tsk" >/dev/null
  local same=0 f
  for f in "$tmp"/tvo/packed/*; do
    if cmp -s "$f" "$tmp/tsk/packed/${f##*/}"; then same=$((same + 1)); fi
  done
  report note "trovanto-cli recover --all" "($(find "$tmp/tvo" -type f | wc -l) files)"
  report note "tsk_recover" "($(find "$tmp/tsk" -type f | wc -l) files)"
  rm -rf "$tmp/tvo" "$tmp/tsk"
  report table
  report ratio "trovanto-cli recover --all" "tsk_recover"
  echo "files equal to what tsk_recover wrote: $same"
}

for name in 2k 20k 200k 2m comp; do
  if wanted "$name"; then ensure_image "$name"; fi
done
[ $imagesOnly = 0 ] || exit 0

for name in 2k 20k 200k 2m; do
  if wanted "$name"; then bench_image "$name"; fi
done
if wanted comp; then bench_compressed; fi

# Growth per 10 times the files, from the images timed in this run.
figures_begin ntfs-growth
sources=()
for name in 20k 200k 2m; do
  if wanted "$name"; then sources+=("$name:$out/ntfs-$name.figures"); fi
done
[ ${#sources[@]} -ge 2 ] || exit 0
report merge "${sources[@]}"
echo
echo "growth per 10 times the files:"
for pair in "20k 200k" "200k 2m"; do
  read -r a b <<<"$pair"
  if ! wanted "$a" || ! wanted "$b"; then continue; fi
  report ratio "$b: trovanto-cli scan" "$a: trovanto-cli scan" "(goal: <= 10)"
  report ratio "$b: ntfsundelete -s" "$a: ntfsundelete -s"
  fa=$(floor_label "$out/ntfs-$a.ranges") fb=$(floor_label "$out/ntfs-$b.ranges")
  report ratio "$b: $fb" "$a: $fa"
done
if wanted 20k && wanted 2m; then
  report ratio-per "2m: trovanto-cli recover --all" "$(cat "$out/ntfs-2m.recovered")" \
    "20k: trovanto-cli recover --all" "$(cat "$out/ntfs-20k.recovered")" "(goal: <= 1.5)"
fi
