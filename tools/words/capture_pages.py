#!/usr/bin/env python3
"""Shows the 19 pages as the intro itself draws them: runs intro-capture, finds the frames where
each page is held for its key press, and puts them on one sheet at 4:3 (320 x 240 each)."""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib

PAGES = 19
HOLD = 100  # frames: a page waits two seconds of machine time for the automatic key


def read_png(path):
    """8-bit indexed, RGB or RGBA, not interlaced: what intro-capture writes (indexed)."""
    data = open(path, "rb").read()
    pos, idat, palette = 8, b"", b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 3, 6):
                raise ValueError(f"{path}: not 8-bit indexed or RGB")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if colour == 3:
            rows.append(b"".join(palette[3 * v:3 * v + 3] for v in line))
        else:
            rows.append(bytes(v for i, v in enumerate(line) if i % bpp < 3))
        prev = line
    return width, height, rows


def write_png(path, width, height, rows):
    body = b"".join(b"\0" + r for r in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(body, 9)) + chunk(b"IEND", b""))


def page_frames(capture, work):
    trace = os.path.join(work, "trace.csv")
    subprocess.run([capture, "--quiet", "--trace-frames", trace], check=True, cwd=work)
    rows = [line.strip().split(",") for line in open(trace).readlines()[1:]]
    holds, start = [], 0
    for i in range(1, len(rows) + 1):
        if i == len(rows) or rows[i][3:5] != rows[start][3:5]:
            if i - start >= HOLD and rows[start][1] == "graphics":
                holds.append((start + i - 1) // 2)
            start = i
    # The two logo images are held before the pages, the end lettering after them.
    if len(holds) < PAGES + 3:
        raise RuntimeError(f"found {len(holds)} held screens, expected {PAGES + 3}")
    return [int(rows[h][0]) for h in holds[2:2 + PAGES]]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--capture", default="build/intro-capture", help="the intro-capture binary")
    parser.add_argument("--out", default="docs/pages-all.png", help="the sheet to write")
    args = parser.parse_args()
    if not os.access(args.capture, os.X_OK):
        sys.exit(f"capture_pages.py: {args.capture}: no such program (build intro-capture first)")
    capture = os.path.abspath(args.capture)
    with tempfile.TemporaryDirectory() as work:
        frames = page_frames(capture, work)
        subprocess.run([capture, "--quiet", "--png", work, "--frames", ",".join(map(str, frames))],
                       check=True, cwd=work)
        columns, tw, th, gap = 5, 320, 240, 4
        width = columns * (tw + gap)
        height = ((PAGES + columns - 1) // columns) * (th + gap)
        sheet = [bytearray(width * 3) for _ in range(height)]
        for n, frame in enumerate(frames):
            w, h, rows = read_png(os.path.join(work, f"frame-{frame:06d}.png"))
            ox, oy = (n % columns) * (tw + gap) + gap // 2, (n // columns) * (th + gap) + gap // 2
            for y in range(th):
                src = rows[y * h // th]
                for x in range(tw):
                    s = (x * w // tw) * 3
                    sheet[oy + y][(ox + x) * 3:(ox + x) * 3 + 3] = src[s:s + 3]
        write_png(args.out, width, height, [bytes(r) for r in sheet])
    print(f"{args.out}: pages at frames {', '.join(map(str, frames))}")


if __name__ == "__main__":
    main()
