"""The input form of the image fuzz targets (fuzz/fuzz_support.h), shared by the
scripts that write hand-made cases: an option byte, the image's length in 512-byte
units less one, then a record (unit number, its bytes) for every unit that is not
all zeros."""
import struct

UNIT = 512


def image_input(options, image):
    units = len(image) // UNIT
    out = bytearray([options]) + struct.pack("<H", units - 1)
    for u in range(units):
        chunk = image[u * UNIT:(u + 1) * UNIT]
        if any(chunk):
            out += struct.pack("<H", u) + chunk
    return bytes(out)
