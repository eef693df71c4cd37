#!/usr/bin/env bash
# bench_floor reads exactly the listed ranges, in order, whatever its buffer size,
# and refuses a list or a range that it cannot read as asked.
# Usage: bench/floor_test.sh BENCH_FLOOR
set -euo pipefail
floor=${1:?usage: floor_test.sh BENCH_FLOOR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A 70,000-byte image of seeded bytes and a list with comments, blank lines, tabs,
# CR line ends, a zero-length range, a range repeated and ranges out of order.
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
data = random.Random(5).randbytes(70000)
open(work + "/img", "wb").write(data)
ranges = [(65536, 4464), (0, 512), (512, 0), (1000, 3), (0, 512), (69999, 1), (4096, 40000)]
with open(work + "/list", "w", newline="") as f:
    f.write("# made by floor_test.sh\n\n")
    for i, (o, n) in enumerate(ranges):
        f.write("%d%s%d%s" % (o, "\t" if i % 2 else "  ", n, "\r\n" if i == 3 else "\n"))
h = 0xcbf29ce484222325
for o, n in ranges:
    for b in data[o:o + n]:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
open(work + "/want", "w").write("ranges %d bytes %d\nfnv1a64 %016x\n" % (len(ranges), sum(n for _, n in ranges), h))
PY
for chunk in 1048576 7 1; do
  "$floor" "$work/img" "$work/list" --sum --chunk "$chunk" >"$work/got" || fail "chunk $chunk: exit $?"
  cmp -s "$work/got" "$work/want" || fail "chunk $chunk: $(tr '\n' ' ' <"$work/got"), want $(tr '\n' ' ' <"$work/want")"
done
printf '# nothing\n' >"$work/empty"
[ "$("$floor" "$work/img" "$work/empty")" = "ranges 0 bytes 0" ] || fail "an empty list"

# expect STATUS LIST-TEXT [ARGS...]: the list (or the arguments) refused with STATUS.
expect() {
  local want=$1 text=$2 status=0
  shift 2
  printf '%b' "$text" >"$work/bad"
  "$floor" "$work/img" "$work/bad" "$@" >/dev/null 2>"$work/err" || status=$?
  [ "$status" = "$want" ] || fail "list '$text' $*: exit $status, want $want"
  [ -s "$work/err" ] || fail "list '$text' $*: no message"
}
expect 2 '12\n'                          # no length
expect 2 '12 x\n'                        # not a number
expect 2 '-1 4\n'                        # negative
expect 2 '1 2 3\n'                       # a third field
expect 2 '18446744073709551615 2\n'      # the end past 2^64
expect 2 '99999999999999999999 1\n'      # past 64 bits
expect 1 '0 512\n69999 2\n'              # past the image's end
expect 1 '80000 1\n'                     # wholly past it
expect 2 '0 1\n' --chunk 0
expect 2 '0 1\n' --bogus
status=0; "$floor" "$work/missing" "$work/list" 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "a missing image: exit $status"
echo "bench_floor: ok"
