#!/usr/bin/env python3
"""INTERIM content: writes every src/assets/data/*.bin that is still missing, with the right size and
layout but placeholder bytes, so the program builds and runs before the real content lands.
The real builders in tools/ replace these files; this script never overwrites an existing file."""
import math
import os
import struct
import sys

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "src", "assets", "data")


def write(name, data, size):
    assert len(data) == size, (name, len(data), size)
    path = os.path.join(DATA, name + ".bin")
    if os.path.exists(path):
        return
    with open(path, "wb") as f:
        f.write(bytes(data))
    print("interim", path)


def picture(fn):
    return bytes(fn(x, y) for y in range(400) for x in range(320))


def palette(fn):
    out = []
    for i in range(256):
        out += fn(i)
    return bytes(out)


def font(defined, height_band_tops, glyph_width, undefined_entry, value):
    table = []
    sheet = bytearray(320 * 166)
    x = 0
    band = 0
    for code in range(32, 164):
        if code in defined:
            w = glyph_width(code)
            if code == 32:
                table += [0, 0, w]
                continue
            if x + w > 320:
                x = 0
                band += 1
            y = height_band_tops[band]
            table += [x, y, w]
            for r in range(4, 30):
                for k in range(1, w - 1):
                    sheet[(y + r) * 320 + x + k] = value(r, k)
            x += w
        else:
            table += list(undefined_entry)
    return struct.pack("<396H", *table) + bytes(sheet)


def main():
    os.makedirs(DATA, exist_ok=True)
    write("logo_picture", picture(lambda x, y: ((x // 20) % 16) * 16 + (y // 25) % 16), 128000)
    write("page_background", picture(lambda x, y: (x + y) % 127), 128000)
    write("title_palette", palette(lambda i: [min(63, i * 2)] * 3 if i < 32 else [0, 0, 0]), 768)
    write("logo_palette_high", palette(lambda i: [(i >> 4) * 4, (i >> 4) * 4, (i >> 4) * 4]), 768)
    write("logo_palette_low", palette(lambda i: [0, (i & 15) * 4, (i & 15) * 4]), 768)

    def page(i):
        if i < 127:
            return [i // 4, i // 3, i // 2]
        if i < 254:
            j = i - 127
            return [j // 8, j // 6, j // 4]
        return [48, 48, 50] if i == 254 else [63, 63, 63]

    write("page_palette", palette(page), 768)
    title_codes = set([46] + list(range(65, 91)))
    write("title_font", font(title_codes, [0, 42], lambda c: 14 if c == 46 else 18,
                             (0, 0, 0), lambda r, k: 1 + (r + k) % 26), 53912)
    page_codes = set([32, 33, 34, 39, 40, 41, 42, 43, 44, 45, 46, 47, 58, 63] + list(range(48, 58)) +
                     list(range(65, 91)) + [130, 141, 143, 144, 147, 150, 151, 153, 154, 162, 163])
    write("page_font", font(page_codes, [0, 56, 112], lambda c: 5 if c == 32 else 12,
                            (0, 0, 40), lambda r, k: 254), 53912)
    pages = []
    for p in range(19):
        lines = ["OLDAL %d" % (p + 1), "^IDEIGLENES SZOVEG", "PIXELPUSZTA"]
        pages.append("\r\n".join(lines) + "\r\n")
    script = "@".join(pages).encode("ascii")
    script = script[:1506].ljust(1506, b" ")
    write("page_script", script + b"\x80\r\n", 1509)
    lines = ["", ""] + ["IDEIGLENES INFO SOR %03d" % i for i in range(337)]
    text = "\r\n".join(lines) + "\r\n"
    text = text.encode("ascii")
    pad = 13794 - len(text)
    text = text[:-2] + b"." * pad + b"\r\n"
    write("info_text", text, 13794)
    write("module_image", module(), 107483)


def module():
    sizes = [14330, 11508, 4660, 3840, 8272, 1520, 20582, 8360, 3940]
    volumes = [255, 255, 255, 255, 255, 128, 255, 128, 192]
    out = bytearray([4])
    address = 0
    headers = []
    for k in range(256):
        if k < 9:
            start, end = address, address + sizes[k]
            address = end + 2
            loop = (4149, 4655) if k == 2 else (0, 0)
            rate = 8280 if k < 2 else 8363
            mode = 0x08 if k == 2 else 0
            h = struct.pack("<HBHBHBHBBBH", loop[0] & 0xFFFF, loop[0] >> 16, loop[1] & 0xFFFF, loop[1] >> 16,
                            start & 0xFFFF, start >> 16, end & 0xFFFF, end >> 16, volumes[k], mode, rate)
        else:
            h = bytes(14) + struct.pack("<H", 8363)
        out += h
    orders = [1, 2, 3, 0] + list(range(4, 15)) + [0, 4, 15, 16]
    out += bytes(orders + [0xFF] * (256 - len(orders)))
    out += bytes([3, 16, 3, 12, 12, 3])
    for p in range(17):
        for r in range(64):
            for c in range(4):
                note = 14 + (p * 7 + r + c * 5) % 33 if r % 8 == 0 else 0
                inst = 1 + (c * 2 + p) % 9 if note else 0
                cmd, par = 0, 0
                if p == 16 and r == 63 and c == 0:
                    cmd, par = 0x0B, 3
                out += bytes([note, inst, cmd, 0, 0, par])
    assert len(out) == 0x7707
    for k in range(9):
        n = sizes[k]
        out += bytes(int(90 * math.sin(2 * math.pi * i / 32)) & 0xFF for i in range(n))
    return out


if __name__ == "__main__":
    sys.exit(main())
