# Helpers shared by the benchmarks; source it after setting $top, $out and $cli.
#
# How a figure is measured: the commands compared run side by side in one hyperfine
# run, without a shell in between (-N), after $BENCH_WARMUP warm-up runs (1) and at
# least $BENCH_RUNS times each (5; hyperfine repeats a fast command for 3 s at least).
# Before that each command runs once under /usr/bin/time -v: its peak memory, and a
# check that it succeeds. A command whose run took over $BENCH_SLOW seconds (300) is
# not repeated: that one run is its figure, reported as "1 run".
# The figures go to $figures (figures_begin) and bench/figures.py prints them: each
# mean ± σ, and ratios of means with their spread propagated from both σ.
#
# Commands are strings as a shell would split them, made with q so that every word is
# quoted; they are run without a shell.

BENCH_RUNS=${BENCH_RUNS:-5}
BENCH_WARMUP=${BENCH_WARMUP:-1}
BENCH_SLOW=${BENCH_SLOW:-300}
floor=${TVO_FLOOR:-$top/build/bench_floor}
[ "$BENCH_RUNS" -ge 5 ] 2>/dev/null || { echo "BENCH_RUNS must be 5 or more" >&2; exit 2; }

# q WORD...: the words as one command string, each quoted.
q() {
  local s
  s=$(printf '%q ' "$@")
  printf '%s' "${s% }"
}

# empty_dir DIR: the command string that makes DIR an empty folder (a run's target).
empty_dir() {
  q sh -c 'rm -rf "$1" && mkdir -p "$1"' sh "$1"
}

# figures_begin NAME: the figures of this run go to $out/NAME.figures (emptied).
figures_begin() {
  figures="$out/$1.figures"
  : >"$figures"
  hyperlog="$out/$1.hyperfine.log"
  : >"$hyperlog"
}

report() {
  python3 "$top/bench/figures.py" "$figures" "$@"
}

# run_words CMD: runs the command string CMD without a shell.
run_words() {
  local words
  eval "words=($1)"
  "${words[@]}"
}

# peak_run [-i] [-p PREP] [-o FILE] [-e FILE] LABEL CMD: one run of CMD under
# /usr/bin/time -v, after PREP (untimed). -i: exit status 1 counts as success
# (trovanto-cli recover gives it when some files are not recovered in full);
# -o, -e: keep its output, its errors.
peak_run() {
  local ok1=0 prep="" so=/dev/null se="$out/peak.err"
  while [ $# -gt 2 ]; do
    case $1 in
      -i) ok1=1; shift ;;
      -p) prep=$2; shift 2 ;;
      -o) so=$2; shift 2 ;;
      -e) se=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local label=$1 cmd=$2 log="$out/peak.time" words status=0
  [ -z "$prep" ] || run_words "$prep"
  eval "words=($cmd)"
  /usr/bin/time -v -o "$log" "${words[@]}" >"$so" 2>"$se" || status=$?
  if [ "$status" != 0 ] && { [ "$ok1" = 0 ] || [ "$status" != 1 ]; }; then
    echo "failed (exit $status): $cmd" >&2
    tail -5 "$se" >&2
    exit 1
  fi
  report add-peak "$label" "$log" >/dev/null
}

