# Helpers shared by the benchmarks; source it after setting $out (and $cli, for
# need_tools).

# Runs a command under /usr/bin/time; prints "seconds peak-KiB". Exit status 1 is
# accepted: trovanto-cli recover gives it when some files are not recovered in full.
measure() {
  local log="$out/time.log"
  /usr/bin/time -v "$@" >/dev/null 2>"$log" || {
    grep -q "Exit status: 1" "$log" || { echo "failed: $*" >&2; tail -5 "$log" >&2; exit 1; }
  }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  python3 -c "import sys; p=sys.argv[1].split(':'); s=sum(float(x)*60**i for i,x in enumerate(reversed(p))); print('%.3f %s' % (s, sys.argv[2]))" "$wall" "$rss"
}

# best RUNS [--into DIR] CMD...: the fastest of RUNS runs, with its peak memory. With
# --into, DIR is emptied (untimed) before each run: recovery writes new files only.
best() {
  local runs=$1 dir=""
  shift
  if [ "$1" = "--into" ]; then
    dir=$2
    shift 2
  fi
  local bestT="" bestM=""
  for _ in $(seq "$runs"); do
    [ -z "$dir" ] || { rm -rf "$dir" && mkdir -p "$dir"; }
    read -r t m < <(measure "$@")
    if [ -z "$bestT" ] || python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$t" "$bestT"; then
      bestT=$t
      bestM=$m
    fi
  done
  echo "$bestT $bestM"
}

# need_tools TOOL...: every tool on the PATH and the CLI ($cli) built, else exit 2.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
  done
  [ -x "$cli" ] || { echo "missing: $cli (build it first)" >&2; exit 2; }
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

# bench_deletions DIR: what to delete from that tree (seeded), one line each:
# "tree<TAB>folderNNNN" for the 20 folders deleted whole, first, then
# "file<TAB>folderNNNN/NAME" for about a third of the other files.
bench_deletions() {
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
r = random.Random(7)
trees = set(r.sample(range(1000), 20))
for d in sorted(trees):
    print("tree\tfolder%04d" % d)
for d in range(1000):
    if d in trees:
        continue
    folder = "folder%04d" % d
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if r.random() < 1 / 3:
            print("file\t%s/%s" % (folder, name))
PY
}

# show_image IMG: warms the page cache with the image and prints its size and the
# deleted files that fls lists on it.
show_image() {
  cat "$1" >/dev/null
  local files
  files=$(fls -rd "$1" | grep -c '^r/r' || true)
  echo "image: $1 ($(du -h --apparent-size "$1" | cut -f1)), deleted files listed by fls: $files"
}
