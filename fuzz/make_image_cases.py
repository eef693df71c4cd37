#!/usr/bin/env python3
"""Writes the hostile disks of the image_open fuzz target into tests/corpus/image_open.

    make_image_cases.py [OUTDIR]

Each is in the sector-record form of fuzz/fuzz_support.h; the same bytes come out
every run.
"""
import lzma
import os
import struct
import sys

from case_input import UNIT, image_input

MAX_IMAGE = 4 * 1024 * 1024


def disk(units):
    return bytearray(units * UNIT)


def mbr_entry(img, sector, slot, ptype, start, count):
    e = 446 + 16 * slot
    img[sector * UNIT + e + 4] = ptype
    struct.pack_into("<II", img, sector * UNIT + e + 8, start, count)
    img[sector * UNIT + 510:sector * UNIT + 512] = b"\x55\xaa"


def ebr_loop():
    img = disk(64)
    mbr_entry(img, 0, 0, 0x05, 2, 60)
    mbr_entry(img, 2, 0, 0x06, 1, 1)
    mbr_entry(img, 2, 1, 0x05, 4, 4)
    mbr_entry(img, 6, 0, 0x06, 1, 1)
    mbr_entry(img, 6, 1, 0x05, 8, 4)
    mbr_entry(img, 10, 0, 0x06, 1, 1)
    mbr_entry(img, 10, 1, 0x05, 4, 4)  # back to the second record: a loop
    return img


def gpt_huge_array():
    img = disk(64)
    mbr_entry(img, 0, 0, 0xEE, 1, 0xFFFFFFFF)
    h = UNIT
    img[h:h + 8] = b"EFI PART"
    struct.pack_into("<IIIIQQQQ", img, h + 8, 0x10000, 92, 0, 0, 1, 63, 34, 62)
    struct.pack_into("<QII", img, h + 72, 0xFFFFFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    last = 63 * UNIT
    img[last:last + UNIT] = img[h:h + UNIT]
    struct.pack_into("<Q", img, last + 72, 2)
    return img


def boot(img, oem):
    img[0:3] = b"\xeb\x52\x90"
    img[3:11] = oem
    img[510:512] = b"\x55\xaa"


def ntfs_far_table():
    img = disk(16)
    boot(img, b"NTFS    ")
    struct.pack_into("<HB", img, 11, 512, 8)
    struct.pack_into("<QQQ", img, 40, 1 << 40, 1 << 60, 2)
    img[64] = 0x80  # a record size of 2^128 bytes
    return img


def exfat_far_root():
    img = disk(16)
    boot(img, b"EXFAT   ")
    struct.pack_into("<III", img, 80, 24, 8, 0xFFFFFFFF)
    struct.pack_into("<II", img, 88, 0xFFFFFFFF, 0xFFFFFFFF)
    struct.pack_into("<I", img, 96, 0xFFFFFFFF)
    img[108] = 12
    img[109] = 13
    return img


def fat32_far_root():
    img = disk(16)
    boot(img, b"MSWIN4.1")
    struct.pack_into("<HBHBHHBHHHI", img, 11, 4096, 128, 0xFFFF, 255, 0, 0, 0xF8, 0, 63, 255, 0)
    struct.pack_into("<IIHHI", img, 32, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFF0)
    img[82:90] = b"FAT32   "
    return img


def qcow_header(img, size, cluster_bits, l1_entries, l1_offset, version=3):
    img[0:4] = b"QFI\xfb"
    struct.pack_into(">IQII", img, 4, version, 0, 0, cluster_bits)
    struct.pack_into(">QIIQ", img, 24, size, 0, l1_entries, l1_offset)
    if version == 3:
        struct.pack_into(">I", img, 100, 104)


def qcow_every_entry():
    # 512-byte clusters: L1 at cluster 1, L2 tables at clusters 2 and 3, data after.
    img = disk(16)
    qcow_header(img, 2 * 64 * 512, 9, 2, 512)
    struct.pack_into(">QQ", img, 512, 1024, 1536 | 1)  # the second table's entry with a flag
    entries = [
        2048,                 # stored
        0,                    # not stored
        1,                    # zeros (version 3)
        (1 << 62) | 2560,     # compressed: the library's
        2048 + 100,           # inside a cluster
        1 << 50,              # past the end of the file
        (1 << 63) | 3072,     # copied flag
        512,                  # the L1 table itself as data
        0xFFFFFFFFFFFFFFFF,   # every bit
    ]
    for i, e in enumerate(entries):
        struct.pack_into(">Q", img, 1024 + 8 * i, e)
        struct.pack_into(">Q", img, 1536 + 8 * (63 - i), e)
    img[2048:2560] = b"D" * 512
    return img


def qcow_far_tables():
    # A 256 GiB disk whose L1 table is the header itself, its entries pointing into
    # the file, far past it and at every bit.
    img = disk(16)
    qcow_header(img, 1 << 38, 16, 512, 0, version=2)
    struct.pack_into(">QQQQ", img, 0 + 48, 0, 1 << 45, 0x00FFFFFFFFFFFE00, 65536)
    return img


def vmdk_far_tables():
    # A sparse VMDK whose directory points into the header, past the file and at an
    # absent table, with tables of the most entries.
    img = disk(16)
    struct.pack_into("<IIIQQQQIQQ", img, 0, 0x564D444B, 1, 3, 1 << 22, 8, 0, 0, 4096, 0, 2)
    struct.pack_into("<IIII", img, 1024, 0, 0xFFFFFFFF, 1, 4)
    return img


def partitioned_seed():
    path = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "partitioned.img.xz")
    with open(path, "rb") as f:
        return bytearray(lzma.decompress(f.read())[:MAX_IMAGE])


CASES = {
    "case-ebr-loop": (ebr_loop, 0x07),
    "case-gpt-huge-array": (gpt_huge_array, 0x01),
    "case-ntfs-far-table": (ntfs_far_table, 0x00),
    "case-exfat-far-root": (exfat_far_root, 0x00),
    "case-fat32-far-root": (fat32_far_root, 0x21),
    "seed-partitioned": (partitioned_seed, 0x0B),
    "case-qcow-every-entry": (qcow_every_entry, 0x00),
    "case-qcow-far-tables": (qcow_far_tables, 0x10),
    "case-vmdk-far-tables": (vmdk_far_tables, 0x00),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "tests", "corpus", "image_open")
    os.makedirs(out, exist_ok=True)
    for name, (make, options) in CASES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(image_input(options, make()))


if __name__ == "__main__":
    main()
