"""Image B of the logo: the mock splash screen of the "PIXELPUSZTA" software package.

Everything is drawn in a 640 x 480 design space, which is how the 4:3 monitor shows the
320 x 400 screen; the caller's transform maps it to whatever surface it renders to.
"""
import math

import cairo

# The 16 colours of image B, 6-bit DAC components. The order is the low-nibble value.
PALETTE = [
    (0, 0, 0),      # 0  the black screen around the panel
    (0, 14, 18),    # 1  panel drop shadow, darkest bevel
    (0, 30, 34),    # 2  dark bevel of the panel
    (6, 44, 46),    # 3  panel face
    (22, 54, 55),   # 4  lit bevel of the panel
    (63, 63, 63),   # 5  highlights
    (0, 4, 20),     # 6  lettering: navy
    (2, 22, 33),    # 7  lettering edge, between navy and the face
    (40, 60, 60),   # 8  pale cyan: inner frame lines
    (24, 0, 6),     # 9  squares: shaded side, deepest
    (42, 4, 8),     # 10 squares: shaded red
    (58, 14, 8),    # 11 squares: red
    (62, 34, 6),    # 12 squares: orange
    (63, 52, 14),   # 13 squares: gold
    (63, 62, 40),   # 14 squares: glint
    (0, 22, 26),    # 15 square shadows on the panel
]

PANEL = (76, 44, 564, 436)  # x0, y0, x1, y1 in the design space

# The initial as a bitmap of squares, top row first.
INITIAL = [
    "11111111000",
    "11111111110",
    "11000000111",
    "11000000011",
    "11000000011",
    "11000000011",
    "11000000111",
    "11111111110",
    "11111111000",
    "11000000000",
    "11000000000",
    "11000000000",
    "11000000000",
    "11000000000",
]

# Squares that have come loose from the bowl and drift off to the right: (column, row, size).
LOOSE = [(11.3, 3.4, 0.8), (12.5, 2.6, 0.65), (13.5, 4.1, 0.5), (14.4, 3.0, 0.38), (15.2, 3.9, 0.28)]

NAME = "PIXELPUSZTA"
VERSION = "Version 1.1"
SMALL_PRINT = (
    "Copyright (C) 1995 Puszta Pixel Works. All rights reserved.",
    "Licensed to one demoscener per floppy. Do not feed after midnight.",
)


def rgb(index):
    r, g, b = PALETTE[index]
    return (r / 63.0, g / 63.0, b / 63.0)


def _font(ctx, family, weight=cairo.FONT_WEIGHT_NORMAL, slant=cairo.FONT_SLANT_NORMAL):
    ctx.select_font_face(family, slant, weight)
    options = cairo.FontOptions()
    options.set_hint_style(cairo.HINT_STYLE_NONE)
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    ctx.set_font_options(options)


def _centered_text(ctx, text, cx, baseline, size, colour, spacing=0.0):
    ctx.set_font_size(size)
    widths = [ctx.text_extents(ch).x_advance for ch in text]
    total = sum(widths) + spacing * (len(text) - 1)
    x = cx - total / 2
    ctx.set_source_rgb(*colour)
    for ch, w in zip(text, widths):
        ctx.move_to(x, baseline)
        ctx.show_text(ch)
        x += w + spacing
    return cx - total / 2, cx + total / 2


def _panel(ctx):
    x0, y0, x1, y1 = PANEL
    # Drop shadow on the black screen.
    ctx.set_source_rgb(*rgb(1))
    ctx.rectangle(x0 + 10, y0 + 10, x1 - x0, y1 - y0)
    ctx.fill()
    # Bevel: lit top-left, dark bottom-right, then the face.
    bevel = 7
    ctx.set_source_rgb(*rgb(4))
    ctx.rectangle(x0, y0, x1 - x0, y1 - y0)
    ctx.fill()
    ctx.set_source_rgb(*rgb(2))
    ctx.move_to(x1, y0)
    ctx.line_to(x1, y1)
    ctx.line_to(x0, y1)
    ctx.line_to(x0 + bevel, y1 - bevel)
    ctx.line_to(x1 - bevel, y1 - bevel)
    ctx.line_to(x1 - bevel, y0 + bevel)
    ctx.close_path()
    ctx.fill()
    ctx.set_source_rgb(*rgb(3))
    ctx.rectangle(x0 + bevel, y0 + bevel, x1 - x0 - 2 * bevel, y1 - y0 - 2 * bevel)
    ctx.fill()
    # A thin pale frame inside, as on a printed box.
    ctx.set_source_rgb(*rgb(8))
    ctx.set_line_width(1.6)
    ctx.rectangle(x0 + 18, y0 + 18, x1 - x0 - 36, y1 - y0 - 36)
    ctx.stroke()
    ctx.set_source_rgb(*rgb(5))
    ctx.set_line_width(1.2)
    ctx.move_to(x0 + 1, y1 - 1)
    ctx.line_to(x0 + 1, y0 + 1)
    ctx.line_to(x1 - 1, y0 + 1)
    ctx.stroke()


