# Timing helpers shared by the benchmarks; source it after setting $out.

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
