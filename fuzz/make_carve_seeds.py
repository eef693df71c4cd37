#!/usr/bin/env python3
"""Writes the kept inputs of the carve fuzz target (tests/corpus/carve/seed-*): each
real file of tests/data/carve/fixtures.tar.xz with the option byte that also runs the
pass (512-byte clusters), and a few volumes whose files lie in pieces around other
data. The same bytes come out every run."""
import io
import os
import random
import sys
import tarfile

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = os.path.join(top, "tests", "corpus", "carve")
os.makedirs(out, exist_ok=True)
files = {}
with tarfile.open(os.path.join(top, "tests", "data", "carve", "fixtures.tar.xz")) as t:
    for m in t.getmembers():
        if m.isfile():
            files[os.path.basename(m.name)] = t.extractfile(m).read()

RUN_PASS = 4
for name, data in sorted(files.items()):
    if len(data) <= 48 * 1024:
        open(os.path.join(out, "seed-" + name), "wb").write(bytes([RUN_PASS]) + data)

rnd = random.Random(1)
def noise(n):
    return bytes(rnd.randrange(255) for _ in range(n))

def pieces(name, cuts, gap_bytes):
    """The file cut at the given 512-byte cluster counts, noise between."""
    data, out_bytes, at = files[name], b"", 0
    for cut, gap in zip(cuts, gap_bytes):
        out_bytes += data[at:at + cut * 512] + noise(gap * 512)
        at += cut * 512
    return out_bytes + data[at:]

for label, vol in [
    ("seed-vol-jpeg-2-pieces", pieces("photo.jpg", [9], [4])),
    ("seed-vol-jpeg-3-pieces", pieces("restart.jpg", [3, 4], [2, 3])),
    ("seed-vol-png-2-pieces", pieces("picture.png", [7], [5])),
    ("seed-vol-zip-2-pieces", pieces("doc.docx", [0], [1]) + pieces("stream.zip", [4], [3])),
    ("seed-vol-mixed", files["photo.jpg"] + b"\0" * (512 - len(files["photo.jpg"]) % 512) +
     files["sound.wav"] + b"\0" * (512 - len(files["sound.wav"]) % 512) + files["doc.pdf"]),
]:
    open(os.path.join(out, label), "wb").write(bytes([RUN_PASS]) + vol)
print("wrote", len(os.listdir(out)), "inputs to", out, file=sys.stderr)
