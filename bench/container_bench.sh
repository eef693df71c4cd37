#!/usr/bin/env bash
# Scanning a disk-image container against scanning the same raw image, and against
# fls -rd of The Sleuth Kit on the same container. Not a test: it prints figures.
#
# Makes (once, under bench/out/) a 1 GiB FAT32 image with about 8,000 files in 400
# folders, a third of them deleted (mkfs.fat + mtools, seeded), converts it to every
# container kind (qemu-img: vpc, vhdx, vmdk, qcow2; ewfacquire: compressed E01 in
# 256 MiB segments; split: 128 MiB pieces, their holes dug again) and times with a warm page cache:
#   trovanto-cli scan CONTAINER   against   trovanto-cli scan RAW   and   fls -rd CONTAINER
# (fls cannot read qcow2; its column is empty there). The goal: at most 1.5 times the
# raw scan, and no slower than fls on the same container. The E01 scan decodes chunks
# ahead on more threads (half the cores, six at most), so it gains most on a machine
# with idle cores.
#
# Usage: bench/container_bench.sh [--rebuild]     TVO_CLI overrides build/trovanto-cli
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

need_tools mkfs.fat mcopy mdel qemu-img ewfacquire split fallocate fls /usr/bin/time python3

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

# Warm the page cache, every file the same way: how a file came into the cache (written
# by a tool, read in small pieces) decides how large its cached pieces are, and that alone
# moved a scan by a third. Each file's cached pages are dropped, then it is read whole.
for f in "$img" "$cdir"/*; do
  dd if="$f" iflag=nocache count=0 status=none
  dd if="$f" of=/dev/null bs=4M status=none
done
# The figures mean little on a busy machine: the load is printed with them.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r tRaw mRaw < <(best 3 "$cli" scan "$img")
printf '%-12s %8s %10s %8s %8s %8s\n' kind "scan s" "peak KiB" "x raw" "fls s" "x fls"
printf '%-12s %8s %10s %8s %8s %8s\n' raw "$tRaw" "$mRaw" 1.00 "" ""
for entry in "E01:disk.E01" "VHD:disk.vhd" "VHDX:disk.vhdx" "VMDK:disk.vmdk" "qcow2:disk.qcow2" "split:disk.img.aa"; do
  kind=${entry%%:*}
  file=$cdir/${entry#*:}
  # The listing must be the raw image's.
  cmp -s <("$cli" scan "$img" 2>/dev/null) <("$cli" scan "$file" 2>/dev/null) || { echo "$kind: listing differs" >&2; exit 1; }
  read -r t m < <(best 3 "$cli" scan "$file")
  tf="" ratioF=""
  if [ "$kind" != qcow2 ]; then
    if [ "$kind" = split ]; then
      read -r tf _ < <(best 3 fls -rd "$cdir"/disk.img.a?)
    else
      read -r tf _ < <(best 3 fls -rd "$file")
    fi
    ratioF=$(python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$t" "$tf")
  fi
  ratio=$(python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$t" "$tRaw")
  printf '%-12s %8s %10s %8s %8s %8s\n' "$kind" "$t" "$m" "$ratio" "$tf" "$ratioF"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
