#!/usr/bin/python3
"""Builds the two pictures and the four palettes into src/assets/data/ and writes PNG previews.

Outputs: logo_picture.bin, page_background.bin, title_palette.bin, logo_palette_high.bin,
logo_palette_low.bin, page_palette.bin. The build is deterministic: the same sources give the
same bytes."""
import argparse
import os
import re
import subprocess
import sys

try:
    import numpy as np
    import cairo
    import PIL  # noqa: F401
except ImportError as e:
    raise SystemExit("build.py: %s (install python3-numpy, python3-cairo and python3-pil, and run "
                     "with /usr/bin/python3)" % e)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

import background  # noqa: E402
import logo  # noqa: E402
import raster  # noqa: E402

TITLE_SHADES = os.path.join(ROOT, "tools", "common", "title_shades.h")


def read_title_shades(path):
    """FIRST and LEVELS of the shared TitleFont grey ramp header."""
    try:
        text = open(path, encoding="utf-8").read()
    except OSError as e:
        raise SystemExit("%s: cannot read: %s" % (path, e.strerror))
    first = re.search(r"FIRST\s*=\s*(\d+)\s*;", text)
    count = re.search(r"COUNT\s*=\s*(\d+)\s*;", text)
    levels = re.search(r"LEVELS\s*=\s*\{([^}]*)\}", text)
    if not (first and count and levels):
        raise SystemExit("%s: FIRST, COUNT or LEVELS not found" % path)
    values = [int(v) for v in re.findall(r"\d+", levels.group(1))]
    if len(values) != int(count.group(1)) or not all(0 <= v <= 63 for v in values):
        raise SystemExit("%s: LEVELS must hold COUNT values of 0..63" % path)
    return int(first.group(1)), values


def title_palette(first, levels):
    entries = [(0, 0, 0)] * 256
    for k, g in enumerate(levels):
        entries[first + k] = (g, g, g)
    return entries


def check_fonts():
    """The splash lettering must come from the Liberation fonts, not from a silent fallback,
    or the bytes would depend on the machine."""
    for family in ("Liberation Serif", "Liberation Sans"):
        try:
            found = subprocess.run(["fc-match", "-f", "%{family}", family + ":bold"],
                                   capture_output=True, text=True).stdout
        except OSError:
            raise SystemExit("build.py: fc-match not found (install the Debian package fontconfig)")
        if family not in found:
            raise SystemExit("build.py: font %s not installed (install fonts-liberation2)" % family)


def write(data_dir, name, data):
    path = os.path.join(data_dir, name + ".bin")
    with open(path, "wb") as f:
        f.write(data)
    print("wrote", os.path.relpath(path, ROOT), len(data), "bytes")


def mix(p, q, s, n):
    """The palette a fade from p to q shows at step s of n (truncating toward zero)."""
    out = []
    for a, b in zip(p, q):
        out.append(tuple(x + int((y - x) * s / n) for x, y in zip(a, b)))
    return out


def page_mock(indices):
    """A page of light grey letters with drop shadows over the background, to judge legibility."""
    surface = cairo.ImageSurface(cairo.FORMAT_A8, raster.WIDTH, raster.HEIGHT)
    ctx = cairo.Context(surface)
    ctx.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(44)
    lines = ["PIXELPUSZTA", "1995 NYARAN", "DEMO, ZENE,", "GRAFIKA ES", "SOK MEGLEPETES", "GYERTEK EL!"]
    for k, line in enumerate(lines):
        ctx.save()
        ctx.scale(0.5, 1.0)  # page glyphs are about half as wide as tall on the screen
        w = ctx.text_extents(line).x_advance
        ctx.move_to((640 - w) / 2, 20 + 57 * k + 44)
        ctx.show_text(line)
        ctx.restore()
    surface.flush()
    data = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(raster.HEIGHT, surface.get_stride())
    letter = (data[:, :raster.WIDTH] >= 128).ravel()
    page = indices.ravel().astype(np.int64).copy()
    for o in np.flatnonzero(letter):  # letters in reading order, each followed by its shadow
        page[o] = 254
        if o + 1924 < page.size:
            page[o + 1924] = (page[o + 1924] + 127) % 256
    return page.reshape(raster.HEIGHT, raster.WIDTH)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", default=os.path.join(ROOT, "src", "assets", "data"),
                        help="folder of the catalogue's .bin files (default: %(default)s)")
    parser.add_argument("--previews", default=os.path.join(ROOT, "previews"),
                        help="folder for the PNG previews (default: %(default)s)")
    args = parser.parse_args()
    if not os.path.isdir(args.data):
        parser.error("%s: no such folder" % args.data)
    os.makedirs(args.previews, exist_ok=True)
    check_fonts()

    try:
        logo_bytes, high, low, image_a, image_b = logo.build()
        bg_bytes, page_pal, bg_indices, bg_rgb = background.build()
    except (logo.BuildError, background.BuildError) as e:
        raise SystemExit("build.py: %s" % e)
    first, levels = read_title_shades(TITLE_SHADES)
    title = title_palette(first, levels)

    write(args.data, "logo_picture", logo_bytes)
    write(args.data, "logo_palette_high", raster.palette_bytes(high))
    write(args.data, "logo_palette_low", raster.palette_bytes(low))
    write(args.data, "page_background", bg_bytes)
    write(args.data, "page_palette", raster.palette_bytes(page_pal))
    write(args.data, "title_palette", raster.palette_bytes(title))

    logo_idx = np.frombuffer(logo_bytes, dtype=np.uint8).reshape(raster.HEIGHT, raster.WIDTH)
    previews = {
        "logo-high": (logo_idx, high),
        "logo-dissolve": (logo_idx, mix(high, low, 30, 60)),
        "logo-low": (logo_idx, low),
        "background": (bg_indices, page_pal),
        "page-mock": (page_mock(bg_indices), page_pal),
    }
    for name, (idx, pal) in previews.items():
        path = os.path.join(args.previews, "pictures-%s.png" % name)
        raster.write_preview(path, raster.to_screen_rgb(idx, pal))
    raster.write_preview(os.path.join(args.previews, "pictures-background-truecolour.png"),
                         (np.clip(bg_rgb, 0, 1) * 255 + 0.5).astype(np.uint8))
    print("previews in", os.path.relpath(args.previews, ROOT))


if __name__ == "__main__":
    main()
