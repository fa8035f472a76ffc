"""The PageBackground and the PagePalette: ray-traces background.pov over a floor of splash-screen
tiles, filters it down to 320 x 400 and reduces it to 127 colours with half-bright twins."""
import os
import shutil
import subprocess
import tempfile

import numpy as np
from PIL import Image

import quantize
import raster
import splash

SCENE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "background.pov")
FONTS = "/usr/share/fonts/truetype/liberation2"  # the chip's lettering (fonts-liberation2)
SUPERSAMPLE = 3
BACKGROUND_COLOURS = 127
FACE = (48, 48, 50)   # the page letters
SPARE = (63, 63, 63)  # unused by the program, kept white


class BuildError(Exception):
    pass


def render_tile(path):
    """The floor texture: the splash screen as the monitor shows it, in its own 16 colours."""
    rgb = raster.render(splash.draw, supersample=2, width=640, height=480)
    idx = raster.nearest(rgb, splash.PALETTE)
    Image.fromarray(raster.to_screen_rgb(idx, splash.PALETTE)).save(path)


def ray_trace(workdir):
    povray = shutil.which("povray")
    if povray is None:
        raise BuildError("povray not found (install the Debian package povray)")
    tile = os.path.join(workdir, "splash_tile.png")
    render_tile(tile)
    out = os.path.join(workdir, "background.png")
    cmd = [
        povray, "+I" + SCENE, "+O" + out, "+FN8",
        "+W%d" % (raster.WIDTH * SUPERSAMPLE), "+H%d" % (raster.HEIGHT * SUPERSAMPLE),
        "-A", "-J", "-D", "-P", "-V", "-GA", "+L" + FONTS,
    ]
    # The scene finds the tile by its default name in the working folder, its fonts through +L.
    result = subprocess.run(cmd, cwd=workdir, capture_output=True, text=True)
    if result.returncode != 0 or not os.path.exists(out):
        raise BuildError("povray failed on %s:\n%s" % (SCENE, result.stderr[-2000:]))
    img = np.asarray(Image.open(out).convert("RGB"), dtype=np.float64) / 255.0
    h, w = raster.HEIGHT, raster.WIDTH
    return img.reshape(h, SUPERSAMPLE, w, SUPERSAMPLE, 3).mean(axis=(1, 3))


def tone(rgb):
    """Keeps the picture dark and calm under light grey letters: highlights roll off softly."""
    knee, ceiling = 0.30, 0.52
    over = np.maximum(rgb - knee, 0.0)
    rolled = knee + (ceiling - knee) * (1.0 - np.exp(-over / (ceiling - knee)))
    return np.where(rgb > knee, rolled, rgb)


def page_palette(entries):
    assert len(entries) == BACKGROUND_COLOURS
    twins = [tuple(c // 2 for c in e) for e in entries]
    return list(entries) + twins + [FACE, SPARE]


def build(rgb=None):
    """Returns (picture bytes, palette entries, indices, full-colour render)."""
    if rgb is None:
        with tempfile.TemporaryDirectory(prefix="pictures-") as workdir:
            rgb = ray_trace(workdir)
    indices, entries = quantize.quantize(tone(rgb), BACKGROUND_COLOURS)
    return indices.tobytes(), page_palette(entries), indices, rgb
