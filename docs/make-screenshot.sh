#!/usr/bin/env bash
# Makes docs/screenshot.png from the real window: build/trovanto on the demo volume
# under a virtual X server (Xvfb, no window manager), driven by xdotool: expand the
# drive (both scans run), expand ?RCHIVE, widen the tree pane, select the two deleted
# files of the root folder. The X server's frame buffer (XWD) is cut to the window
# and written as PNG. Needs xvfb and xdotool (apt-get install xvfb xdotool) and a
# build in build/ (./run.sh). Not a test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
app=${TVO_APP:-$top/build/trovanto}
work=$(mktemp -d)
display=:${TVO_SHOT_DISPLAY:-57}
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; } || true
  [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

xz -dc "$top/tests/data/demo-fat16.img.xz" >"$work/demo-fat16.img"
Xvfb "$display" -screen 0 1000x600x24 -fbdir "$work" -nolisten tcp &
xvfb_pid=$!
sleep 1
export DISPLAY=$display
"$app" "$work/demo-fat16.img" &
app_pid=$!
sleep 5
xdotool mousemove 10 66 click 1      # expand the drive: first and second scan
sleep 15
xdotool mousemove 30 138 click 1     # expand ?RCHIVE
sleep 1
xdotool mousemove 202 300 mousedown 1 mousemove 230 300 mousemove 262 300 mouseup 1
sleep 1
xdotool mousemove 330 152 click 1    # 会议记录 2025.docx
xdotool keydown ctrl mousemove 330 168 click 1 keyup ctrl   # and 空文件.txt
xdotool mousemove 990 590
sleep 1

python3 - "$work/Xvfb_screen0" "$top/docs/screenshot.png" 900 560 <<'PY'
import struct, sys, zlib
src, dst, cw, ch = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
d = open(src, "rb").read()
h = struct.unpack(">25I", d[:100])
header, byte_order, bpl, ncolors = h[0], h[7], h[12], h[19]
off = header + ncolors * 12
rows = []
for y in range(ch):
    line = d[off + y * bpl: off + y * bpl + cw * 4]
    out = bytearray(b"\0")
    for x in range(cw):
        p = line[x * 4: x * 4 + 4]
        out += bytes((p[2], p[1], p[0])) if byte_order == 0 else bytes((p[1], p[2], p[3]))
    rows.append(bytes(out))
def chunk(t, data):
    return struct.pack(">I", len(data)) + t + data + struct.pack(">I", zlib.crc32(t + data))
open(dst, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", cw, ch, 8, 2, 0, 0, 0))
                      + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
PY
echo "wrote $top/docs/screenshot.png"
