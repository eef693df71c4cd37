#!/usr/bin/env python3
"""Draws the program's pixel-art pictures and writes them as PNG files.

Each picture is a 16 x 16 grid of palette letters ('.' is transparent). The tree's
strip holds 14 pictures of 16 x 16; the list's strip the first eight of them and an
empty one, cut to rows 1..13 (16 x 13). The application icon is picture "app"
drawn at twice the size; two more icons are the grey drive and the yellow folder of
the target folder dialog.

Run it from this folder after changing a picture: python3 make_icons.py
"""
import struct
import zlib

PALETTE = {
    '.': (0, 0, 0, 0),
    'k': (32, 32, 32, 255),       # outline
    'y': (232, 192, 40, 255),     # yellow
    'Y': (255, 236, 140, 255),    # light yellow
    'g': (40, 150, 60, 255),      # green
    'G': (150, 220, 150, 255),    # light green
    'c': (20, 170, 190, 255),     # cyan
    'C': (150, 235, 240, 255),    # light cyan
    'w': (255, 255, 255, 255),
    'l': (192, 192, 192, 255),    # grey
    'd': (110, 110, 110, 255),    # dark grey
    'b': (40, 80, 200, 255),      # blue
    'B': (140, 180, 250, 255),    # light blue
    'r': (220, 30, 30, 255),      # red
    'o': (250, 150, 40, 255),     # orange
    'm': (170, 120, 220, 255),    # violet
}

def folder(light, fill):
    art = """
................
................
..kkkk..........
.kLLLLk.........
.kLLLLLkkkkkkk..
.kLLLLLLLLLLLLk.
.kLFFFFFFFFFFFk.
.kLFFFFFFFFFFFk.
.kLFFFFFFFFFFFk.
.kLFFFFFFFFFFFk.
.kLFFFFFFFFFFFk.
.kLFFFFFFFFFFFk.
.kkkkkkkkkkkkkk.
................
................
................"""
    return art.replace('L', light).replace('F', fill)

def open_folder(light, fill):
    art = """
................
................
..kkkk..........
.kFFFFk.........
.kFFFFFkkkkkkk..
.kFFFFFFFFFFFk..
.kFFkkkkkkkkkkkk
.kFkLLLLLLLLLLLk
.kFkLLLLLLLLLLk.
.kkLLLLLLLLLLLk.
.kkLLLLLLLLLLk..
.kLLLLLLLLLLLk..
.kkkkkkkkkkkkk..
................
................
................"""
    return art.replace('L', light).replace('F', fill)

GREY_DRIVE = """
................
................
................
................
..kkkkkkkkkkkk..
.kwwwwwwwwwwwwk.
.kwllllllllllldk
.kwllllllllllldk
.kwlllllllllgldk
.kwllllllllllldk
.kdddddddddddddk
..kkkkkkkkkkkkk.
................
................
................
................"""

GREEN_PAGE = """
................
...kkkkkkkk.....
...kGGGGGGkk....
...kGGGGGGkGk...
...kGggggGkkkk..
...kGGGGGGGGGk..
...kGggggggggk..
...kGGGGGGGGGk..
...kGggggggggk..
...kGGGGGGGGGk..
...kGggggggggk..
...kGGGGGGGGGk..
...kkkkkkkkkkk..
................
................
................"""

COMPUTER = """
................
..kkkkkkkkkkkk..
..kllllllllllk..
..klkkkkkkkklk..
..klkBBBBBBklk..
..klkBbBBBBklk..
..klkBBBBBBklk..
..klkkkkkkkklk..
..kllllllllllk..
..kkkkkkkkkkkk..
.....kllllk.....
...kkkkkkkkkk...
..kllllllllllk..
..kkkkkkkkkkkk..
................
................"""

FLOPPY_DRIVE = """
................
................
....kkkkkkkk....
....kdwwwwdk....
....kdwwwwdk....
....kddddddk....
....kdbbbbdk....
.kkkkkkkkkkkkkk.
.kwwwwwwwwwwwwk.
.kwlkkkkkkkklldk
.kwllllllllllldk
.kwllllllllllgdk
.kdddddddddddddk
..kkkkkkkkkkkkk.
................
................"""

