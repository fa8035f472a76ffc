"""Shared raster helpers of the picture builders: rendering a 640 x 480 design onto the 320 x 400
screen, mapping colours to palette indices, and writing previews as the 4:3 monitor shows them."""
import os

import cairo
import numpy as np
from PIL import Image

WIDTH, HEIGHT = 320, 400
DESIGN_W, DESIGN_H = 640, 480


def render(draw, supersample=4, width=WIDTH, height=HEIGHT):
    """Runs draw(ctx) in the 640 x 480 design space and returns float RGB (height, width, 3) in 0..1.

    The surface is supersampled and box-filtered down, so edges blend evenly."""
    w, h = width * supersample, height * supersample
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
    ctx = cairo.Context(surface)
    ctx.scale(w / DESIGN_W, h / DESIGN_H)
    draw(ctx)
    surface.flush()
    data = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, surface.get_stride() // 4, 4)
    bgr = data[:, :w, :3].astype(np.float64) / 255.0
    rgb = bgr[:, :, ::-1]
    return rgb.reshape(height, supersample, width, supersample, 3).mean(axis=(1, 3))


def palette_rgb(palette6):
    return np.asarray(palette6, dtype=np.float64) / 63.0


def nearest(rgb, palette6):
    """Index of the nearest palette colour for every pixel (plain RGB distance)."""
    pal = palette_rgb(palette6)
    d = ((rgb[:, :, None, :] - pal[None, None, :, :]) ** 2).sum(axis=3)
    return d.argmin(axis=2).astype(np.uint8)


def to_screen_rgb(indices, palette6):
    """8-bit RGB image of indexed pixels, using 6-bit components as the DAC shows them."""
    pal = np.asarray(palette6, dtype=np.uint16)
    pal8 = (pal * 255 + 31) // 63
    return pal8[indices].astype(np.uint8)


def write_preview(path, rgb8, size=(1280, 960)):
    """Writes a 320 x 400 RGB picture scaled to the 4:3 monitor, pixels 5/3 as wide as tall."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img = Image.fromarray(rgb8, "RGB")
    # Whole pixels first, so every screen pixel keeps its edges, then an even filter to the size.
    fx, fy = max(1, size[0] // WIDTH), max(1, -(-size[1] // HEIGHT))
    img = img.resize((WIDTH * fx, HEIGHT * fy), Image.NEAREST)
    img = img.resize(size, Image.LANCZOS)
    img.save(path)


def palette_bytes(entries):
    assert len(entries) == 256
    out = bytearray()
    for r, g, b in entries:
        for c in (r, g, b):
            assert 0 <= c <= 63
            out.append(c)
    return bytes(out)
