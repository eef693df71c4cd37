#!/usr/bin/env bash
# Cross-check of what trovanto-cli finds and recovers against The Sleuth Kit on the
# same images. Not a test: it prints a report, one block per image.
#
# For each image (and partition) it runs
#   trovanto-cli scan IMG --json --all-records         and  fls -rpdl [-o OFF] IMG
# and compares the deleted files and folders found: path, name, size. Entries are
# paired with case folded and a lost first character ('?' here, '_' in fls) taken as
# a wildcard: NTFS entries by record number (fls's inode; a record's hard links and
# named streams, "64-128-4", by their path among its entries), FAT and exFAT entries by
# path, then by name and size. Then every paired path must be the same, case kept, except that
# a lost first character is '?' here where fls prints '_'; any other difference is
# reported as a name difference.
# Then it runs
#   trovanto-cli recover IMG --to DIR --all --keep-paths --json
# and compares every file written, byte for byte, with `icat -r [-o OFF] IMG INODE`
# of the paired entry (icat's recovery of a deleted FAT file reads its clusters in a
# row from the start cluster; ours reads the free clusters forward, so fragmented
# files may differ on purpose), and counts what `tsk_recover -e` writes. The image's
# sha256 and mtime are taken before and after.
#
# Usage: bench/compare_with_tsk.sh IMG[:PARTITION] ...
#        bench/compare_with_tsk.sh            (every image of tests/data, decompressed
#                                              into a scratch folder, and the stress
#                                              images of bench/make_stress_images.sh,
#                                              made there once, and the exFAT bench
#                                              image bench/out/exfat-2g.img when
#                                              bench/exfat_bench.sh has made it;
#                                              TVO_CMP_STRESS=0 leaves those out)
# TVO_CLI overrides build/trovanto-cli; TVO_CMP_WORK the scratch folder; extra
# options for trovanto-cli (say --oem-codepage 437) go into TVO_CMP_OPTS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${TVO_CLI:-$top/build/trovanto-cli}
work=${TVO_CMP_WORK:-$(mktemp -d /tmp/tvo-cmp.XXXXXX)}
mkdir -p "$work"
for tool in fls icat istat fsstat blkstat tsk_recover mmls python3 xz; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "missing: $cli (build it first)" >&2; exit 2; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$top"/tests/data/*.img.xz; do
    img="$work/$(basename "$f" .xz)"
    [ -f "$img" ] || xz -dc "$f" >"$img"
    if mmls "$img" >/dev/null 2>&1; then
      n=$(mmls "$img" | awk '$2 ~ /^[0-9]+(:[0-9]+)?$/' | wc -l)
      for p in $(seq 1 "$n"); do targets+=("$img:$p"); done
    else
      targets+=("$img")
    fi
  done
  if [ "${TVO_CMP_STRESS:-1}" != 0 ]; then
    ls "$work"/stress/stress-*.img >/dev/null 2>&1 || "$top/bench/make_stress_images.sh" "$work/stress" >&2
    for img in "$work"/stress/stress-*.img; do targets+=("$img"); done
    [ -f "$top/bench/out/exfat-2g.img" ] && targets+=("$top/bench/out/exfat-2g.img")
  fi
fi

