#!/usr/bin/env bash
# Makes the small real files that the carving tests read, each with the tool that
# writes such files, and packs them into fixtures.tar.xz beside this script.
# Needs: ImageMagick (with HEIC/AVIF), cjpeg, exiftool, ffmpeg, python3, sqlite3,
# qpdf, 7z, gzip. The tests themselves need only tar and xz.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir out

# Pictures. The seeds keep the plasma the same from run to run.
convert -seed 7 -size 320x240 plasma:fractal -quality 85 out/photo.jpg
exiftool -q -overwrite_original -DateTimeOriginal='2023:07:14 09:26:53' -Make=Trovanto out/photo.jpg
convert -seed 8 -size 320x240 plasma:fractal -quality 80 -interlace Plane out/progressive.jpg
convert -seed 9 -size 200x150 plasma:fractal ppm:- | cjpeg -quality 80 -restart 2 > out/restart.jpg
convert -seed 10 -size 200x150 plasma:fractal -sampling-factor 1x1 -quality 90 out/photo444.jpg
convert -seed 11 -size 400x300 plasma:fractal -quality 85 out/big.jpg
convert -seed 12 -size 400x300 plasma:fractal -quality 85 out/big2.jpg
convert -seed 13 -size 400x300 plasma:fractal -quality 85 out/big3.jpg
convert -seed 14 -size 48x36 plasma:fractal out/picture.png
convert -seed 15 -size 100x80 plasma:fractal out/big.png
convert -seed 16 -size 64x48 plasma:fractal -delay 10 \( +clone -flip \) -loop 0 out/anim.gif
convert -seed 17 -size 32x24 plasma:fractal out/picture.bmp
convert -seed 18 -size 32x24 plasma:fractal -compress lzw out/picture.tif
convert -seed 19 -size 32x24 plasma:fractal -endian MSB out/picture-mm.tif
convert -seed 20 -size 64x64 plasma:fractal -quality 50 out/picture.heic
convert -seed 21 -size 64x64 plasma:fractal -quality 50 out/picture.avif

# Video and sound, one second or less.
ffmpeg -loglevel error -f lavfi -i testsrc=size=96x64:rate=10 -f lavfi -i sine=frequency=440 \
  -t 1 -c:v mpeg4 -c:a aac -metadata creation_time=2022-03-04T05:06:07Z out/video.mp4
ffmpeg -loglevel error -f lavfi -i testsrc=size=96x64:rate=10 -t 1 -c:v mpeg4 \
  -metadata creation_time=2021-01-02T03:04:05Z out/video.mov
ffmpeg -loglevel error -f lavfi -i testsrc=size=176x144:rate=10 -t 1 -c:v h263 out/video.3gp
ffmpeg -loglevel error -f lavfi -i sine=frequency=330 -t 1 -c:a aac out/sound.m4a
ffmpeg -loglevel error -f lavfi -i testsrc=size=96x64:rate=10 -t 1 -c:v mjpeg out/video.avi
ffmpeg -loglevel error -f lavfi -i sine=frequency=440 -t 0.5 -ar 8000 out/sound.wav
ffmpeg -loglevel error -f lavfi -i sine=frequency=440 -t 1 -c:a libmp3lame -b:a 32k out/sound.mp3
ffmpeg -loglevel error -f lavfi -i sine=frequency=440 -t 1 -c:a libmp3lame -b:a 32k \
  -write_xing 0 -id3v2_version 0 out/bare.mp3
ffmpeg -loglevel error -f lavfi -i sine=frequency=440 -t 1 -ar 8000 out/sound.flac
ffmpeg -loglevel error -f lavfi -i sine=frequency=440 -t 1 -c:a libvorbis out/sound.ogg

# Documents and archives.
python3 - <<'PY'
import zipfile, time
stamp = (2020, 5, 6, 7, 8, 10)
def make(path, entries, mimetype=None):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        if mimetype:
            z.writestr(zipfile.ZipInfo("mimetype", stamp), mimetype, compress_type=zipfile.ZIP_STORED)
        for i, (name, data) in enumerate(entries):
            info = zipfile.ZipInfo(name, (2020, 5, 6, 7, 8, 10 + 2 * i))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