# side_by_side [-i] [-c CLEANUP] {[-p PREP] LABEL CMD}...: one hyperfine run of the
# commands (those that peak_run found slow are kept at their one run). PREP runs
# before each run of its command, CLEANUP after the runs of each command.
side_by_side() {
  local ignore=() cleanup=() prep="" labels=() cmds=() preps=() anyPrep=0
  while [ $# -gt 0 ]; do
    case $1 in
      -i) ignore=(-i); shift ;;
      -c) cleanup=(-c "$2"); shift 2 ;;
      -p) prep=$2; anyPrep=1; shift 2 ;;
      *)
        labels+=("$1"); cmds+=("$2"); preps+=("${prep:-true}"); prep=""
        shift 2 ;;
    esac
  done
  local args=() i wall
  for i in "${!labels[@]}"; do
    wall=$(awk -F'\t' -v l="${labels[$i]}" '$1 == "peak" && $2 == l {w = $4} END {print w}' "$figures")
    if [ -n "$wall" ] && awk -v w="$wall" -v s="$BENCH_SLOW" 'BEGIN {exit !(w > s)}'; then
      report add-single "${labels[$i]}"
      continue
    fi
    [ "$anyPrep" = 0 ] || args+=(-p "${preps[$i]}")
    args+=(-n "${labels[$i]}" "${cmds[$i]}")
  done
  [ ${#args[@]} -gt 0 ] || return 0
  local json="$out/hyperfine.json"
  rm -f "$json"
  if ! hyperfine -N "${ignore[@]}" "${cleanup[@]}" -w "$BENCH_WARMUP" -m "$BENCH_RUNS" \
    --style basic --export-json "$json" "${args[@]}" >>"$hyperlog" 2>&1; then
    echo "hyperfine failed; its log: $hyperlog" >&2
    tail -5 "$hyperlog" >&2
    exit 1
  fi
  report add-hyper "$json"
}

# compare [-i] [-c CLEANUP] {[-p PREP] LABEL CMD}...: peak_run of each command, then
# one side_by_side of them all.
compare() {
  local all=("$@") ignore=() prep=""
  while [ $# -gt 0 ]; do
    case $1 in
      -i) ignore=(-i); shift ;;
      -c) shift 2 ;;
      -p) prep=$2; shift 2 ;;
      *)
        if [ -n "$prep" ]; then
          peak_run "${ignore[@]}" -p "$prep" "$1" "$2"
        else
          peak_run "${ignore[@]}" "$1" "$2"
        fi
        prep=""
        shift 2 ;;
    esac
  done
  side_by_side "${all[@]}"
}

# floor_ranges IMG: the list of byte ranges that a scan of IMG must read (bench/floor_ranges.py),
# made once beside the image as IMG.ranges and again when the image is newer; prints its path.
floor_ranges() {
  local ranges="${1%.img}.ranges"
  if [ ! -f "$ranges" ] || [ "$1" -nt "$ranges" ]; then
    echo "listing what a scan of $1 must read (fsstat, istat, fls)" >&2
    python3 "$top/bench/floor_ranges.py" "$1" -o "$ranges" >&2
  fi
  printf '%s' "$ranges"
}

# floor_label RANGES: "floor (pread of N MB in M ranges)", from the list's first line.
floor_label() {
  sed -n '1s/.*: \([0-9]*\) bytes in \([0-9]*\) ranges$/\1 \2/p' "$1" | awk '{
    if ($1 >= 1e9) size = sprintf("%.2f GB", $1 / 1e9)
    else if ($1 >= 1e6) size = sprintf("%.1f MB", $1 / 1e6)
    else size = sprintf("%.0f KB", $1 / 1e3)
    printf "floor (pread of %s in %d ranges)", size, $2
  }'
}

# bench_tmpfs: a new folder in a tmpfs for recovered files (removed at exit); prints it.
bench_tmpfs() {
  local base=${BENCH_TMPFS:-/dev/shm}
  [ "$(stat -f -c %T "$base")" = tmpfs ] || { echo "$base is not a tmpfs (set BENCH_TMPFS)" >&2; exit 2; }
  mktemp -d "$base/tvo-bench.XXXXXX"
}

