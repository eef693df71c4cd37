#!/usr/bin/env python3
"""Writes the hand-made hostile exFAT volumes of tests/corpus/exfat_scan.

    make_exfat_cases.py [CORPUS_DIR]      (default: tests/corpus next to this script's folder)

Each case is a small exFAT volume built here byte by byte (boot region with its
checksum, one table, the bitmap in cluster 2, the up-case table in 3, the root
folder in 4), in the input form of fuzz_exfat_scan (fuzz/fuzz_support.h). Running
the script again makes the same bytes.
"""
import os
import struct
import sys

from case_input import UNIT, image_input

STAMP = ((2024 - 1980) << 25) | (5 << 21) | (17 << 16) | (12 << 11) | (34 << 5) | 28


def boot_checksum(region, sector):
    s = 0
    for i in range(11 * sector):
        if i in (106, 107, 112):
            continue
        s = (((s & 1) << 31) | (s >> 1)) + region[i] & 0xFFFFFFFF
    return s


def set_checksum(entries):
    s = 0
    data = b"".join(entries)
    for i, b in enumerate(data):
        if i in (2, 3):
            continue
        s = ((((s & 1) << 15) | (s >> 1)) + b) & 0xFFFF
    return s


def entry_set(name, first, length, folder=False, deleted=True, nofatchain=True, valid=None):
    units = name.encode("utf-16-le")
    n = (len(name) + 14) // 15
    f = bytearray(32)
    f[0] = 0x85
    f[1] = 1 + n
    struct.pack_into("<HxxIII", f, 4, 0x10 if folder else 0x20, STAMP, STAMP, STAMP)
    f[22] = f[23] = f[24] = 0x80
    st = bytearray(32)
    st[0] = 0xC0
    st[1] = 0x03 if nofatchain else 0x01
    st[3] = len(name)
    struct.pack_into("<Q", st, 8, length if valid is None else valid)
    struct.pack_into("<IQ", st, 20, first, length)
    names = []
    for k in range(n):
        e = bytearray(32)
        e[0] = 0xC1
        piece = units[k * 30:(k + 1) * 30]
        e[2:2 + len(piece)] = piece
        names.append(bytes(e))
    entries = [bytes(f), bytes(st)] + names
    struct.pack_into("<H", f, 2, set_checksum(entries))
    entries[0] = bytes(f)
    if deleted:
        entries = [bytes([e[0] & 0x7F]) + e[1:] for e in entries]
    return entries