status=0
for t in "${targets[@]}"; do
  img=${t%%:*}
  part=""
  [ "$t" != "$img" ] && part=${t#*:}
  python3 - "$cli" "$img" "$part" "$work" "${TVO_CMP_OPTS:-}" <<'PY' || status=1
import hashlib, json, os, re, shutil, subprocess, sys

cli, img, part, work, extra = sys.argv[1:6]
extra = extra.split()
label = os.path.basename(img) + (":" + part if part else "")
print("=" * 72)
print(label)

offset = []
popt = []
if part:
    popt = ["--partition", part]
    rows = [l.split() for l in subprocess.run(["mmls", img], capture_output=True,
            text=True).stdout.splitlines()]
    rows = [r for r in rows if len(r) > 2 and re.match(r"^\d+(:\d+)?$", r[1])]
    offset = ["-o", str(int(rows[int(part) - 1][2]))]

def run(cmd):
    return subprocess.run(cmd, capture_output=True)

def fingerprint(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest(), os.stat(path).st_mtime_ns

before = fingerprint(img)

# ---- our scan
scan = run([cli, "scan", img, "--json", "--all-records"] + popt + extra)
if scan.returncode != 0:
    print("  trovanto-cli scan failed:", scan.returncode, scan.stderr.decode()[-300:])
    sys.exit(1)
recs = [json.loads(l) for l in scan.stdout.decode().splitlines() if l.strip()]
ntfs = run(["fsstat", "-t"] + offset + [img]).stdout.decode().strip() == "ntfs"
ours = {}
after_sentinel = False
# The table's own records are of kind 42; the listing prints their names.
def own(r, name):
    return r["kind"] == 42 and r["name"] == name
for k, r in enumerate(recs):
    if own(r, "last D"):
        after_sentinel = True
    # The second scan's last record under test sits right before the table's end.
    under_test = (after_sentinel and r["name"] == "xxx" and k + 1 < len(recs)
                  and own(recs[k + 1], "scan2 d"))
    if r["kind"] not in (2, 4) or r["index"] == 0 or under_test:
        continue
    r["second"] = after_sentinel and not ntfs
    ours[r["index"]] = r

# ---- The Sleuth Kit
fls = run(["fls", "-rpdl"] + offset + [img])
theirs = []
for line in fls.stdout.decode("utf-8", "replace").splitlines():
    m = re.match(r"^(\S+) (\*? ?)(\S+?):\t(.*)$", line)
    if not m:
        continue
    kind, inode, rest = m.group(1), m.group(3), m.group(4).split("\t")
    name = rest[0]
    size = int(rest[5]) if len(rest) > 5 else -1
    realloc = inode.endswith("(realloc)")
    inode = inode.replace("(realloc)", "")
    theirs.append(dict(type=kind, inode=inode, path=name, size=size,
                       folder=kind.endswith("d"), realloc=realloc))

def norm(s):
    return s.casefold()

def same_name(a, b, fold=True):
    """a from us, b from fls; fls shows control characters as '^' and cuts long names
    short. fold: case folded, a lost first character matches anything; else case
    kept and only our '?' for fls's '_' in front."""
    a = re.sub(r"[\x00-\x1f]", "^", norm(a) if fold else a)
    b = (norm(b) if fold else b).rstrip("\ufffd")
    if len(b) >= 64 and len(a) > len(b) and a[1:].startswith(b[1:]):
        a = a[:len(b)]
    if len(a) != len(b):
        return False
    lost = (lambda x, y: x == "?" or y == "_") if fold else (lambda x, y: x == "?" and y == "_")
    return all(x == y or (i == 0 and lost(x, y)) for i, (x, y) in enumerate(zip(a, b)))

def same_path(a, b, fold=True):
    pa, pb = a.split("/"), b.split("/")
    return len(pa) == len(pb) and all(same_name(x, y, fold) for x, y in zip(pa, pb))

# ---- recovery
out = os.path.join(work, "ours-" + label.replace(":", "-"))
shutil.rmtree(out, ignore_errors=True)
rec = run([cli, "recover", img, "--to", out, "--all", "--keep-paths", "--json"] + popt + extra)
results = [json.loads(l) for l in rec.stdout.decode().splitlines() if l.strip()]
written = {res["index"]: res["output"] for res in results if res["output"]}

pairs = {}          # our index -> fls entry
by_content = set()  # our indices paired only by what both recover
used = set()
if ntfs:
    # By record number (a named stream's "64-128-4" is record 64): the entry of the
    # same path first (hard links and streams share their record), else the first.
    by_rec = {}
    for i, e in enumerate(theirs):
        by_rec.setdefault(e["inode"].split("-")[0], []).append(i)
    for pass_ in ("path", "any"):
        for idx, r in ours.items():
            if idx in pairs:
                continue
            for i in by_rec.get(str(r["mftRecordNumber"]), []):
                if i not in used and (pass_ == "any" or same_path(r["path"], theirs[i]["path"])):
                    pairs[idx] = i; used.add(i); break
else:
    for idx, r in ours.items():
        for i, e in enumerate(theirs):
            if i not in used and e["folder"] == (r["kind"] == 4) and same_path(r["path"], e["path"]):
                pairs[idx] = i; used.add(i); break
    for idx, r in ours.items():
        if idx in pairs:
            continue
        for i, e in enumerate(theirs):
            if (i not in used and e["folder"] == (r["kind"] == 4)
                    and same_name(r["name"], e["path"].split("/")[-1])
                    and (r["kind"] == 4 or e["size"] == r["fileSize"])):
                pairs[idx] = i; used.add(i); break

# What is left (files found in lost folders: we name them by their long names under
# a folder named by its cluster, fls by short names under $OrphanFiles) is paired by
# size and by the bytes that both recover.
def sha(data):
    return hashlib.sha256(data).hexdigest()
left = {}
for idx, r in ours.items():
    if idx not in pairs and r["kind"] == 2 and idx in written:
        left.setdefault((r["fileSize"], sha(open(written[idx], "rb").read())), []).append(idx)
sizes = {k[0] for k in left}
for i, e in enumerate(theirs):
    if i in used or e["folder"] or e["size"] not in sizes:
        continue
    key = (e["size"], sha(run(["icat", "-r"] + offset + [img, e["inode"]]).stdout))
    if left.get(key):
        idx = left[key].pop(0)
        pairs[idx] = i; used.add(i); by_content.add(idx)

n_files = sum(1 for r in ours.values() if r["kind"] == 2)
n_dirs = len(ours) - n_files
t_files = sum(1 for e in theirs if not e["folder"])
print("  found: ours %d files %d folders; fls %d files %d folders (deleted)"
      % (n_files, n_dirs, t_files, len(theirs) - t_files))

diffs = 0
def note(msg):
    global diffs
    diffs += 1
    print("  " + msg)

for idx, r in sorted(ours.items()):
    e = theirs[pairs[idx]] if idx in pairs else None
    what = "folder" if r["kind"] == 4 else "file"
    tag = " [second scan]" if r.get("second") else ""
    if r.get("orphaned"):
        tag += " [orphaned]"
    if e is None:
        note("only ours: %s %s size %d%s" % (what, r["path"], r["fileSize"], tag))
        continue
    if idx in by_content:
        if not same_name(r["name"], e["path"].split("/")[-1]):
            print("  (paired by content) ours %s | fls %s%s" % (r["path"], e["path"], tag))
        continue
    if not same_path(r["path"], e["path"]):
        note("path: ours %s | fls %s%s" % (r["path"], e["path"], tag))
    elif not same_path(r["path"], e["path"], fold=False):
        note("name: ours %s | fls %s" % (r["path"], e["path"]))
    if r["kind"] == 2 and e["size"] != r["fileSize"]:
        note("size: %s ours %d | fls %d" % (r["path"], r["fileSize"], e["size"]))
def never_used(e):
    """An NTFS record that fls lists as an orphan of no size although it never held a
    file: no file name in it (the reserved records 16 to 23 of every new volume)."""
    if not (ntfs and e["size"] == 0 and e["path"].startswith("$OrphanFiles/")):
        return False
    st = run(["istat"] + offset + [img, e["inode"]]).stdout.decode("utf-8", "replace")
    return "$FILE_NAME" not in st
known = 0
for i, e in enumerate(theirs):
    if i in used:
        continue
    if never_used(e):
        known += 1
        continue
    why = " (realloc)" if e["realloc"] else ""
    if not ntfs:
        # We list a deleted FAT entry only when its start cluster is free: say so.
        st = run(["istat"] + offset + [img, e["inode"]]).stdout.decode("utf-8", "replace")
        m = re.search(r"Sectors:\s*\n\s*(\d+)", st)
        if m:
            bs = run(["blkstat"] + offset + [img, m.group(1)]).stdout.decode()
            if "Not Allocated" not in bs and "Allocated" in bs:
                why += " (start cluster in use)"
        elif e["folder"]:
            why += " (no start cluster)"
    note("only fls: %s %s size %d inode %s%s" % ("folder" if e["folder"] else "file",
         e["path"], e["size"], e["inode"], why))

same = differ = 0
codes = {}
for res in results:
    codes[res["result"]] = codes.get(res["result"], 0) + 1
    r = ours.get(res["index"])
    if res["base"] != 1:
        note("recover: %s result %d" % (res["path"], res["result"]))
    if res["output"] is None or r is None or res["index"] not in pairs:
        continue
    e = theirs[pairs[res["index"]]]
    tsk = run(["icat", "-r"] + offset + [img, e["inode"]]).stdout
    mine = open(res["output"], "rb").read()
    if mine == tsk:
        same += 1
    else:
        differ += 1
        first = next((k for k in range(min(len(mine), len(tsk))) if mine[k] != tsk[k]),
                     min(len(mine), len(tsk)))
        note("bytes differ: %s ours %d B sha %s | icat %d B sha %s, first difference at %d"
             % (res["path"], len(mine), hashlib.sha256(mine).hexdigest()[:12], len(tsk),
                hashlib.sha256(tsk).hexdigest()[:12], first))
print("  recover rc %d, results %s; byte for byte against icat: %d same, %d differ"
      % (rec.returncode, dict(sorted(codes.items())), same, differ))
tout = os.path.join(work, "tsk-" + label.replace(":", "-"))
shutil.rmtree(tout, ignore_errors=True)
run(["tsk_recover", "-e"] + offset + [img, tout])
run(["tsk_recover"] + offset + [img, tout + "-u"])
count = lambda d: sum(len(f) for _, _, f in os.walk(d))
print("  tsk_recover -e wrote %d files (unallocated only: %d); we wrote %d"
      % (count(tout), count(tout + "-u"), sum(1 for r in results if r["output"])))
if fingerprint(img) != before:
    note("THE IMAGE CHANGED (sha256 or mtime) during scan and recover")
if known:
    print("  (fls lists %d records that never held a file as orphans of no size)" % known)
print("  differences: %d" % diffs)
PY
done
exit $status