# recovery_figures IMG [ARG...]: times, side by side in the tmpfs $tmp,
#   trovanto-cli recover IMG --to DIR --all --keep-paths ARG...   tsk_recover IMG DIR
#   cp -r of the tree that trovanto-cli recovered (made by its peak run)
# with their peak memory; $nTvo and $nTsk: the files that each recovered.
recovery_figures() {
  local img=$1 src="$tmp/src"
  shift
  local extra=("$@")
  rec() { q "$cli" recover "$img" --to "$1" --all --keep-paths "${extra[@]}"; }
  peak_run -i -p "$(empty_dir "$src")" "trovanto-cli recover --all" "$(rec "$src")"
  nTvo=$(find "$src" -type f | wc -l)
  peak_run -p "$(empty_dir "$tmp/tsk")" "tsk_recover" "$(q tsk_recover "$img" "$tmp/tsk")"
  nTsk=$(find "$tmp/tsk" -type f | wc -l)
  rm -rf "$tmp/tsk"
  peak_run -p "$(q rm -rf "$tmp/copy")" "cp -r of the recovered tree" "$(q cp -r "$src" "$tmp/copy")"
  rm -rf "$tmp/copy"
  side_by_side -i -c "$(q rm -rf "$tmp/tvo" "$tmp/tsk" "$tmp/copy")" \
    -p "$(empty_dir "$tmp/tvo")" "trovanto-cli recover --all" "$(rec "$tmp/tvo")" \
    -p "$(empty_dir "$tmp/tsk")" "tsk_recover" "$(q tsk_recover "$img" "$tmp/tsk")" \
    -p "$(q rm -rf "$tmp/copy")" "cp -r of the recovered tree" "$(q cp -r "$src" "$tmp/copy")"
  rm -rf "$src"
  report note "trovanto-cli recover --all" "($nTvo files)"
  report note "tsk_recover" "($nTsk files)"
}

# load_line WHEN: the load average, printed with the figures (they mean little on a busy machine).
load_line() {
  echo "load average $1: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# need_tools TOOL...: every tool on the PATH, the CLI ($cli) and the floor built, else exit 2.
need_tools() {
  local tool
  for tool in hyperfine python3 /usr/bin/time "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
  done
  [ -x "$cli" ] || { echo "missing: $cli (build it first)" >&2; exit 2; }
  [ -x "$floor" ] || { echo "missing: $floor (build it first)" >&2; exit 2; }
}

# write_bench_tree DIR [FOLDERS MAX_KIB SEED DIGITS]: the benchmarks' tree on the host,
# FOLDERS folders (1,000) of 20 files of 1 B .. MAX_KIB KiB (48) each, seeded with SEED
# (20261222, the same bytes every time), the folder numbers DIGITS wide (4).
write_bench_tree() {
  python3 - "$1" "${2:-1000}" "${3:-48}" "${4:-20261222}" "${5:-4}" <<'PY'
import os, random, sys
root, folders, max_kib, seed, digits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
r = random.Random(seed)
for d in range(folders):
    number = "%0*d" % (digits, d)
    folder = os.path.join(root, "folder" + number)
    os.makedirs(folder)
    for f in range(20):
        name = "file %02d of folder %s.dat" % (f, number) if f % 4 == 0 else "F%02d.BIN" % f
        with open(os.path.join(folder, name), "wb") as h:
            h.write(r.randbytes(r.randint(1, max_kib * 1024)))
PY
}

# bench_deletions DIR [FOLDERS DIGITS]: what to delete from that tree (seeded), one line
# each: "tree<TAB>folderNNNN" for the folders deleted whole (one in 50), first, then
# "file<TAB>folderNNNN/NAME" for about a third of the other files.
bench_deletions() {
  python3 - "$1" "${2:-1000}" "${3:-4}" <<'PY'
import os, random, sys
root, folders, digits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(7)
trees = set(r.sample(range(folders), folders // 50))
for d in sorted(trees):
    print("tree\tfolder%0*d" % (digits, d))
for d in range(folders):
    if d in trees:
        continue
    folder = "folder%0*d" % (digits, d)
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if r.random() < 1 / 3:
            print("file\t%s/%s" % (folder, name))
PY
}

# warm IMG: reads the image whole, so that its pages are in the page cache.
warm() {
  dd if="$1" of=/dev/null bs=4M status=none
}

# show_image IMG: warms the page cache with the image and prints its size and the
# deleted files that fls lists on it; $flsFiles holds that number.
show_image() {
  warm "$1"
  flsFiles=$(fls -rd "$1" | grep -c '^r/r' || true)
  echo "image: $1 ($(du -h --apparent-size "$1" | cut -f1)), deleted files listed by fls: $flsFiles"
}
