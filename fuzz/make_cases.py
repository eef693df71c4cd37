#!/usr/bin/env python3
"""Writes the hand-made hostile volumes of tests/corpus (see tests/corpus/README.md).

    make_cases.py [CORPUS_DIR]      (default: tests/corpus next to this script's folder)

Each case is a small FAT or NTFS volume built here byte by byte, written in the
input form of its fuzz target (fuzz/fuzz_support.h and the target's own header
comment), so that the normal test run replays it. Running the script again makes
the same bytes.
"""
import os
import struct
import sys

from case_input import UNIT, image_input

# ---------------------------------------------------------------------------
# Input forms of the targets


def analyze_input(os_index, boot, sector_size_index=0, flags=0):
    return bytes([os_index | (sector_size_index << 2), flags]) + bytes(boot)


# ---------------------------------------------------------------------------
# FAT16 volumes

FAT_DATE = ((2020 - 1980) << 9) | (6 << 5) | 15
FAT_TIME = (12 << 11) | (30 << 5)


class Fat16:
    """A FAT16 volume: 512-byte sectors, one sector per cluster unless told."""

    def __init__(self, total=4096, spc=1, root_entries=512, label=b"FAT16   "):
        self.bps, self.spc, self.total = 512, spc, total
        self.reserved, self.fats, self.root_entries = 1, 2, root_entries
        clusters = total // spc
        self.spf = (clusters * 2 + 2 * 2 + self.bps - 1) // self.bps
        self.root_sector = self.reserved + self.fats * self.spf
        self.root_sectors = (root_entries * 32 + self.bps - 1) // self.bps
        self.first_data = self.root_sector + self.root_sectors
        self.img = bytearray(total * self.bps)
        b = self.img
        b[0:3] = b"\xeb\x3c\x90"
        b[3:11] = b"TVOCASES"
        struct.pack_into("<HBHBHHBHHHI", b, 11, self.bps, spc, self.reserved, self.fats,
                         root_entries, total if total < 65536 else 0, 0xF8, self.spf, 32, 2, 0)
        struct.pack_into("<I", b, 32, total if total >= 65536 else 0)
        b[36], b[38] = 0x80, 0x29
        struct.pack_into("<I", b, 39, 0x1234ABCD)
        b[43:54] = b"CASES      "
        b[54:62] = label
        b[510:512] = b"\x55\xaa"
        self.set_fat(0, 0xFFF8)
        self.set_fat(1, 0xFFFF)
        self.root_slot = 0

    def set_fat(self, cluster, value):
        for f in range(self.fats):
            off = (self.reserved + f * self.spf) * self.bps + cluster * 2
            struct.pack_into("<H", self.img, off, value)

    def chain(self, clusters, end=0xFFFF):
        for a, b in zip(clusters, clusters[1:] + [None]):
            self.set_fat(a, end if b is None else b)

    def cluster_offset(self, cluster):
        return (self.first_data + (cluster - 2) * self.spc) * self.bps

    def put_root(self, slots):
        for s in slots:
            off = self.root_sector * self.bps + self.root_slot * 32
            self.img[off:off + 32] = s
            self.root_slot += 1

    def put_cluster(self, cluster, slots, start_slot=0):
        off = self.cluster_offset(cluster) + start_slot * 32
        for s in slots:
            self.img[off:off + 32] = s
            off += 32

    def input(self, options=0):
        return image_input(options, self.img)


class Fat32(Fat16):
    """A FAT32 volume: 512-byte sectors and clusters, 32 reserved sectors, root at cluster 2."""

    def __init__(self, total=4096, ext_flags=0, root_cluster=2):
        self.bps, self.spc, self.total = 512, 1, total
        self.reserved, self.fats, self.root_entries = 32, 2, 0
        self.spf = (total * 4 + self.bps - 1) // self.bps
        self.first_data = self.reserved + self.fats * self.spf
        self.root_sector = self.first_data
        self.root_sectors = 0
        self.img = bytearray(total * self.bps)
        b = self.img
        b[0:3] = b"\xeb\x58\x90"
        b[3:11] = b"TVOCASES"
        struct.pack_into("<HBHBHHBHHHII", b, 11, 512, 1, self.reserved, self.fats, 0, 0, 0xF8, 0,
                         32, 2, 0, total)
        struct.pack_into("<IHHIHH", b, 36, self.spf, ext_flags, 0, root_cluster, 1, 6)
        b[64], b[66] = 0x80, 0x29
        struct.pack_into("<I", b, 67, 0x3232ABCD)
        b[71:82] = b"CASES32    "
        b[82:90] = b"FAT32   "
        b[510:512] = b"\x55\xaa"
        self.set_fat(0, 0x0FFFFFF8)
        self.set_fat(1, 0x0FFFFFFF)
        self.set_fat(2, 0x0FFFFFFF)
        self.root_slot = 0

    def set_fat(self, cluster, value):
        for f in range(self.fats):
            off = (self.reserved + f * self.spf) * self.bps + cluster * 4
            struct.pack_into("<I", self.img, off, value)

    def chain(self, clusters, end=0x0FFFFFFF):
        Fat16.chain(self, clusters, end)

    def put_root(self, slots):
        for s in slots:
            off = self.cluster_offset(2) + self.root_slot * 32
            self.img[off:off + 32] = s
            self.root_slot += 1

    def input(self, options=1):
        return image_input(options, self.img)


