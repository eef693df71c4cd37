#!/usr/bin/env python3
"""The byte ranges that a first scan of a volume image must read, as The Sleuth Kit's
fsstat, istat and fls name them, one "OFFSET LENGTH" a line in the order a scan reads
them, for build/bench_floor.

  FAT12/16/32  the boot sector, the first FAT copy whole, then the root folder and
               every folder that fls -rD reaches (deleted ones included), in fls's
               depth-first order
  exFAT        the boot sector, the root folder, the allocation bitmap and every
               folder as above, in whole clusters; before each, the pieces of the FAT
               that hold its clusters' entries (64 KiB pieces, each once)
  NTFS         the boot sector, then the whole $MFT by the runs of its $DATA

A cluster range named twice (a deleted folder whose cluster a live one took again)
is listed once. Only volume images (no partition table) are handled.

Usage: bench/floor_ranges.py IMAGE [-o FILE] [-j JOBS]
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

# The exFAT engine reads its table in pieces of this size, each at most once in a row.
EXFAT_FAT_PIECE = 64 * 1024
# The Sleuth Kit can hang on some volumes (fsstat on an exFAT volume without a label).
TOOL_TIMEOUT = 900

RUN = re.compile(r"^\s*Starting address: (\d+), length: (\d+)")
# "d/d * 81:\tfolder0038" (fls -p); the inode may carry "(realloc)".
FLS_LINE = re.compile(r"^(\S)/(\S)\s+(\*\s+)?([0-9-]+)(?:\([^)]*\))?:\t(.*)$")


def tool(*args):
    try:
        r = subprocess.run(args, capture_output=True, text=True, errors="replace", timeout=TOOL_TIMEOUT)
    except subprocess.TimeoutExpired:
        sys.exit("%s did not finish in %d s" % (" ".join(args), TOOL_TIMEOUT))
    if r.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


def fsstat_fields(text):
    """The "Name: value" lines of fsstat, the first of each name kept."""
    fields = {}
    for line in text.splitlines():
        m = re.match(r"^[*\s]*([^:]+):\s*(.*)$", line)
        if m and m.group(1).strip() not in fields:
            fields[m.group(1).strip()] = m.group(2).strip()
    return fields


def sector_span(value):
    """"32 - 4119" -> (32, 4088): first sector and count."""
    m = re.match(r"^(\d+)\s*-\s*(\d+)$", value)
    if not m:
        sys.exit("not a sector range: " + value)
    first, last = int(m.group(1)), int(m.group(2))
    return first, last - first + 1


def runs_of(istat_text, attribute=None):
    """The runs that istat -r prints: all of them, or those under the first
    attribute line ("Type: ...") that starts with attribute."""
    runs, inside = [], attribute is None
    for line in istat_text.splitlines():
        if attribute is not None and line.startswith("Type: "):
            if inside and runs:
                break
            inside = line.startswith(attribute)
            continue
        m = RUN.match(line)
        if m and inside:
            runs.append((int(m.group(1)), int(m.group(2))))
    return runs


def folder_inodes(image):
    """The folders that fls -rDp lists, in its order: live and deleted, not the
    virtual $OrphanFiles and what is shown below it."""
    inodes = []
    for line in tool("fls", "-rDp", image).splitlines():
        m = FLS_LINE.match(line)
        if not m or m.group(5).startswith("$OrphanFiles"):
            continue
        if "d" in (m.group(1), m.group(2)):
            inodes.append(m.group(4))
    return inodes


def istat_runs(image, inodes, jobs):
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(lambda i: runs_of(tool("istat", "-r", image, i)), inodes))


class Ranges:
    def __init__(self):
        self.items, self.seen = [], set()

    def add(self, offset, length):
        if length > 0 and (offset, length) not in self.seen:
            self.seen.add((offset, length))
            self.items.append((offset, length))


def fat_ranges(image, f, jobs):
    ss = int(f["Sector Size"])
    out = Ranges()
    out.add(0, ss)
    first, count = sector_span(f["FAT 0"])
    out.add(first * ss, count * ss)
    for runs in [runs_of(tool("istat", "-r", image, "2"))] + istat_runs(image, folder_inodes(image), jobs):
        for sector, n in runs:
            out.add(sector * ss, n * ss)
    return out


def exfat_ranges(image, f, jobs):
    ss = int(f["Sector Size"])
    spc = int(f["Cluster Size"]) // ss
    heap_first, _ = sector_span(f["Cluster Heap"])
    fat_first, _ = sector_span(f["FAT 1"])
    cluster_limit = int(re.match(r"^\d+\s*-\s*(\d+)$", f["Cluster Range"]).group(1)) + 1
    per_piece = EXFAT_FAT_PIECE // 4
    out = Ranges()
    pieces_read = set()

    def add_runs(runs):
        # istat ends a run at the data's length (the bitmap's); the scan reads whole clusters.
        runs = [(sector, -(-n // spc) * spc) for sector, n in runs]
        # The table's pieces first, each the first time a cluster of it is followed.
        for sector, n in runs:
            for c in range((sector - heap_first) // spc + 2, (sector + n - heap_first - 1) // spc + 3):
                piece = c // per_piece
                if piece not in pieces_read:
                    pieces_read.add(piece)
                    entries = min(per_piece, cluster_limit - piece * per_piece)
                    out.add(fat_first * ss + piece * EXFAT_FAT_PIECE, entries * 4)
        for sector, n in runs:
            out.add(sector * ss, n * ss)

    out.add(0, ss)
    add_runs(runs_of(tool("istat", "-r", image, "2")))
    bitmap = [l for l in tool("fls", image).splitlines() if l.endswith(":\t$ALLOC_BITMAP")]
    if not bitmap:
        sys.exit("fls names no $ALLOC_BITMAP on " + image)
    add_runs(runs_of(tool("istat", "-r", image, FLS_LINE.match(bitmap[0]).group(4))))
    for runs in istat_runs(image, folder_inodes(image), jobs):
        add_runs(runs)
    return out


def ntfs_ranges(image, f):
    ss = int(f["Sector Size"])
    cs = int(f["Cluster Size"])
    text = tool("istat", "-r", image, "0")
    m = re.search(r"^Type: \$DATA \(128-\d+\)\s+Name: N/A\s+Non-Resident\s+size: (\d+)", text, re.M)
    if not m:
        sys.exit("istat names no $DATA of $MFT on " + image)
    left = int(m.group(1))
    out = Ranges()
    out.add(0, ss)
    for lcn, n in runs_of(text, "Type: $DATA"):
        take = min(left, n * cs)
        out.add(lcn * cs, take)
        left -= take
    if left:
        sys.exit("the runs of $MFT end %d bytes short on %s" % (left, image))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("image")
    p.add_argument("-o", "--output", help="the list's file (default: stdout)")
    p.add_argument("-j", "--jobs", type=int, default=6, help="istat runs at once (6)")
    a = p.parse_args()
    f = fsstat_fields(tool("fsstat", a.image))
    kind = f.get("File System Type", "")
    if kind in ("FAT12", "FAT16", "FAT32"):
        ranges = fat_ranges(a.image, f, a.jobs)
    elif kind == "exFAT":
        ranges = exfat_ranges(a.image, f, a.jobs)
    elif kind == "NTFS":
        ranges = ntfs_ranges(a.image, f)
    else:
        sys.exit("not a FAT, exFAT or NTFS volume: %s (%s)" % (a.image, kind or "unknown"))
    total = sum(n for _, n in ranges.items)
    text = "# %s %s: %d bytes in %d ranges\n" % (kind, a.image, total, len(ranges.items))
    text += "".join("%d %d\n" % r for r in ranges.items)
    if a.output:
        with open(a.output + ".part", "w") as h:
            h.write(text)
        os.replace(a.output + ".part", a.output)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
