#!/usr/bin/env python3
"""Writes a differencing VHD over a dynamic or fixed parent (no tool at hand makes one).

    make-differencing-vhd.py PARENT CHILD OFFSET [--wrong-parent]

The child holds 64 KiB of 'Z' at byte OFFSET (a multiple of 64 KiB) and reads every
other sector from PARENT, which it names as "base.vhd" beside it (W2ru ".\\base.vhd",
W2ku "C:\\VMs\\base.vhd", and the parent name field). --wrong-parent writes a parent
identifier that is not PARENT's.
"""
import struct
import sys

BLOCK = 2 * 1024 * 1024


def checksum(data, at):
    b = bytearray(data)
    b[at:at + 4] = b"\0\0\0\0"
    return struct.pack(">I", ~sum(b) & 0xFFFFFFFF)


def main():
    parent_path, child_path, offset = sys.argv[1], sys.argv[2], int(sys.argv[3])
    wrong = "--wrong-parent" in sys.argv
    with open(parent_path, "rb") as f:
        parent = f.read()
    pfoot = parent[-512:]
    assert pfoot[:8] == b"conectix"
    parent_id = bytearray(pfoot[68:84])
    if wrong:
        parent_id[0] ^= 0xFF
    size = struct.unpack(">Q", pfoot[48:56])[0]
    entries = (size + BLOCK - 1) // BLOCK

    bat_offset = 512 + 1024
    bat_size = (entries * 4 + 511) // 512 * 512
    locators = []
    pos = bat_offset + bat_size
    for code, text in ((b"W2ru", ".\\base.vhd"), (b"W2ku", "C:\\VMs\\base.vhd")):
        data = text.encode("utf-16-le")
        locators.append((code, data, pos))
        pos += 512
    block_index = offset // BLOCK
    block_offset = pos  # the block's sector bitmap, then its data
    first = (offset % BLOCK) // 512

    footer = bytearray(512)
    footer[0:8] = b"conectix"
    struct.pack_into(">IIQI", footer, 8, 2, 0x00010000, 512, 0)
    footer[28:32] = b"tvo "
    struct.pack_into(">I", footer, 32, 0x00010000)
    footer[36:40] = b"Wi2k"
    struct.pack_into(">QQ", footer, 40, size, size)
    footer[56:60] = pfoot[56:60]
    struct.pack_into(">I", footer, 60, 4)
    footer[68:84] = bytes(range(0x10, 0x20))
    footer[64:68] = checksum(footer, 64)

    header = bytearray(1024)
    header[0:8] = b"cxsparse"
    struct.pack_into(">QQIII", header, 8, 0xFFFFFFFFFFFFFFFF, bat_offset, 0x00010000, entries, BLOCK)
    header[40:56] = parent_id
    name = "base.vhd".encode("utf-16-be")
    header[64:64 + len(name)] = name
    for i, (code, data, at) in enumerate(locators):
        struct.pack_into(">4sIIIQ", header, 576 + 24 * i, code, 512, len(data), 0, at)
    header[36:40] = checksum(header, 36)

    bat = bytearray(b"\xff" * bat_size)
    struct.pack_into(">I", bat, 4 * block_index, block_offset // 512)

    bitmap = bytearray(512)
    for s in range(first, first + 128):
        bitmap[s // 8] |= 0x80 >> (s % 8)
    data = bytearray(BLOCK)
    data[first * 512:(first + 128) * 512] = b"Z" * 65536

    out = bytearray(footer) + header + bat
    for _, loc, _ in locators:
        out += loc + bytes(512 - len(loc))
    assert len(out) == block_offset
    out += bitmap + data + footer
    with open(child_path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
