#!/usr/bin/env python3
"""Turns volume images (raw or .xz) into seed inputs for the fuzz targets.

    make_seeds.py OUTDIR IMAGE...

Writes OUTDIR/<target>/<image>[-<variant>] for every target that the image fits:
the boot sector for analyze, the image in the sector-record form of
fuzz/fuzz_support.h for fat_scan and ntfs_scan, single MFT records for
ntfs_record and folder clusters for fat_names. A partitioned image is taken at
its first partition.
"""
import lzma
import os
import struct
import sys

UNIT = 512
MAX_IMAGE = 4 * 1024 * 1024
MAX_SEED = 256 * 1024  # the -max_len of the whole-volume targets
FREE_TAIL_UNITS = 64  # free space kept after a FAT seed's last data

OS_INDEX = {"FAT": 0, "FAT32": 1, "NTFS": 2, "other": 3, "exFAT": 3}


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    return lzma.decompress(data) if path.endswith(".xz") else data


def file_system(vol):
    if len(vol) < UNIT:
        return "other"
    if vol[3:11] == b"NTFS    ":
        return "NTFS"
    if vol[3:11] == b"EXFAT   ":
        return "exFAT"
    if vol[82:87] == b"FAT32":
        return "FAT32"
    if vol[54:57] == b"FAT":
        return "FAT"
    return "other"


def first_volume(img):
    """The image itself, or its first partition when sector 0 is a partition table."""
    if file_system(img) != "other" or len(img) < UNIT or img[510:512] != b"\x55\xaa":
        return img
    for i in range(4):
        entry = img[446 + 16 * i: 462 + 16 * i]
        ptype = entry[4]
        lba, count = struct.unpack_from("<II", entry, 8)
        if ptype not in (0, 0xEE) and count:
            return img[lba * UNIT:(lba + count) * UNIT]
    return img


def sector_records(vol, first_units=()):
    """Record bytes for every unit that is not all zeros, the units listed first."""
    vol = vol[:MAX_IMAGE]
    units = len(vol) // UNIT
    order = [u for u in first_units if u < units]
    seen = set(order)
    order += [u for u in range(units) if u not in seen]
    out = bytearray()
    for u in order:
        chunk = vol[u * UNIT:(u + 1) * UNIT]
        if chunk.count(0) == UNIT:
            continue
        if 3 + len(out) + 2 + UNIT > MAX_SEED:
            break
        out += struct.pack("<H", u) + chunk
    return units, bytes(out)


def ends_after_data(vol):
    """The volume as an image that ends a little after its last sector holding data.

    Every free cluster costs the second scan a probe, and the volumes made for the
    seeds are mostly free space: cut this way a seed reaches the same code in a
    fraction of the time. The boot sector still tells the whole volume, as on an
    image that was cut short; the free tail keeps a few free clusters to probe.
    """
    units = len(vol) // UNIT
    last = 0
    for u in range(units):
        if vol[u * UNIT:(u + 1) * UNIT].count(0) != UNIT:
            last = u
    return vol[:min(units, last + 1 + FREE_TAIL_UNITS) * UNIT]


def whole_volume_seed(options, vol, first_units=()):
    units, records = sector_records(vol, first_units)
    return bytes([options]) + struct.pack("<H", max(units, 1) - 1) + records


def write(outdir, target, name, data):
    os.makedirs(os.path.join(outdir, target), exist_ok=True)
    with open(os.path.join(outdir, target, name), "wb") as f:
        f.write(data)


