"""The "PIXELPUSZTA" display lettering of image A: letters written with a broad, slanted nib along
angular skeletons, which gives thick and thin strokes and pointed, cut terminals.

Coordinates are in the 640 x 480 design space of the monitor; a letter's skeleton is given in
units of its own box (x 0..1 across its width, y 0..1 from cap line to baseline)."""
import math

import cairo

# Skeletons: each letter is a list of polylines. Points a little outside 0..1 make the spikes.
GLYPHS = {
    "P": (0.78, [
        [(0.16, -0.10), (0.16, 1.10)],
        [(0.16, 0.02), (0.74, 0.02), (0.92, 0.13), (0.92, 0.40), (0.74, 0.52), (0.16, 0.52)],
    ]),
    "I": (0.36, [
        [(0.50, -0.10), (0.50, 1.10)],
    ]),
    "X": (0.86, [
        [(0.06, -0.06), (0.30, 0.30), (0.70, 0.70), (0.94, 1.06)],
        [(0.94, -0.06), (0.06, 1.06)],
    ]),
    "E": (0.74, [
        [(0.18, -0.04), (0.18, 1.04)],
        [(0.18, 0.02), (0.86, 0.02), (0.96, -0.10)],
        [(0.18, 0.48), (0.70, 0.48)],
        [(0.18, 0.98), (0.86, 0.98), (0.98, 0.86)],
    ]),
    "L": (0.70, [
        [(0.18, -0.10), (0.18, 1.02)],
        [(0.18, 0.98), (0.84, 0.98), (0.98, 0.84)],
    ]),
    "U": (0.82, [
        [(0.14, -0.10), (0.14, 0.84), (0.32, 0.98), (0.68, 0.98), (0.86, 0.84), (0.86, -0.10)],
    ]),
    "S": (0.78, [
        [(0.92, -0.06), (0.80, 0.02), (0.26, 0.02), (0.10, 0.13), (0.10, 0.36), (0.26, 0.47),
         (0.74, 0.53), (0.90, 0.64), (0.90, 0.87), (0.74, 0.98), (0.20, 0.98), (0.06, 1.08)],
    ]),
    "Z": (0.80, [
        [(0.04, -0.08), (0.12, 0.02), (0.90, 0.02), (0.10, 0.98), (0.88, 0.98), (0.96, 1.08)],
    ]),
    "T": (0.86, [
        [(-0.02, 0.12), (0.08, 0.02), (0.92, 0.02), (1.02, 0.12)],
        [(0.50, 0.02), (0.50, 1.12)],
    ]),
    "A": (0.90, [
        [(0.02, 1.08), (0.50, -0.12), (0.98, 1.08)],
        [(0.24, 0.64), (0.78, 0.64)],
    ]),
}

WORD = "PIXELPUSZTA"
CAP_TOP, CAP_HEIGHT = 46.0, 150.0
LETTER_SCALE = 59.0  # design pixels per unit of letter width
GAP = 10.0
NIB_LENGTH = 24.0
NIB_ANGLE = math.radians(44.0)  # from the horizontal, rising to the right
HAIRLINE = 5.0
SLANT = 0.10  # a slight forward lean


def _hull(points):
    pts = sorted(set(points))
    if len(pts) <= 2:
        return pts

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def _nib():
    """The pen tip: a thin slanted rectangle, so strokes along the nib keep a hairline."""
    dx, dy = math.cos(NIB_ANGLE) * NIB_LENGTH / 2, -math.sin(NIB_ANGLE) * NIB_LENGTH / 2
    nx, ny = -dy / NIB_LENGTH * HAIRLINE, dx / NIB_LENGTH * HAIRLINE
    return [(dx + nx, dy + ny), (dx - nx, dy - ny), (-dx + nx, -dy + ny), (-dx - nx, -dy - ny)]


def layout():
    """The word's strokes as convex polygons in design coordinates, and its overall box."""
    widths = [GLYPHS[ch][0] * LETTER_SCALE for ch in WORD]
    total = sum(widths) + GAP * (len(WORD) - 1)
    x = (640.0 - total) / 2
    nib = _nib()
    polygons = []
    for ch, w in zip(WORD, widths):
        for line in GLYPHS[ch][1]:
            pts = []
            for u, v in line:
                y = CAP_TOP + v * CAP_HEIGHT
                px = x + u * w + SLANT * (CAP_TOP + CAP_HEIGHT - y)
                pts.append((px, y))
            for a, b in zip(pts, pts[1:]):
                corners = [(p[0] + n[0], p[1] + n[1]) for p in (a, b) for n in nib]
                polygons.append(_hull(corners))
        x += w + GAP
    return polygons


def fill(ctx):
    """Adds the word's outline to ctx's path (non-zero winding joins the overlapping strokes)."""
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    for poly in layout():
        ctx.move_to(*poly[0])
        for p in poly[1:]:
            ctx.line_to(*p)
        ctx.close_path()
