#!/usr/bin/env bash
# Scanning a disk-image container against scanning the same raw image, and against
# fls -rd of The Sleuth Kit on the same container. Not a test: it prints figures.
#
# Makes (once, under bench/out/) a 1 GiB FAT32 image with about 8,000 files in 400
# folders, a third of them deleted (mkfs.fat + mtools, seeded), converts it to every
# container kind (qemu-img: vpc, vhdx, vmdk, qcow2; ewfacquire: compressed E01 in
# 256 MiB segments; split: 128 MiB pieces, their holes dug again), and the NTFS volume
# of 200,000 files that bench/ntfs_bench.sh makes (bench/out/ntfs-200k.img, when it is
# there) to a compressed E01. With a warm page cache, hyperfine times side by side, in
# one run of at least 5 runs each:
#   trovanto-cli scan CONTAINER   against   trovanto-cli scan RAW   (and fls -rd CONTAINER)
# and prints the mean wall time with its spread, the processor time (user + system,
# every thread), and the ratios to the raw scan of both (fls cannot read qcow2; its
# column is empty there). The goals: a container at most 1.5 times the raw scan's wall
# time, and no slower than fls on the same container; an E01 at most 2 times the raw
# scan's processor time. The E01 scan decodes chunks ahead on more threads (half the
# cores, six at most), so it gains most on a machine with idle cores, and spends more
# processor time than wall time.
#
# Usage: bench/container_bench.sh [--rebuild] [--runs N]   TVO_CLI overrides build/trovanto-cli
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out"
img="$out/fat32-1g.img"
cdir="$out/containers"
cli=${TVO_CLI:-$top/build/trovanto-cli}
export MTOOLS_SKIP_CHECK=1
mkdir -p "$out"

# shellcheck source=bench/timing.sh
source "$top/bench/timing.sh"

need_tools mkfs.fat mcopy mdel qemu-img ewfacquire split fallocate fls hyperfine python3
ntfs="$out/ntfs-200k.img"
runs=10
rebuild=0
while [ $# -gt 0 ]; do
  case $1 in
    --rebuild) rebuild=1 ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: $0 [--rebuild] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
[ "$runs" -ge 5 ] || { echo "at least 5 runs" >&2; exit 2; }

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

if [ "$rebuild" = 1 ] || [ ! -f "$img" ]; then make_image; fi
[ -f "$cdir/disk.img.aa" ] || make_containers
if [ -f "$ntfs" ] && { [ ! -f "$cdir/ntfs.E01" ] || [ "$ntfs" -nt "$cdir/ntfs.E01" ]; }; then
  rm -f "$cdir"/ntfs.E*
  ewfacquire -u -q -c fast -S 4GiB -t "$cdir/ntfs" "$ntfs" >/dev/null
fi

# Warm the page cache, every file the same way: how a file came into the cache (written
# by a tool, read in small pieces) decides how large its cached pieces are, and that alone
# moved a scan by a third. Each file's cached pages are dropped, then it is read whole.
for f in "$img" "$cdir"/* $( [ -f "$ntfs" ] && echo "$ntfs" ); do
  dd if="$f" iflag=nocache count=0 status=none
  dd if="$f" of=/dev/null bs=4M status=none
done

json="$out/container-hyperfine.json"
# side_by_side CMD...: hyperfine over the commands in one run; prints one line per
# command: "mean sd cpu" (seconds: mean wall time, its standard deviation, mean user
# plus system time).
side_by_side() {
  hyperfine -N -w 2 -r "$runs" --export-json "$json" "$@" >/dev/null 2>&1 || { echo "hyperfine failed: $*" >&2; exit 1; }
  python3 - "$json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%.4f %.4f %.4f" % (r["mean"], r["stddev"] or 0.0, r["user"] + r["system"]))
PY
}
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

# The figures mean little on a busy machine: the load is printed with them.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)   runs: $runs each (hyperfine, side by side)"
printf '%-12s %16s %8s %8s %8s %16s %8s\n' kind "scan s (± sd)" "cpu s" "x raw" "cpu x" "fls s (± sd)" "x fls"
for entry in "E01:disk.E01" "VHD:disk.vhd" "VHDX:disk.vhdx" "VMDK:disk.vmdk" "qcow2:disk.qcow2" "split:disk.img.aa" "NTFS-E01:ntfs.E01"; do
  kind=${entry%%:*}
  file=$cdir/${entry#*:}
  raw=$img
  [ "$kind" = NTFS-E01 ] && raw=$ntfs
  [ -f "$file" ] || { echo "$kind: no $file (make bench/out/ntfs-200k.img with bench/ntfs_bench.sh)"; continue; }
  # The listing must be the raw image's.
  cmp -s <("$cli" scan "$raw" 2>/dev/null) <("$cli" scan "$file" 2>/dev/null) || { echo "$kind: listing differs" >&2; exit 1; }
  cmds=("$cli scan $raw" "$cli scan $file")
  if [ "$kind" = split ]; then
    cmds+=("fls -rd $(printf '%s ' "$cdir"/disk.img.a?)")
  elif [ "$kind" != qcow2 ]; then
    cmds+=("fls -rd $file")
  fi
  mapfile -t lines < <(side_by_side "${cmds[@]}")
  read -r tRaw sRaw cRaw <<<"${lines[0]}"
  read -r t s c <<<"${lines[1]}"
  tf="" sf="" ratioF=""
  if [ ${#lines[@]} -gt 2 ]; then
    read -r tf sf _ <<<"${lines[2]}"
    ratioF=$(ratio "$t" "$tf")
  fi
  printf '%-12s %16s %8s %8s %8s %16s %8s\n' "raw" "$tRaw ± $sRaw" "$cRaw" 1.00 1.00 "" ""
  printf '%-12s %16s %8s %8s %8s %16s %8s\n' "$kind" "$t ± $s" "$c" "$(ratio "$t" "$tRaw")" \
    "$(ratio "$c" "$cRaw")" "${tf:+$tf ± $sf}" "$ratioF"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