def fat_folder_clusters(vol):
    """The fixed root folder (FAT12/16) and every cluster that starts with a '.' entry."""
    bps, spc, reserved, fats, root_entries = struct.unpack_from("<HBHBH", vol, 11)
    if bps == 0 or spc == 0:
        return []
    fat32 = file_system(vol) == "FAT32"
    spf = struct.unpack_from("<I", vol, 36)[0] if fat32 else struct.unpack_from("<H", vol, 22)[0]
    root_sector = reserved + fats * spf
    root_sectors = (root_entries * 32 + bps - 1) // bps
    first_data = root_sector + root_sectors
    folders = []
    if not fat32 and root_sectors:
        folders.append(vol[root_sector * bps:first_data * bps])
    cluster = bps * spc
    for off in range(first_data * bps, len(vol) - cluster + 1, cluster):
        if vol[off:off + 11] == b".          " and vol[off + 11] & 0x10:
            folders.append(vol[off:off + cluster])
        if len(folders) >= 8:
            break
    if fat32:
        root_cluster = struct.unpack_from("<I", vol, 44)[0]
        off = (first_data + (root_cluster - 2) * spc) * bps
        folders.append(vol[off:off + cluster])
    return folders


def main():
    outdir = sys.argv[1]
    for path in sys.argv[2:]:
        base = os.path.basename(path)
        for ext in (".xz", ".img"):
            if base.endswith(ext):
                base = base[: -len(ext)]
        vol = first_volume(load(path))
        fs = file_system(vol)
        write(outdir, "analyze", base, bytes([OS_INDEX[fs], 0]) + vol[:2 * UNIT])
        if fs in ("FAT", "FAT32"):
            fat32 = 1 if fs == "FAT32" else 0
            seed_vol = ends_after_data(vol)
            write(outdir, "fat_scan", base, whole_volume_seed(fat32, seed_vol))
            write(outdir, "fat_scan", base + "-keep-paths", whole_volume_seed(fat32 | 0x10, seed_vol))
            if len(vol) > MAX_IMAGE:
                # The same volume with its sector count cut to what the target maps.
                cut = bytearray(vol[:MAX_IMAGE])
                struct.pack_into("<I", cut, 32, MAX_IMAGE // UNIT)
                if not fat32:
                    struct.pack_into("<H", cut, 19, 0)
                write(outdir, "fat_scan", base + "-cut", whole_volume_seed(fat32, ends_after_data(bytes(cut))))
            for i, folder in enumerate(fat_folder_clusters(vol)):
                write(outdir, "fat_names", "%s-folder%d" % (base, i), bytes([0]) + folder)
        elif fs == "exFAT":
            # Keep the boot regions, the tables and the first clusters of the heap
            # (allocation bitmap, case table, root folder) at the front, so that a
            # seed cut to the size limit still opens as a volume.
            fat_offset, fat_length, heap = struct.unpack_from("<III", vol, 80)
            shift = vol[108]
            to_units = (1 << shift) // UNIT if 9 <= shift <= 12 else 1
            first = list(range(24 * to_units)) + list(
                range(fat_offset * to_units, (heap + 64) * to_units))
            write(outdir, "exfat_scan", base, whole_volume_seed(0, vol, first))
            write(outdir, "exfat_scan", base + "-keep-paths", whole_volume_seed(0x10, vol, first))
            write(outdir, "exfat_scan", base + "-checksum-rewritten", whole_volume_seed(0x40, vol, first))
        elif fs == "NTFS":
            bps, spc = struct.unpack_from("<HB", vol, 11)
            mft = struct.unpack_from("<Q", vol, 48)[0]
            code = struct.unpack_from("<b", vol, 64)[0]
            record = code * bps * spc if code > 0 else 1 << -code
            mft_unit = mft * bps * spc // UNIT
            first = [0] + list(range(mft_unit, mft_unit + 256))
            write(outdir, "ntfs_scan", base, whole_volume_seed(0, vol, first))
            write(outdir, "ntfs_scan", base + "-keep-paths", whole_volume_seed(0x10, vol, first))
            shift = max(0, (record // 512).bit_length() - 1)
            for n in range(0, 40):
                off = mft * bps * spc + n * record
                rec = vol[off:off + record]
                if rec[:4] == b"FILE":
                    write(outdir, "ntfs_record", "%s-record%d" % (base, n), bytes([shift]) + rec)


if __name__ == "__main__":
    main()