def entry(name11, attr=0x20, cluster=0, size=0, deleted=False):
    name = bytearray(name11.ljust(11)[:11])
    if deleted:
        name[0] = 0xE5
    e = bytearray(32)
    e[0:11] = name
    e[11] = attr
    struct.pack_into("<HH", e, 14, FAT_TIME, FAT_DATE)
    struct.pack_into("<H", e, 16, FAT_DATE)
    struct.pack_into("<H", e, 18, FAT_DATE)
    struct.pack_into("<HH", e, 22, FAT_TIME, FAT_DATE)
    struct.pack_into("<HI", e, 26, cluster & 0xFFFF, size)
    struct.pack_into("<H", e, 20, cluster >> 16)
    return bytes(e)


def dot_entries(cluster, parent):
    return [entry(b".", 0x10, cluster), entry(b"..", 0x10, parent)]


def checksum(name11):
    s = 0
    for c in name11:
        s = (((s & 1) << 7) + (s >> 1) + c) & 0xFF
    return s


def lfn_piece(seq, text13, csum):
    """One long-name piece: 13 UTF-16 units of text13 (padded with 0 then 0xFFFF)."""
    units = [ord(c) for c in text13][:13]
    if len(units) < 13:
        units.append(0)
    units += [0xFFFF] * (13 - len(units))
    p = bytearray(32)
    p[0] = seq
    p[11] = 0x0F
    p[13] = csum
    for i, u in enumerate(units):
        off = (1 + 2 * i) if i < 5 else (14 + 2 * (i - 5)) if i < 11 else (28 + 2 * (i - 11))
        struct.pack_into("<H", p, off, u)
    return bytes(p)


def long_name_slots(text, short11, deleted=False, sequence=None):
    """The pieces (last first, as on disk) and the short entry's name bytes."""
    pieces = [text[i:i + 13] for i in range(0, len(text), 13)] or [""]
    csum = checksum(short11)
    slots = []
    for n in range(len(pieces), 0, -1):
        seq = n | (0x40 if n == len(pieces) else 0)
        if sequence is not None:
            seq = sequence
        if deleted:
            seq = 0xE5
        slots.append(lfn_piece(seq, pieces[n - 1], csum))
    return slots


