#!/usr/bin/env bash
# A file over 4 GiB on a real exFAT volume: makes a 6 GiB sparse image (mkfs.exfat),
# writes a 5 GiB file through exfat-fuse (which writes every byte: 5 GiB of disk
# under bench/out/), marks its first and last bytes, deletes it, then checks that
# trovanto-cli lists it with its 64-bit size and recovers it byte for byte (SHA-256
# against the file as it was), and times the recovery. Not a test: it needs root,
# FUSE and about 10 GiB of free disk. The image is removed afterwards.
#
# Usage: bench/exfat_big_file.sh        TVO_CLI overrides build/trovanto-cli
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/bench/out"
cli=${TVO_CLI:-$top/build/trovanto-cli}
img="$out/exfat-5g-file.img"
mnt="$out/mnt-big"
loop=""
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  [ -n "$loop" ] && losetup -d "$loop"
  rm -rf "$img" "$out/rec-big"
}
trap cleanup EXIT
for tool in mkfs.exfat mount.exfat-fuse losetup sha256sum; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "missing: $cli (build it first)" >&2; exit 2; }
mkdir -p "$out" "$mnt"

truncate -s 6G "$img"
mkfs.exfat "$img" >/dev/null
loop=$(losetup -f --show "$img")
mount.exfat-fuse "$loop" "$mnt"
size=$((5 * 1024 * 1024 * 1024))
truncate -s "$size" "$mnt/huge.bin"
printf 'HEAD-OF-FILE' | dd of="$mnt/huge.bin" conv=notrunc status=none
printf 'TAIL' | dd of="$mnt/huge.bin" bs=1 seek=$((size - 4)) conv=notrunc status=none
want=$(sha256sum <"$mnt/huge.bin" | cut -d' ' -f1)
rm "$mnt/huge.bin"
umount "$mnt"
losetup -d "$loop"
loop=""

line=$("$cli" scan "$img" --no-second-scan 2>/dev/null | grep -P '\thuge\.bin$' || true)
echo "listed: $line"
echo "$line" | grep -q "$size" || { echo "FAILED: huge.bin not listed with size $size" >&2; exit 1; }
start=$(date +%s%N)
"$cli" recover "$img" --to "$out/rec-big" --all --no-second-scan >/dev/null 2>&1
end=$(date +%s%N)
got=$(sha256sum <"$out/rec-big/huge.bin" | cut -d' ' -f1)
printf 'recovered 5 GiB in %s s; sha256 %s\n' "$(awk -v d=$((end - start)) 'BEGIN {printf "%.1f", d / 1e9}')" \
  "$([ "$got" = "$want" ] && echo "matches" || echo "DIFFERS")"
[ "$got" = "$want" ]