def _wave(u, v):
    """The flag surface: (u, v) in the initial's grid -> displacement and facing (0 dark .. 1 lit)."""
    phase = 0.56 * u + 0.1 * v - 0.6
    dx = 0.12 * math.cos(phase)
    dy = 0.55 * math.sin(phase)
    slope = math.cos(phase)
    return dx, dy, slope


def _initial(ctx, left, top, cell):
    squares = []
    rows = len(INITIAL)
    cols = len(INITIAL[0])
    for r in range(rows):
        for c in range(cols):
            if INITIAL[r][c] != "1":
                continue
            corners = []
            for du, dv in ((0.08, 0.08), (0.92, 0.08), (0.92, 0.92), (0.08, 0.92)):
                u, v = c + du, r + dv
                dx, dy, _ = _wave(u, v)
                # The cloth also leans back as it waves: squares shrink a little at the troughs.
                corners.append((left + (u + dx) * cell, top + (v + dy) * cell))
            slope = _wave(c + 0.5, r + 0.5)[2]
            squares.append((corners, slope, c, r))
    for c, r, size in LOOSE:
        turn = 0.5 * (c - 10.5)
        corners = []
        for du, dv in ((-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5)):
            u = c + 0.5 + size * (du * math.cos(turn) - dv * math.sin(turn))
            v = r + 0.5 + size * (du * math.sin(turn) + dv * math.cos(turn))
            dx, dy, _ = _wave(u, v)
            corners.append((left + (u + dx) * cell, top + (v + dy) * cell))
        squares.append((corners, _wave(c + 0.5, r + 0.5)[2], c, r))
    # Shadows first, cast down-right onto the panel.
    ctx.set_source_rgb(*rgb(15))
    for corners, _, _, _ in squares:
        ctx.move_to(corners[0][0] + 6, corners[0][1] + 7)
        for x, y in corners[1:]:
            ctx.line_to(x + 6, y + 7)
        ctx.close_path()
        ctx.fill()
    for corners, slope, c, r in squares:
        shade = 0.5 + 0.5 * slope  # 0 facing away .. 1 facing the light
        ramp = [9, 10, 11, 12, 13]
        base = ramp[min(4, int(shade * 5))]
        ctx.set_source_rgb(*rgb(base))
        ctx.move_to(*corners[0])
        for x, y in corners[1:]:
            ctx.line_to(x, y)
        ctx.close_path()
        ctx.fill()
        # A darker lower-right edge and a glint on the lit squares give each one some depth.
        ctx.set_source_rgb(*rgb(9))
        ctx.set_line_width(1.3)
        ctx.move_to(*corners[1])
        ctx.line_to(*corners[2])
        ctx.line_to(*corners[3])
        ctx.stroke()
        if shade > 0.75:
            ctx.set_source_rgb(*rgb(14))
            ctx.set_line_width(1.3)
            ctx.move_to(*corners[3])
            ctx.line_to(*corners[0])
            ctx.line_to(*corners[1])
            ctx.stroke()
    return rows * cell, cols * cell


def draw(ctx):
    """Draws the whole splash screen into the 640 x 480 design space of ctx."""
    ctx.set_source_rgb(*rgb(0))
    ctx.paint()
    _panel(ctx)
    x0, y0, x1, y1 = PANEL
    cx = (x0 + x1) / 2
    cell = 13.2
    cols = len(INITIAL[0])
    _initial(ctx, cx - cols * cell / 2 - 14, y0 + 30, cell)

    _font(ctx, "Liberation Serif", cairo.FONT_WEIGHT_BOLD)
    left, right = _centered_text(ctx, NAME, cx - 8, y0 + 270, 50, rgb(6), spacing=1.5)
    # The trademark sign, raised after the name.
    ctx.set_font_size(26)
    ctx.set_source_rgb(*rgb(6))
    ctx.move_to(right + 2, y0 + 246)
    ctx.show_text("\u2122")
    # A rule under the name.
    ctx.set_source_rgb(*rgb(2))
    ctx.set_line_width(2.0)
    ctx.move_to(left, y0 + 284)
    ctx.line_to(right + 20, y0 + 284)
    ctx.stroke()
    ctx.set_source_rgb(*rgb(8))
    ctx.set_line_width(1.2)
    ctx.move_to(left, y0 + 287)
    ctx.line_to(right + 20, y0 + 287)
    ctx.stroke()

    _font(ctx, "Liberation Serif", cairo.FONT_WEIGHT_BOLD, cairo.FONT_SLANT_ITALIC)
    _centered_text(ctx, VERSION, cx, y0 + 320, 24, rgb(6), spacing=0.5)

    _font(ctx, "Liberation Sans", cairo.FONT_WEIGHT_BOLD)
    _centered_text(ctx, SMALL_PRINT[0], cx, y1 - 46, 12.5, rgb(6), spacing=0.2)
    _centered_text(ctx, SMALL_PRINT[1], cx, y1 - 28, 12.5, rgb(6), spacing=0.2)