def fat_cases():
    cases = {}

    def base_with_file():
        v = Fat16()
        v.put_root([entry(b"\xe5ELETED TXT", 0x20, 10, 700)])
        v.img[v.cluster_offset(10):v.cluster_offset(12)] = b"D" * 1024
        return v

    # Boot sectors that no real volume has.
    for name, patch in [("spc0", lambda b: b.__setitem__(13, 0)),
                        ("bps0", lambda b: struct.pack_into("<H", b, 11, 0)),
                        ("total-below-data", lambda b: struct.pack_into("<H", b, 19, 20)),
                        ("total-huge", lambda b: (struct.pack_into("<H", b, 19, 0),
                                                  struct.pack_into("<I", b, 32, 0xFFFFFFF0))),
                        ("fats0", lambda b: b.__setitem__(16, 0)),
                        ("spf-huge", lambda b: struct.pack_into("<H", b, 22, 0xFFFF))]:
        v = base_with_file()
        patch(v.img)
        cases["fat-boot-" + name] = v.input()
        cases["fat-boot-" + name + "-fat32"] = v.input(options=1)

    # A live folder whose chain loops back on itself: 3 -> 4 -> 3.
    v = Fat16()
    v.put_root([entry(b"LOOP", 0x10, 3)])
    v.put_cluster(3, dot_entries(3, 0) + [entry(b"\xe5NSIDE  TXT", 0x20, 20, 100)])
    v.put_cluster(4, [entry(b"\xe5ECOND  TXT", 0x20, 21, 100)])
    v.set_fat(3, 4)
    v.set_fat(4, 3)
    cases["fat-chain-loop"] = v.input()

    # A live folder whose chain leaves the volume: 3 -> 0xFF00 (below the end marks).
    v = Fat16()
    v.put_root([entry(b"LEAVES", 0x10, 3)])
    v.put_cluster(3, dot_entries(3, 0) + [entry(b"\xe5NSIDE  TXT", 0x20, 20, 100)])
    v.set_fat(3, 0xFF00)
    cases["fat-chain-leaves-volume"] = v.input()

    # The system-restore copy of a deleted file whose start cluster is in use: the
    # copy's chain is longer than the file, and in a second case it loops.
    # The last one claims 4G sectors and a 4 GiB file: a looping chain may not be
    # copied round and round into the target.
    for name, size in [("longer-than-file", 1500), ("loop", 1500), ("loop-4g", 0xFFFFFFFF)]:
        v = Fat16()
        if size > 0x7FFFFFFF:
            struct.pack_into("<H", v.img, 19, 0)
            struct.pack_into("<I", v.img, 32, 0xFFFFFFF0)
        v.put_root([entry(b"_RESTORE", 0x10, 10), entry(b"\xe5OST    TXT", 0x20, 30, size)])
        v.put_cluster(10, dot_entries(10, 0) + [entry(b"TEMP", 0x10, 11)])
        v.put_cluster(11, dot_entries(11, 10) + [entry(b"A0000001CPY", 0x20, 30, size)])
        v.chain([10])
        v.chain([11])
        if name.startswith("loop"):
            v.set_fat(30, 31)
            v.set_fat(31, 30)
        else:
            v.chain(list(range(30, 60)))
        for c in range(30, 60):
            v.img[v.cluster_offset(c):v.cluster_offset(c + 1)] = bytes([c]) * 512
        cases["fat-restore-chain-" + name] = v.input()

    # A folder that holds itself, and one that holds its grandparent.
    v = Fat16()
    v.put_root([entry(b"SELF", 0x10, 3), entry(b"A", 0x10, 4)])
    v.put_cluster(3, dot_entries(3, 0) + [entry(b"SELFAGAIN", 0x10, 3),
                                          entry(b"\xe5ELF    TXT", 0x20, 20, 10)])
    v.put_cluster(4, dot_entries(4, 0) + [entry(b"B", 0x10, 5)])
    v.put_cluster(5, dot_entries(5, 4) + [entry(b"BACKTOA", 0x10, 4),
                                          entry(b"\xe5ACKUP  TXT", 0x20, 21, 10),
                                          entry(b"\xe5OSTDIR", 0x10, 4, deleted=True)])
    for c in (3, 4, 5):
        v.chain([c])
    cases["fat-folder-cycle"] = v.input()

    # The same cycle through deleted folders (free clusters), which the second scan probes too.
    v = Fat16()
    v.put_root([entry(b"\xe5ONE", 0x10, 3)])
    v.put_cluster(3, dot_entries(3, 0) + [entry(b"\xe5WO", 0x10, 4), entry(b"FILE1   TXT", 0x20, 30, 10)])
    v.put_cluster(4, dot_entries(4, 3) + [entry(b"\xe5NE", 0x10, 3), entry(b"FILE2   TXT", 0x20, 31, 10)])
    cases["fat-deleted-folder-cycle"] = v.input()

    # Folders that share their subfolders (no cycle, but a lattice): level k holds
    # two folders, each of which lists both folders of level k + 1, so the number
    # of paths doubles with every level. Live folders, and deleted ones.
    for name, deleted in [("shared-subfolders", False), ("shared-deleted-subfolders", True),
                          ("shared-subfolders-total-huge", False)]:
        # 512 KiB: the engine's read budget is twice the clusters of the volume, and
        # the work within it grows with the square of the records it makes.
        v = Fat16(total=1024)
        if name.endswith("total-huge"):
            struct.pack_into("<H", v.img, 19, 0)
            struct.pack_into("<I", v.img, 32, 0xFFFFFFF0)
        levels = 40
        def level(k):
            return [100 + 2 * k, 101 + 2 * k]
        def folder_entry(tag, c):
            return entry(tag, 0x10, c, deleted=deleted) if deleted else entry(tag, 0x10, c)
        v.put_root([folder_entry(b"\xe5A" if deleted else b"A", level(0)[0]),
                    folder_entry(b"\xe5B" if deleted else b"B", level(0)[1])])
        for k in range(levels):
            for i, c in enumerate(level(k)):
                slots = dot_entries(c, 0)
                if k + 1 < levels:
                    a, b = level(k + 1)
                    slots += [folder_entry(b"\xe5A" if deleted else b"A", a),
                              folder_entry(b"\xe5B" if deleted else b"B", b)]
                slots.append(entry(b"\xe5ILE%02d%dTXT" % (k, i), 0x20, 300 + 2 * k + i, 10))
                v.put_cluster(c, slots)
                if not deleted:
                    v.chain([c])
        cases["fat-" + name] = v.input()

    # FAT32: the root folder's chain loops on itself, the root cluster lies outside
    # the volume, the active table is number 15 (past the two there are), and a
    # sound one with a deleted file and a deleted folder.
    def fat32_with_files(**kw):
        v = Fat32(**kw)
        v.put_root([entry(b"\xe5ELETED TXT", 0x20, 10, 700), entry(b"\xe5OLDER", 0x10, 12, deleted=True)])
        v.put_cluster(12, dot_entries(12, 0) + [entry(b"INNER   TXT", 0x20, 13, 20)])
        v.img[v.cluster_offset(10):v.cluster_offset(12)] = b"D" * 1024
        return v
    v = fat32_with_files()
    cases["fat32-sound"] = v.input()
    v.set_fat(2, 2)
    cases["fat32-root-chain-loop"] = v.input()
    cases["fat32-root-outside"] = fat32_with_files(root_cluster=0x0FFFFFF0).input()
    cases["fat32-active-fat-15"] = fat32_with_files(ext_flags=0x008F).input()
    v = fat32_with_files()
    v.set_fat(2, 0x0FFFFFF7)  # the root cluster marked bad
    cases["fat32-root-bad-cluster"] = v.input()

    # Long-name pieces: a live folder behind pieces whose sequence byte is 0xFF,
    # one behind 25 pieces in good order (325 characters, more than a name can
    # hold), and a deleted file behind 25 matching pieces.
    long_text = "".join(chr(0x4E00 + i) for i in range(25 * 13))
    v = Fat16()
    v.put_root(long_name_slots("Sequence FF folder", b"SEQFF      ", sequence=0xFF)
               + [entry(b"SEQFF", 0x10, 3)])
    v.put_root(long_name_slots(long_text, b"LONGDIR    ") + [entry(b"LONGDIR", 0x10, 4)])
    short = b"\xe5ONGFILETXT"
    restored = bytes([ord("L")]) + short[1:]
    v.put_root(long_name_slots("L" + long_text, restored, deleted=True)
               + [entry(short, 0x20, 40, 100)])
    # Pieces that run from the very start of the buffer, with nothing before them.
    v.put_cluster(3, dot_entries(3, 0) + [entry(b"\xe5NSIDE  TXT", 0x20, 41, 10)])
    v.put_cluster(4, long_name_slots("x" * 60, b"\xe5TART   TXT", deleted=True)
                  + [entry(b"\xe5TART   TXT", 0x20, 42, 10)])
    v.chain([3])
    v.chain([4])
    cases["fat-long-names"] = v.input()
    cases["fat-long-names-off"] = v.input(options=2)

    # Names that would leave the target folder, or name its planted symlinks.
    v = Fat16()
    names = [("../../escape.txt", b"\xe5SCAPE  TXT"), ("..", b"\xe5       DOT"),
             ("a/b/c.txt", b"\xe5BC     TXT"), ("LINK.TXT", b"\xe5INK    TXT"), (".", b"\xe5       ONE")]
    c = 50
    for text, short in names:
        restored = bytes([ord(text[0].upper())]) + short[1:]
        v.put_root(long_name_slots(text, restored, deleted=True) + [entry(short, 0x20, c, 5)])
        c += 1
    v.put_root(long_name_slots("..", b"\xe5OTDIR     ", deleted=True)
               + [entry(b"\xe5OTDIR", 0x10, 60)])
    v.put_cluster(60, dot_entries(60, 0) + [entry(b"INSIDE  TXT", 0x20, 61, 5)])
    # A live folder named like the planted folder symlink: kept paths must not go through it.
    v.put_root([entry(b"DIR", 0x10, 70)])
    v.put_cluster(70, dot_entries(70, 0) + [entry(b"\xe5NDIR   TXT", 0x20, 71, 5)])
    v.chain([70])
    cases["fat-hostile-names"] = v.input()
    # The same volume of 512-byte sectors on devices of 1024- and 4096-byte sectors.
    cases["fat-device-sector-1024"] = v.input(options=1 << 2)
    cases["fat-device-sector-4096"] = v.input(options=3 << 2)
    cases["fat-hostile-names-keep-paths"] = v.input(options=0x10)
    return cases


