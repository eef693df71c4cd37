#!/usr/bin/env bash
# Scanning a disk-image container against scanning the same raw image, and against
# fls -rd of The Sleuth Kit on the same container. Not a test: it prints figures.
#
# Makes (once, under bench/out/) a 1 GiB FAT32 image with about 8,000 files in 400
# folders, a third of them deleted (mkfs.fat + mtools, seeded), converts it to every
# container kind (qemu-img: vpc, vhdx, vmdk, qcow2; ewfacquire: compressed E01 in
# 256 MiB segments; split: 128 MiB pieces, their holes dug again), and the NTFS image
# of 200,000 files of bench/ntfs_bench.sh (made by it when missing) to a compressed
# E01. Each container is timed with a warm page cache (hyperfine, see
# bench/timing.sh), side by side:
#   trovanto-cli scan RAW   trovanto-cli scan CONTAINER   fls -rd CONTAINER
# (fls cannot read qcow2; it is left out there), with the peak memory of each scan
# (/usr/bin/time -v, a separate run). The goals: at most 1.5 times the raw scan's
# time, and no slower than fls on the same container; in E01, NTFS at most 1.5 times
# its raw time, FAT32 at most twice its raw CPU time. The E01 scan decodes chunks
# ahead on more threads (half the cores, six at most), so it gains most on a machine
# with idle cores.
#
# Usage: bench/container_bench.sh [--rebuild]
#   TVO_CLI overrides build/trovanto-cli; BENCH_RUNS, BENCH_SLOW: see bench/timing.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out"
img="$out/fat32-1g.img"
ntfsImg="$out/ntfs-200k.img"
cdir="$out/containers"
cli=${TVO_CLI:-$top/build/trovanto-cli}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$out"

# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"

need_tools mkfs.fat mcopy mdel qemu-img ewfacquire split fallocate fls

make_image() {
  echo "making $img" >&2
  rm -rf "$out/ctree" "$img" "$cdir"
  write_bench_tree "$out/ctree" 400 96 20261225 3
  mkfs.fat -C --invariant -i 20261225 -n BENCH -F 32 "$img" $((1024 * 1024)) >/dev/null
  mcopy -s -i "$img" "$out"/ctree/* ::/
  python3 - "$out/ctree" <<'PY' | xargs -d '\n' -n 400 mdel -i "$img"
import os, random, sys
root = sys.argv[1]
r = random.Random(8)
for folder in sorted(os.listdir(root)):
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if r.random() < 1 / 3:
            print("::/%s/%s" % (folder, name))
PY
  rm -rf "$out/ctree"
}

make_containers() {
  rm -rf "$cdir"
  mkdir -p "$cdir"
  qemu-img convert -f raw -O vpc -o force_size=on "$img" "$cdir/disk.vhd"
  qemu-img convert -f raw -O vhdx "$img" "$cdir/disk.vhdx"
  qemu-img convert -f raw -O vmdk "$img" "$cdir/disk.vmdk"
  qemu-img convert -f raw -O qcow2 "$img" "$cdir/disk.qcow2"
  ewfacquire -u -q -c fast -S 256MiB -t "$cdir/disk" "$img" >/dev/null
  split -b 128M "$img" "$cdir/disk.img."
  # split writes every byte; the raw image is sparse, so the pieces get their holes
  # back, as a sparse copy of them keeps (the raw and the split scan read alike).
  for piece in "$cdir"/disk.img.a?; do fallocate --dig-holes "$piece"; done
}

if [ "${1:-}" = "--rebuild" ] || [ ! -f "$img" ]; then make_image; fi
[ -f "$cdir/disk.img.aa" ] || make_containers
[ -f "$ntfsImg" ] || "$top/bench/ntfs_bench.sh" --images --only 200k
if [ ! -f "$cdir/ntfs.E01" ] || [ "$ntfsImg" -nt "$cdir/ntfs.E01" ]; then
  echo "making $cdir/ntfs.E01" >&2
  rm -f "$cdir"/ntfs.E??
  ewfacquire -u -q -c fast -S 256MiB -t "$cdir/ntfs" "$ntfsImg" >/dev/null
fi

# Warm the page cache, every file the same way: how a file came into the cache (written
# by a tool, read in small pieces) decides how large its cached pieces are, and that alone
# moved a scan by a third. Each file's cached pages are dropped, then it is read whole.
for f in "$img" "$ntfsImg" "$cdir"/*; do
  dd if="$f" iflag=nocache count=0 status=none
  warm "$f"
done
load_line before

# bench_kind KIND RAW CONTAINER [FLS_ARG...]: the raw scan, the container's and fls on
# the container side by side (no fls without FLS_ARG), then their ratios.
bench_kind() {
  local kind=$1 raw=$2 file=$3
  shift 3
  figures_begin "container-${kind// /-}"
  # The listing must be the raw image's.
  cmp -s <("$cli" scan "$raw" 2>/dev/null) <("$cli" scan "$file" 2>/dev/null) ||
    { echo "$kind: listing differs" >&2; exit 1; }
  local args=("scan raw" "$(q "$cli" scan "$raw")" "scan $kind" "$(q "$cli" scan "$file")")
  [ $# = 0 ] || args+=("fls -rd $kind" "$(q fls -rd "$@")")
  compare "${args[@]}"
  echo
  echo "$kind: ${file##*/} (raw: ${raw##*/})"
  report table
  report ratio "scan $kind" "scan raw" "(goal: <= 1.5)"
  report cpu-ratio "scan $kind" "scan raw" "$([ "$kind" = "E01 FAT32" ] && echo "(goal: <= 2)")"
  [ $# = 0 ] || report ratio "scan $kind" "fls -rd $kind" "(goal: <= 1)"
}

bench_kind "E01 FAT32" "$img" "$cdir/disk.E01" "$cdir/disk.E01"
bench_kind "E01 NTFS" "$ntfsImg" "$cdir/ntfs.E01" "$cdir/ntfs.E01"
bench_kind VHD "$img" "$cdir/disk.vhd" "$cdir/disk.vhd"
bench_kind VHDX "$img" "$cdir/disk.vhdx" "$cdir/disk.vhdx"
bench_kind VMDK "$img" "$cdir/disk.vmdk" "$cdir/disk.vmdk"
bench_kind qcow2 "$img" "$cdir/disk.qcow2"
bench_kind split "$img" "$cdir/disk.img.aa" "$cdir"/disk.img.a?
echo
load_line after
