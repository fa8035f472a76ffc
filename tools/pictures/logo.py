"""The LogoPicture and its two palettes.

Image A (high nibble): the bevelled "PIXELPUSZTA" lettering above the ray-traced crossed hands, in
16 greys on black. Image B (low nibble): the splash screen of splash.py in its own 16 colours."""
import os
import shutil
import subprocess
import tempfile

import cairo
import numpy as np
from PIL import Image

import lettering
import raster
import splash

HANDS_SCENE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hands.pov")
GRID = 2  # image A is composed at twice the design resolution, then filtered to 320 x 400
LEVELS = 16

# Image A's greys: 0 is black, the rest a ramp that keeps detail in the dark half.
GREYS = [0] + [int(round(63 * ((k / 15.0) ** 0.85))) for k in range(1, 16)]


class BuildError(Exception):
    pass


def _blur(a, sigma):
    radius = int(3 * sigma + 0.5)
    xs = np.arange(-radius, radius + 1)
    kernel = np.exp(-(xs * xs) / (2.0 * sigma * sigma))
    kernel /= kernel.sum()
    out = a
    for axis in (0, 1):
        pad = [(0, 0), (0, 0)]
        pad[axis] = (radius, radius)
        padded = np.pad(out, pad, mode="edge")
        acc = np.zeros_like(out)
        for i, k in enumerate(kernel):
            acc += k * (padded[i:i + out.shape[0], :] if axis == 0 else padded[:, i:i + out.shape[1]])
        out = acc
    return out


def _letter_mask(w, h):
    surface = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(surface)
    ctx.scale(w / raster.DESIGN_W, h / raster.DESIGN_H)
    lettering.fill(ctx)
    ctx.fill()
    surface.flush()
    data = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, surface.get_stride())
    return data[:, :w].astype(np.float64) / 255.0


def _letters(w, h):
    """Grey levels (0..1) of the lettering: a chrome band, a bevel lit from the upper left and a
    thin dark keyline that parts it from the hands."""
    mask = _letter_mask(w, h)
    s = w / raster.DESIGN_W
    height = _blur(mask, 3.2 * s)
    gy, gx = np.gradient(height)
    light = -(gx * -0.6 + gy * -0.8) / (s * 0.12)  # slope towards the light is bright
    bevel = np.clip(light, -1.0, 1.0)

    ys = (np.arange(h) / s - lettering.CAP_TOP) / lettering.CAP_HEIGHT
    t = np.clip(ys, 0.0, 1.0)[:, None] * np.ones((1, w))
    # Chrome: a bright sky fading toward the horizon, a dark line, then the brighter ground.
    horizon = 0.66
    chrome = np.where(t < horizon, 0.97 - 0.62 * (t / horizon) ** 1.4,
                      0.8 - 0.4 * ((t - horizon) / (1.0 - horizon)))
    chrome = np.where(np.abs(t - horizon) < 0.012, 0.2, chrome)

    face = np.clip(chrome * 0.82 + 0.3 * bevel + 0.06, 0.04, 1.0)
    inner = np.clip((_blur(mask, 1.2 * s) - 0.5) * 4.0, 0.0, 1.0)  # shrinks the face by a keyline
    halo = np.clip(_blur(mask, 5.0 * s) * 1.6, 0.0, 1.0) * 0.16  # a faint glow on the black
    return face * inner * mask + halo * (1.0 - mask), mask


def _hands(workdir, w, h):
    povray = shutil.which("povray")
    if povray is None:
        raise BuildError("povray not found (install the Debian package povray)")
    out = os.path.join(workdir, "hands.png")
    cmd = [povray, "+I" + HANDS_SCENE, "+O" + out, "+FN8", "+W%d" % w, "+H%d" % h,
           "-A", "-J", "-D", "-P", "-V", "-GA"]
    result = subprocess.run(cmd, cwd=workdir, capture_output=True, text=True)
    if result.returncode != 0 or not os.path.exists(out):
        raise BuildError("povray failed on %s:\n%s" % (HANDS_SCENE, result.stderr[-2000:]))
    return np.asarray(Image.open(out).convert("L"), dtype=np.float64) / 255.0


def _to_screen(a):
    """Box-filters a design-grid image down to 320 x 400 (pixels 5/3 as wide as tall)."""
    img = Image.fromarray(a.astype(np.float32), "F")
    return np.asarray(img.resize((raster.WIDTH, raster.HEIGHT), Image.BOX), dtype=np.float64)


BAYER4 = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]) / 16.0 - 0.47


# Star-shaped glints on the chrome, in design coordinates: (x, y, size).
GLINTS = [(49.0, 34.0, 40.0), (606.0, 30.0, 32.0)]


def _glints(w, h):
    s = w / raster.DESIGN_W
    ys, xs = np.mgrid[0:h, 0:w] / s
    out = np.zeros((h, w))
    for gx, gy, size in GLINTS:
        dx, dy = np.abs(xs - gx), np.abs(ys - gy)
        # Four thin rays that fade with distance, and a soft core.
        rays = np.maximum(np.exp(-dy / 1.3) * np.clip(1 - dx / size, 0, 1),
                          np.exp(-dx / 2.0) * np.clip(1 - dy / size, 0, 1)) ** 1.5
        core = np.exp(-(dx * dx + dy * dy) / 18.0)
        out = np.maximum(out, np.maximum(rays, core))
    return out


def image_a(workdir):
    w, h = raster.DESIGN_W * GRID, raster.DESIGN_H * GRID
    letters, mask = _letters(w, h)
    hands = _hands(workdir, w, h)
    grey = np.maximum(letters, hands * (1.0 - mask))
    grey = np.maximum(grey, _glints(w, h) * grey.max())
    grey = _to_screen(grey)
    grey = grey / grey.max()  # the brightest highlight takes the top grey
    # Map onto the 16 greys by brightness, with a light ordered dither between neighbours.
    levels = np.array(GREYS) / 63.0
    pos = np.interp(grey, levels, np.arange(LEVELS))
    dither = np.tile(BAYER4, (raster.HEIGHT // 4, raster.WIDTH // 4)) * 0.6
    out = np.clip(np.floor(pos + 0.5 + dither * (pos > 0.35)), 0, LEVELS - 1).astype(np.uint8)
    return out


def image_b():
    rgb = raster.render(splash.draw, supersample=4)
    return raster.nearest(rgb, splash.PALETTE)


def build():
    """Returns (picture bytes, high palette, low palette, image A, image B)."""
    with tempfile.TemporaryDirectory(prefix="pictures-") as workdir:
        a = image_a(workdir)
    b = image_b()
    for name, img in (("image A", a), ("image B", b)):
        missing = sorted(set(range(16)) - set(np.unique(img).tolist()))
        if missing:
            raise BuildError("%s leaves colours %s unused" % (name, missing))
    picture = (a.astype(np.uint8) << 4) | b.astype(np.uint8)
    grey = [(g, g, g) for g in GREYS]
    high = [grey[i >> 4] for i in range(256)]
    low = [splash.PALETTE[i & 15] for i in range(256)]
    return picture.tobytes(), high, low, a, b