# ---------------------------------------------------------------------------
# NTFS volumes

RECORD = 1024
CLUSTER = 1024  # 2 sectors per cluster
MFT_CLUSTER = 16


def ntfs_boot(total_sectors, record_code=0xF6, spc=2, bps=512):
    b = bytearray(512)
    b[0:3] = b"\xeb\x52\x90"
    b[3:11] = b"NTFS    "
    struct.pack_into("<HB", b, 11, bps, spc)
    b[21] = 0xF8
    struct.pack_into("<QQQ", b, 40, total_sectors, MFT_CLUSTER, 2)
    b[64] = record_code
    b[68] = 1
    b[510:512] = b"\x55\xaa"
    return b


def attr_resident(atype, value, name_len=0):
    length = (24 + len(value) + 7) & ~7
    a = bytearray(length)
    struct.pack_into("<IIBBHHHIH", a, 0, atype, length, 0, name_len, 0, 0, 0, len(value), 24)
    a[24:24 + len(value)] = value
    return bytes(a)


def attr_nonresident(atype, runs, alloc, size, init, flags=0):
    length = (72 + len(runs) + 7) & ~7
    a = bytearray(length)
    struct.pack_into("<IIBBHHH", a, 0, atype, length, 1, 0, 0, flags, 0)
    struct.pack_into("<QQHH", a, 16, 0, max(alloc // CLUSTER, 1) - 1, 72, 0)
    struct.pack_into("<QQQ", a, 40, alloc, size, init)
    a[72:72 + len(runs)] = runs
    return bytes(a)


def std_info(t=133000000000000000):
    return attr_resident(0x10, struct.pack("<QQQQI", t, t, t, t, 0x20).ljust(48, b"\0"))


def file_name(name, parent=5, folder=False, space=1, t=133000000000000000):
    units = name.encode("utf-16-le")
    v = struct.pack("<QQQQQQQIIBB", parent | (1 << 48), t, t, t, t, 0, 0,
                    0x10000000 if folder else 0x20, 0, len(name), space) + units
    return attr_resident(0x30, v)


def record(flags, attrs, usa_count=3, usa_offset=48, first_attr=56):
    r = bytearray(RECORD)
    r[0:4] = b"FILE"
    struct.pack_into("<HHQHHHH", r, 4, usa_offset, usa_count, 0, 1, 1, first_attr, flags)
    body = b"".join(attrs) + struct.pack("<II", 0xFFFFFFFF, 0)
    struct.pack_into("<II", r, 24, first_attr + len(body), RECORD)
    if first_attr < RECORD:
        r[first_attr:first_attr + len(body)] = body[:RECORD - first_attr]
    return r[:RECORD]


def fixup(r, usn=1):
    """Saves the block ends into the update-sequence array and stamps the number."""
    o, c = struct.unpack_from("<HH", r, 4)
    if o + 2 * c > len(r) or c == 0:
        return r
    struct.pack_into("<H", r, o, usn)
    for i in range(c - 1):
        end = 512 * i + 510
        if end + 2 > len(r):
            break
        r[o + 2 + 2 * i:o + 4 + 2 * i] = r[end:end + 2]
        struct.pack_into("<H", r, end, usn)
    return r


class Ntfs:
    def __init__(self, total_sectors=4096, records=32, record_code=0xF6, mft_alloc=None):
        self.img = bytearray(total_sectors * 512)
        self.img[0:512] = ntfs_boot(total_sectors, record_code)
        self.records = records
        alloc = records * RECORD if mft_alloc is None else mft_alloc
        # $MFT: one run of records * RECORD bytes at MFT_CLUSTER.
        runs = self.run_list([(records * RECORD // CLUSTER, MFT_CLUSTER)])
        self.put(0, record(1, [std_info(), file_name("$MFT"),
                              attr_nonresident(0x80, runs, alloc, alloc, alloc)]))
        self.put(5, record(3, [std_info(), file_name(".", 5, True)]))

    @staticmethod
    def run_list(runs):
        out, prev = bytearray(), 0
        for length, start in runs:
            off = start - prev
            prev = start
            lb = length.to_bytes(8, "little").rstrip(b"\0") or b"\0"
            ob = off.to_bytes(8, "little", signed=True)
            while len(ob) > 1 and ((ob[-1] == 0 and ob[-2] < 0x80) or (ob[-1] == 0xFF and ob[-2] >= 0x80)):
                ob = ob[:-1]
            out += bytes([len(lb) | (len(ob) << 4)]) + lb + ob
        return bytes(out + b"\0")

    def put(self, n, rec, fix=True):
        rec = bytearray(rec)
        if fix:
            fixup(rec)
        off = MFT_CLUSTER * CLUSTER + n * RECORD
        self.img[off:off + RECORD] = rec[:RECORD]

    def data_at(self, cluster, data):
        off = cluster * CLUSTER
        self.img[off:off + len(data)] = data

    def input(self, options=0):
        return image_input(options, self.img)


def ntfs_cases():
    cases, records = {}, {}

    def deleted_file(attrs_extra, name="gone.txt", parent=5):
        return record(0, [std_info(), file_name(name, parent)] + attrs_extra)

    good_data = attr_resident(0x80, b"hello, world\n")

    # Record headers and update-sequence arrays.
    records["usa-count-huge"] = record(0, [std_info(), file_name("a"), good_data], usa_count=0xFFFF)
    records["usa-count-past-record"] = record(0, [std_info(), file_name("a"), good_data], usa_count=600)
    records["usa-offset-past-record"] = record(0, [std_info(), file_name("a"), good_data], usa_offset=1020)
    records["usa-offset-510"] = record(0, [std_info(), file_name("a"), good_data], usa_offset=510)
    records["first-attribute-outside"] = record(0, [std_info(), file_name("a")], first_attr=0xFFF8)
    records["first-attribute-at-end"] = record(0, [std_info()], first_attr=1016)

    # Attributes.
    zero = bytearray(std_info())
    struct.pack_into("<I", zero, 4, 0)
    records["attribute-length-0"] = deleted_file([good_data])[:56] + zero + bytes(RECORD - 56 - len(zero))
    past = bytearray(file_name("past"))
    struct.pack_into("<I", past, 4, 0xFFF0)
    records["attribute-length-past-record"] = record(0, [std_info(), bytes(past), good_data])
    voff = bytearray(good_data)
    struct.pack_into("<IH", voff, 16, 0xFFFFFF00, 0xFFF0)
    records["resident-value-outside"] = deleted_file([bytes(voff)])
    fn_out = bytearray(file_name("x"))
    struct.pack_into("<H", fn_out, 20, 0xFFF0)
    records["file-name-value-outside"] = record(0, [std_info(), bytes(fn_out), good_data])
    long_fn = bytearray(file_name("short"))
    long_fn[24 + 64] = 255
    records["file-name-length-past-attribute"] = record(0, [std_info(), bytes(long_fn), good_data])
    # The file name right at the record's end, its length running past the record.
    r = record(0, [std_info(), good_data])
    fn = bytearray(file_name("end"))
    fn[24 + 64] = 255
    r[RECORD - 8 - len(fn):RECORD - 8] = fn
    records["file-name-at-record-end"] = r

    # Run lists of non-resident data.
    runs_ok = Ntfs.run_list([(2, 100)])
    records["runs-header-past-end"] = deleted_file(
        [attr_nonresident(0x80, runs_ok[:-1] + b"\x88", 2048, 2048, 2048)])
    r = deleted_file([attr_nonresident(0x80, runs_ok, 2048, 2048, 2048)])
    # Run bytes to the very end of the record, with no terminating 0.
    end = struct.unpack_from("<I", r, 24)[0]
    r[end - 8:] = (b"\x11\x01\x01" * RECORD)[:RECORD - (end - 8)]
    records["runs-no-terminator"] = r
    lo = bytearray(attr_nonresident(0x80, runs_ok, 2048, 2048, 2048))
    struct.pack_into("<H", lo, 32, 0xFFF0)
    records["runs-offset-outside"] = deleted_file([bytes(lo)])
    records["runs-sizes-8-bytes"] = deleted_file(
        [attr_nonresident(0x80, b"\x88" + b"\xff" * 16 + b"\x00", 2048, 2048, 2048)])
    short_nr = bytearray(attr_resident(0x80, b"abc"))
    short_nr[8] = 1  # non-resident flag on a 32-byte attribute
    records["nonresident-header-too-short"] = deleted_file([bytes(short_nr)])
    r = record(0, [std_info(), file_name("tail")])
    tail = bytearray(attr_nonresident(0x80, runs_ok, 2048, 2048, 2048))[:40]
    struct.pack_into("<I", tail, 4, 40)
    r[RECORD - 40:RECORD] = tail
    struct.pack_into("<I", r, 56 + len(std_info()) + len(file_name("tail")), 0x80)
    records["nonresident-header-at-record-end"] = r
    records["initialized-size-huge"] = deleted_file(
        [attr_nonresident(0x80, Ntfs.run_list([(2, 100), (2, 100), (2, 100)]), 1 << 62, 1 << 62, 1 << 62)])
    records["runs-past-volume"] = deleted_file(
        [attr_nonresident(0x80, Ntfs.run_list([(1 << 40, 1 << 41)]), 1 << 50, 1 << 50, 1 << 50)])
    records["compressed-sparse-flags"] = deleted_file(
        [attr_nonresident(0x80, runs_ok, 2048, 2048, 2048, flags=0x8001)])

    # Attribute lists and compressed data within one record.
    def list_entry(atype, vcn, rec_no, seq, aid, length=32):
        e = bytearray(max(length, 26))
        struct.pack_into("<IHBBQQH", e, 0, atype, length, 0, 26, vcn, rec_no | (seq << 48), aid)
        return bytes(e)
    def listed_file(entries, extra=()):
        return record(0, [std_info(), file_name("listed.bin"), attr_resident(0x20, b"".join(entries))] + list(extra))
    records["attrlist-entry-length-0"] = listed_file([list_entry(0x80, 0, 16, 1, 3, length=0)])
    records["attrlist-entry-past-value"] = listed_file(
        [list_entry(0x10, 0, 16, 1, 0), list_entry(0x80, 0, 16, 1, 3, length=200)])
    records["attrlist-names-itself"] = listed_file(
        [list_entry(0x10, 0, 16, 1, 0), list_entry(0x30, 0, 16, 1, 1), list_entry(0x80, 0, 16, 1, 3),
         list_entry(0x80, 2, 16, 1, 3), list_entry(0x80, 0, 16, 1, 3)],
        [attr_nonresident(0x80, runs_ok, 2048, 2048, 2048)])
    cu = bytearray(attr_nonresident(0x80, Ntfs.run_list([(2, 100)])[:-1] + b"\x01\x0e\x00", 16 * CLUSTER,
                                    16 * CLUSTER, 16 * CLUSTER, flags=0x0001))
    struct.pack_into("<H", cu, 34, 4)
    records["compressed-unit-garbage"] = deleted_file([bytes(cu)])
    big_cu = bytearray(cu)
    struct.pack_into("<H", big_cu, 34, 40)
    records["compressed-unit-huge"] = deleted_file([bytes(big_cu)])
    records["sparse-data-size-huge"] = deleted_file(
        [attr_nonresident(0x80, b"\x01\x08" + b"\x18" + (1 << 50).to_bytes(8, "little") + b"\x00",
                          1 << 62, 1 << 62, 4096, flags=0x8000)])

    # Whole volumes: the record cases as records of a volume, in turn.
    for name, rec in records.items():
        v = Ntfs()
        v.put(16, rec, fix=not name.startswith("usa-"))
        v.data_at(100, b"R" * 4096)
        cases["ntfs-" + name] = v.input()

    # Volume-level cases.
    v = Ntfs(mft_alloc=1 << 62)
    v.put(16, deleted_file([good_data]))
    cases["ntfs-mft-allocated-huge"] = v.input()
    v = Ntfs(mft_alloc=(1 << 20) * RECORD)
    cases["ntfs-mft-allocated-past-volume"] = v.input()
    for name, code in [("record-size-128k", 0xEF), ("record-size-256", 0xF8),
                       ("record-size-code-0", 0x00), ("record-size-clusters", 0x7F)]:
        v = Ntfs(record_code=code)
        cases["ntfs-" + name] = v.input()
    v = Ntfs()
    v.put(0, record(1, [std_info(), file_name("$MFT")]))  # no data attribute
    cases["ntfs-mft-without-data"] = v.input()
    # $MFT's own runs: one that goes below cluster 0, many one-cluster runs, a
    # sparse run in the middle, and runs that overlap each other.
    for name, runs in [("negative", [(8, MFT_CLUSTER), (8, MFT_CLUSTER - 100)]),
                       ("many", [(1, MFT_CLUSTER + i) for i in range(32)]),
                       ("overlapping", [(16, MFT_CLUSTER), (16, MFT_CLUSTER), (16, MFT_CLUSTER + 8)])]:
        v = Ntfs()
        rl = Ntfs.run_list(runs)
        alloc = sum(r[0] for r in runs) * CLUSTER
        v.put(0, record(1, [std_info(), file_name("$MFT"), attr_nonresident(0x80, rl, alloc, alloc, alloc)]))
        v.put(20, deleted_file([good_data], "in-run.txt", 5))
        cases["ntfs-mft-runs-" + name] = v.input()
    v = Ntfs()
    rl = Ntfs.run_list([(8, MFT_CLUSTER)])[:-1] + b"\x01\x08" + Ntfs.run_list([(16, 24 + MFT_CLUSTER)])
    v.put(0, record(1, [std_info(), file_name("$MFT"), attr_nonresident(0x80, rl, 32 * CLUSTER, 32 * CLUSTER, 32 * CLUSTER)]))
    v.put(20, deleted_file([good_data], "after-sparse.txt", 5))
    cases["ntfs-mft-runs-sparse"] = v.input()
    # Folders whose parents form a loop, a file under a missing parent, and a folder
    # that is its own parent.
    v = Ntfs()
    v.put(16, record(2, [std_info(), file_name("loopA", 17, True)]))
    v.put(17, record(2, [std_info(), file_name("loopB", 16, True)]))
    v.put(18, record(2, [std_info(), file_name("self", 18, True)]))
    v.put(19, deleted_file([good_data], "in-loop.txt", 16))
    v.put(20, deleted_file([good_data], "orphan.txt", 9999))
    v.put(21, deleted_file([good_data], "in-self.txt", 18))
    v.put(22, deleted_file([good_data], "../../escape.txt", 5))
    v.put(23, deleted_file([good_data], "LINK.TXT", 5))
    v.put(24, deleted_file([good_data], "..", 5))
    v.put(25, deleted_file([good_data], "a/b.txt", 5))
    v.put(26, record(3, [std_info(), file_name("DIR", 5, True)]))
    v.put(27, deleted_file([good_data], "in-dir.txt", 26))
    v.put(28, record(2, [std_info(), file_name("..", 5, True)]))
    v.put(29, deleted_file([good_data], "in-dotdot.txt", 28))
    cases["ntfs-parent-loops"] = v.input()
    cases["ntfs-parent-loops-keep-paths"] = v.input(options=0x10)
    cases["ntfs-device-sector-4096"] = v.input(options=3 << 2)
    # A folder record with a further flag (0x0006: kind 11) between a deleted folder
    # and a deleted file: the folder above must not be pruned away from under it.
    v = Ntfs()
    v.put(16, record(2, [std_info(), file_name("outer", 5, True)]))
    v.put(17, record(6, [std_info(), file_name("odd-flags", 16, True)]))
    v.put(18, deleted_file([good_data], "below-odd.txt", 17))
    cases["ntfs-kind11-folder"] = v.input()
    v.put(18, record(1, [std_info(), file_name("in-use.txt", 17)]))  # nothing deleted below
    cases["ntfs-kind11-folder-empty"] = v.input()
    # Files in several records: extension records that check out, one of another
    # file, one reused (sequence), lists that name each other, a non-resident list
    # whose sizes are huge.
    v = Ntfs()
    ext_data = bytearray(attr_nonresident(0x80, Ntfs.run_list([(2, 110)]), 0, 0, 0))
    struct.pack_into("<Q", ext_data, 16, 2)  # lowest VCN
    def ext_record(base_no, seq, flags=0):
        r = record(flags, [bytes(ext_data)])
        struct.pack_into("<H", r, 16, seq)
        struct.pack_into("<Q", r, 32, base_no | (1 << 48))
        return r
    def base_record(n, ext_no, ext_seq, name, folder=False):
        r = record(2 if folder else 0, [std_info(), attr_resident(0x20, b"".join(
            [list_entry(0x10, 0, n, 1, 0), list_entry(0x30, 0, ext_no, ext_seq, 0),
             list_entry(0x80, 0, n, 1, 0), list_entry(0x80, 2, ext_no, ext_seq, 0)])),
            attr_nonresident(0x80, Ntfs.run_list([(2, 100)]), 4 * CLUSTER, 4 * CLUSTER - 10, 4 * CLUSTER - 10)])
        struct.pack_into("<H", r, 16, 1)
        return r
    v.put(16, base_record(16, 17, 1, "ok"))
    e17 = record(0, [file_name("in-ext.bin"), bytes(ext_data)])
    struct.pack_into("<H", e17, 16, 2)
    struct.pack_into("<Q", e17, 32, 16 | (1 << 48))
    v.put(17, e17)
    v.put(18, base_record(18, 19, 1, "other"))
    v.put(19, ext_record(3, 2))           # names another base
    v.put(20, base_record(20, 21, 1, "reused"))
    v.put(21, ext_record(20, 9))          # sequence moved on since
    v.put(22, base_record(22, 23, 1, "loop"))
    v.put(23, base_record(23, 22, 1, "loop-back"))  # a base that names the first as its extension
    nr = bytearray(attr_nonresident(0x20, Ntfs.run_list([(1, 120)]), 1 << 60, 1 << 60, 1 << 60))
    v.put(24, record(0, [std_info(), file_name("huge-list.bin"), bytes(nr)]))
    v.put(25, base_record(25, 26, 1, "folder", folder=True))
    v.data_at(100, b"D" * 4096)
    v.data_at(110, b"E" * 2048)
    cases["ntfs-attribute-lists"] = v.input()

    # $MFT whose runs go on in extension record 15 (16 records in the first piece,
    # 16 in the second), and one whose second piece overlaps the first.
    for name, second_vcn in [("mft-attribute-list", 16), ("mft-attribute-list-overlap", 8)]:
        v = Ntfs(records=32)
        first = attr_nonresident(0x80, Ntfs.run_list([(16, MFT_CLUSTER)]), 32 * RECORD, 32 * RECORD, 32 * RECORD)
        # (The attributes these builders make all have id 0.)
        lst = attr_resident(0x20, b"".join([list_entry(0x10, 0, 0, 1, 0), list_entry(0x30, 0, 0, 1, 0),
                                            list_entry(0x80, 0, 0, 1, 0),
                                            list_entry(0x80, second_vcn, 15, 1, 0)]))
        r0 = record(1, [std_info(), file_name("$MFT"), lst, first])
        v.put(0, r0)
        piece = bytearray(attr_nonresident(0x80, Ntfs.run_list([(16, 200)]), 0, 0, 0))
        struct.pack_into("<Q", piece, 16, second_vcn)
        ext = record(1, [bytes(piece)])
        struct.pack_into("<H", ext, 16, 1)
        struct.pack_into("<Q", ext, 32, 0 | (1 << 48))
        v.put(15, ext)
        # A deleted file in record 20 of the second piece (cluster 200 + 4).
        off = 200 * CLUSTER + 4 * RECORD
        rec = bytearray(deleted_file([good_data], "in-second-piece.txt"))
        fixup(rec)
        v.img[off:off + RECORD] = rec
        cases["ntfs-" + name] = v.input()
    return cases, records


# ---------------------------------------------------------------------------


def analyze_cases():
    cases = {}
    fat = Fat16().img[:512]
    for name, off, fmt, value in [("spc0", 13, "<B", 0), ("bps0", 11, "<H", 0), ("bps-odd", 11, "<H", 777),
                                  ("total-below-data", 19, "<H", 3), ("fats-huge", 16, "<B", 255)]:
        b = bytearray(fat)
        struct.pack_into(fmt, b, off, value)
        cases["analyze-fat-" + name] = analyze_input(0, b)
        cases["analyze-fat32-" + name] = analyze_input(1, b)
    b = bytearray(fat)
    b[54:59] = b"     "
    cases["analyze-fat-no-label-on-a"] = analyze_input(0, b, flags=3)
    b = bytearray(fat)
    struct.pack_into("<I", b, 36, 0xFFFFFFFF)  # FAT32 sectors per table
    struct.pack_into("<I", b, 44, 0xFFFFFFFF)  # FAT32 root cluster
    b[82:87] = b"FAT32"
    cases["analyze-fat32-huge-table-and-root"] = analyze_input(1, b)
    for name, code, spc in [("record-128k", 0xEF, 2), ("record-256", 0xF8, 2), ("record-code-0", 0, 2),
                            ("record-clusters-big", 0x40, 128), ("spc0", 0xF6, 0), ("record-min", 0x80, 2)]:
        cases["analyze-ntfs-" + name] = analyze_input(2, ntfs_boot(4096, code, spc))
    cases["analyze-ntfs-bps0"] = analyze_input(2, ntfs_boot(4096, 0xF6, 2, 0))
    cases["analyze-ntfs-sector-4096"] = analyze_input(2, ntfs_boot(4096, 0xF6, 2, 4096), 3)
    return cases


def fat_names_cases(fat):
    """Folder clusters of the FAT cases, in the fat_names input form."""
    out = {}
    v = Fat16()
    long_text = "".join(chr(0x4E00 + i) for i in range(25 * 13))
    slots = (long_name_slots("Sequence FF", b"SEQFF      ", sequence=0xFF) + [entry(b"SEQFF", 0x10, 3)]
             + long_name_slots(long_text, b"LONGDIR    ") + [entry(b"LONGDIR", 0x10, 4)]
             + long_name_slots("L" + long_text, b"LONGFILETXT", deleted=True)
             + [entry(b"\xe5ONGFILETXT", 0x20, 40, 100)])
    out["names-long-pieces"] = bytes([0]) + b"".join(slots)
    out["names-pieces-only"] = bytes([0]) + b"".join(long_name_slots("z" * 300, b"ZZZ        "))
    surrogates = "".join(chr(c) for c in (0xD800, 0xDC00, 0xDFFF, 0xD83D, 0x41, 0xDE00, 0xFFFF, 0xFFFE))
    out["names-surrogates"] = bytes([0]) + b"".join(
        long_name_slots(surrogates, b"SURR       ") + [entry(b"SURR", 0x10, 3)]
        + long_name_slots("\udc00" + surrogates, b"\xe5URR    TXT", deleted=True)
        + [entry(b"\xe5URR    TXT", 0x20, 5, 1)])
    out["names-oem-bytes"] = bytes([0]) + b"".join(
        [entry(bytes([0x81, 0x40, 0xFE, 0xFF, 0x80, 0xA0, 0x20, 0x20]) + b"\xff\x81\x20")])
    out["names-one-slot-long-names-off"] = bytes([1]) + long_name_slots("x", b"X          ")[0]
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "corpus")
    fat = fat_cases()
    ntfs, ntfs_records = ntfs_cases()
    groups = {
        "analyze": analyze_cases(),
        "fat_scan": fat,
        "ntfs_scan": ntfs,
        "ntfs_record": {"record-" + k: bytes([1]) + bytes(fixup(bytearray(v)) if not k.startswith("usa-") else v)
                        for k, v in ntfs_records.items()},
        "fat_names": fat_names_cases(fat),
    }
    for target, cases in groups.items():
        d = os.path.join(corpus, target)
        os.makedirs(d, exist_ok=True)
        for name, data in sorted(cases.items()):
            with open(os.path.join(d, "case-" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