ct = ("[Content_Types].xml", "<Types/>" * 20)
make("out/doc.docx", [ct, ("word/document.xml", "<w:document>" + "hello " * 400 + "</w:document>")])
make("out/sheet.xlsx", [ct, ("xl/workbook.xml", "<workbook/>" * 50)])
make("out/slides.pptx", [ct, ("ppt/presentation.xml", "<p/>" * 50)])
make("out/text.odt", [("content.xml", "<office/>" * 50)], "application/vnd.oasis.opendocument.text")
make("out/table.ods", [("content.xml", "<office/>" * 50)], "application/vnd.oasis.opendocument.spreadsheet")
make("out/show.odp", [("content.xml", "<office/>" * 50)], "application/vnd.oasis.opendocument.presentation")
make("out/book.epub", [("META-INF/container.xml", "<container/>" * 30)], "application/epub+zip")
make("out/app.apk", [("AndroidManifest.xml", "manifest" * 40), ("classes.dex", "dex\n035" * 40)])
make("out/lib.jar", [("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"), ("a/B.class", "cafe" * 40)])
import random
rnd = random.Random(5)
make("out/archive.zip", [("data%d.bin" % i, bytes(rnd.getrandbits(8) for _ in range(2500)) + b"x" * 3000)
                         for i in range(4)])
PY
# Written to a pipe: the sizes and CRCs come in data descriptors after the data.
python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("one.txt", (2021, 2, 3, 4, 5, 6)), "streamed " * 300)
    z.writestr(zipfile.ZipInfo("two.txt", (2021, 2, 3, 4, 5, 8)), "again " * 300)
' | cat > out/stream.zip
sqlite3 out/data.sqlite "create table t(a, b); insert into t values (1, 'one'), (2, 'two');" \
  "create table u(x); insert into u select randomblob(300) from t, t as t2, t as t3;"
# A one-page PDF written by hand, then laid out again by qpdf: with a classic
# cross-reference table, with an xref stream, and linearized.
python3 - <<'PY'
content = b"BT /F1 12 Tf 20 40 Td (carved) Tj ET"
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Producer (carve fixtures) /CreationDate (D:20180102030405Z) >>"]
out = b"%PDF-1.4\n"
offsets = []
for i, o in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for off in offsets:
    out += b"%010d 00000 n \n" % off
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 6 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open("hand.pdf", "wb").write(out)
PY
qpdf --object-streams=disable hand.pdf out/doc.pdf
qpdf --object-streams=generate hand.pdf out/xrefstream.pdf
qpdf --linearize hand.pdf out/linear.pdf
# An incremental update: one more object, a cross-reference that goes back to the
# first with /Prev, a new trailer and %%EOF.
python3 - <<'PY'
import re
base = open("out/doc.pdf", "rb").read()
prev = int(re.findall(rb"startxref\s+(\d+)", base)[-1])
size = int(re.findall(rb"/Size\s+(\d+)", base)[-1])
root = re.findall(rb"/Root\s+(\d+ \d+ R)", base)[-1]
obj = b"%d 0 obj\n<< /Producer (update) >>\nendobj\n" % size
start = len(base)
xref = start + len(obj)
tail = (b"xref\n%d 1\n%010d 00000 n \ntrailer\n<< /Size %d /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n"
        % (size, start, size + 1, root, prev, xref))
open("out/update.pdf", "wb").write(base + obj + tail)
PY
head -c 6000 /dev/urandom > "$work/noise"
( cd "$work" && 7z a -bd -mx=1 out/archive.7z noise > /dev/null )
python3 -c "print('carved text ' * 500)" > "$work/text"
gzip -9 -n -c "$work/text" > out/text.gz
touch -d '2019-09-09 10:11:12 UTC' "$work/text"
gzip -9 -c "$work/text" > out/named.gz

# Text, with UTF-8 beyond ASCII, ending inside its last cluster.
python3 -c "
import random
r = random.Random(4)
words = ['卡片', '照片', 'card', 'photo', 'lens', 'shot', 'frame', 'light']
print('\\n'.join(' '.join(r.choice(words) for _ in range(10)) for _ in range(300)))" > out/notes.txt

tar -C out --sort=name --owner=0 --group=0 --mtime='2024-01-01 00:00Z' -cf - . | xz -9e > "$here/fixtures.tar.xz"
ls -l "$here/fixtures.tar.xz"