class Volume:
    def __init__(self, clusters=256, cluster_shift=0):
        self.shift = cluster_shift
        self.clusters = clusters
        self.fat_offset = 24
        self.fat_length = ((clusters + 2) * 4 + UNIT - 1) // UNIT
        self.heap = self.fat_offset + self.fat_length
        self.length = self.heap + (clusters << cluster_shift)
        self.img = bytearray(self.length * UNIT)
        b = self.img
        b[0:3] = b"\xEB\x76\x90"
        b[3:11] = b"EXFAT   "
        struct.pack_into("<QIIIIII", b, 72, self.length, self.fat_offset, self.fat_length,
                         self.heap, clusters, 4, 0x1234ABCD)
        struct.pack_into("<HH", b, 104, 0x0100, 0)
        b[108] = 9
        b[109] = cluster_shift
        b[110] = 1
        b[510:512] = b"\x55\xAA"
        self.fat(0, 0xFFFFFFF8)
        self.fat(1, 0xFFFFFFFF)
        for c in (2, 3, 4):
            self.fat(c, 0xFFFFFFFF)
            self.used(c)
        bitmap = bytearray(32)
        bitmap[0] = 0x81
        struct.pack_into("<IQ", bitmap, 20, 2, (clusters + 7) // 8)
        upcase = bytearray(32)
        upcase[0] = 0x82
        struct.pack_into("<IQ", upcase, 20, 3, 128)
        self.put(4, 0, [bytes(bitmap), bytes(upcase)])

    def cluster_offset(self, c):
        return (self.heap + ((c - 2) << self.shift)) * UNIT

    def fat(self, c, value):
        struct.pack_into("<I", self.img, self.fat_offset * UNIT + 4 * c, value)

    def used(self, c):
        off = self.cluster_offset(2) + (c - 2) // 8
        self.img[off] |= 1 << ((c - 2) % 8)

    def put(self, c, slot, entries):
        off = self.cluster_offset(c) + slot * 32
        for e in entries:
            self.img[off:off + 32] = e
            off += 32

    def boot32(self, offset, value):
        struct.pack_into("<I", self.img, offset, value)

    def finish(self, checksum=True):
        s = boot_checksum(self.img, UNIT) if checksum else 0xDEADBEEF
        for off in range(0, UNIT, 4):
            struct.pack_into("<I", self.img, 11 * UNIT + off, s)
        self.img[12 * UNIT:24 * UNIT] = self.img[0:12 * UNIT]
        return bytes(self.img)


def cases():
    out = {}

    v = Volume()
    v.fat(4, 4)
    out["case-exfat-root-chain-loop"] = v.finish()

    v = Volume()
    v.put(4, 2, entry_set("a", 8, 512, folder=True, deleted=False))
    v.put(8, 0, entry_set("b", 9, 512, folder=True, deleted=False))
    v.put(9, 0, entry_set("a", 8, 512, folder=True, deleted=False) + entry_set("f", 20, 10))
    for c in (8, 9):
        v.used(c)
        v.fat(c, 0xFFFFFFFF)
    out["case-exfat-folder-cycle"] = v.finish()

    v = Volume()
    v.put(4, 2, entry_set("huge.bin", 10, 1 << 63) + entry_set("wide", 12, 1 << 40, folder=True)
          + entry_set("chained.bin", 14, 1 << 62, nofatchain=False))
    v.fat(14, 14)
    out["case-exfat-huge-lengths"] = v.finish()

    v = Volume()
    struct.pack_into("<I", v.img, v.cluster_offset(4) + 20, 0xFFFFFFF0)
    out["case-exfat-bitmap-outside"] = v.finish()

    v = Volume()
    v.put(4, 2, entry_set("x.txt", 10, 100))
    out["case-exfat-boot-checksum-off"] = v.finish(checksum=False)

    # Claims four billion clusters of 32 MiB-less-one-shift on a 1 MiB image.
    v = Volume(clusters=2000)
    v.boot32(92, 0xFFFFFFF0)
    struct.pack_into("<Q", v.img, 72, 1 << 50)
    v.boot32(84, 0x08000000)
    v.boot32(88, 0x08000000 + 24)
    out["case-exfat-claims-more-than-the-image"] = v.finish()

    # One bit more in a deleted file's data length (4 EiB) and in another's valid
    # data length: each is recovered as the volume holds it, never that size.
    v = Volume()
    v.put(4, 2, entry_set("movie.bin", 10, (1 << 62) | 5000, valid=5000)
          + entry_set("valid.bin", 30, 3000, valid=(1 << 62) | 3000))
    out["case-exfat-length-one-bit-off"] = v.finish()

    # Every free cluster starts a deleted set: the second scan finds a lost folder
    # in each one.
    v = Volume(clusters=1000)
    for c in range(5, 1002):
        v.put(c, 0, entry_set("lost%d.txt" % c, c, 100))
    out["case-exfat-lost-folder-in-every-cluster"] = v.finish()
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "corpus")
    folder = os.path.join(corpus, "exfat_scan")
    os.makedirs(folder, exist_ok=True)
    for name, image in cases().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(image_input(0, image))
        if "every-cluster" in name:
            continue  # big enough once
        with open(os.path.join(folder, name + "-keep-paths"), "wb") as f:
            f.write(image_input(0x10, image))


if __name__ == "__main__":
    main()