HARD_DISK = """
................
................
................
................
.kkkkkkkkkkkkkk.
.kwwwwwwwwwwwwk.
.kwllllllllllldk
.kwllllllllllldk
.kwllllllllldddk
.kwllllllllllgdk
.kdddddddddddddk
.kkkkkkkkkkkkkk.
..kk........kk..
................
................
................"""

REMOVABLE = """
................
................
................
................
.kkkkkkkkkkkkkk.
.kwwwwwwwwwwwwk.
.kwlllllllllldk.
.kwlkkkkkkkkldk.
.kwllllllllllgdk
.kwllllllllllldk
.kdddddddddddddk
.kkkkkkkkkkkkkk.
................
................
................
................"""

COMPACT_DISC = """
................
.....kkkkkk.....
...kkCCwwmmkk...
..kCCCCwwmmmmk..
..kCCCCwwmmmmk..
.kBBBCCkkmmmook.
.kBBBBklllkoook.
.kBBBBkl.lkoook.
.kBBBBklllkoook.
.kYYYYYkkYYYYYk.
..kYYYYYYYYYYk..
..kYYYYYYYYYYk..
...kkYYYYYYkk...
.....kkkkkk.....
................
................"""

EMPTY = "\n" + "\n".join(["." * 16] * 16)

APP = """
....kkkkkkk.....
..kkGGGGGGGkk...
.kGGwwwwwwwGGk..
.kGwwkkkwwwwGk..
kGwwkYYkwwwwwGk.
kGwkYYYYkkkkwGk.
kGwkYYYYYYYkwGk.
kGwkYYYYYYYkwGk.
kGwkkkkkkkkkwGk.
.kGwwwwwwwwwGk..
.kGGwwwwwwwGGkk.
..kkGGGGGGGkkk..
....kkkkkkk.krrk
............krrk
.............krk
..............kk"""

# Index: picture, as the tree's strip orders them.
TREE = [
    open_folder('Y', 'y'),   # 0 open yellow folder
    GREY_DRIVE,              # 1 grey drive
    GREEN_PAGE,              # 2 green page
    folder('Y', 'y'),        # 3 yellow folder
    folder('G', 'g'),        # 4 green folder
    open_folder('G', 'g'),   # 5 open green folder
    folder('C', 'c'),        # 6 cyan folder
    open_folder('C', 'c'),   # 7 open cyan folder
    COMPUTER,                # 8 computer
    FLOPPY_DRIVE,            # 9 floppy drive with a disk
    HARD_DISK,               # 10 hard-disk case
    REMOVABLE,               # 11 drive case with a slot
    COMPACT_DISC,            # 12 compact disc
    EMPTY,                   # 13 empty
]


def grid(art):
    rows = art.strip('\n').split('\n')
    assert len(rows) == 16, (len(rows), art)
    for r in rows:
        assert len(r) == 16, repr(r)
        for ch in r:
            assert ch in PALETTE, repr(ch)
    return rows


def write_png(path, width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(tag, data):
        c = struct.pack('>I', len(data)) + tag + data
        return c + struct.pack('>I', zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def strip(path, pictures, top, height):
    grids = [grid(p) for p in pictures]
    write_png(path, 16 * len(grids), height,
              lambda x, y: PALETTE[grids[x // 16][top + y][x % 16]])


def single(path, art, scale):
    g = grid(art)
    write_png(path, 16 * scale, 16 * scale, lambda x, y: PALETTE[g[y // scale][x // scale]])


if __name__ == '__main__':
    strip('bitmap135.png', TREE, 0, 16)
    strip('bitmap131.png', TREE[:8] + [EMPTY], 1, 13)
    single('icon128.png', APP, 2)
    single('icon128-16.png', APP, 1)
    single('icon136.png', GREY_DRIVE, 1)
    single('icon137.png', folder('Y', 'y'), 1)
