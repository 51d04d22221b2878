#!/usr/bin/env python3
"""Draws the panel's application icon: the K7 module seen from above, a board
with an edge connector, a "K7" plate and two rows of four status lamps.

One list of filled shapes in a 256 x 256 design is written twice: as a
scalable SVG and, through a small anti-aliased rasteriser, as PNG files for
the menu's fixed sizes.  Below 32 pixels the plate is left out, since its
letters would only blur, and the rest is laid on whole pixels.  Standard
library only.

    python3 draw_app_icon.py [output-folder]   (default: appicon/ beside this script)
"""

import os
import struct
import sys
import zlib

DESIGN = 256
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
NAME = "k7sample"

BOARD = (0, 128, 128)
BOARD_RIM = (0, 64, 64)
PIN = (230, 190, 40)
PIN_RIM = (120, 90, 0)
PLATE = (250, 250, 250)
INK = (0, 0, 128)
LAMP_RIM = (0, 0, 0)
ON = (0, 255, 0)
OFF = (255, 0, 0)
SHINE = (255, 255, 255)


# ---------------------------------------------------------------- shapes
# Each shape knows its SVG element, its bounding box and whether a point in
# design units lies inside it; colour is (r, g, b) plus an opacity.

class RoundedRect:
    def __init__(self, x0, y0, x1, y1, r):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r

    def box(self):
        return self.x0, self.y0, self.x1, self.y1

    def inside(self, x, y):
        if not (self.x0 <= x <= self.x1 and self.y0 <= y <= self.y1):
            return False
        qx = max(self.x0 + self.r - x, 0.0, x - (self.x1 - self.r))
        qy = max(self.y0 + self.r - y, 0.0, y - (self.y1 - self.r))
        return qx * qx + qy * qy <= self.r * self.r

    def svg(self):
        return (f'<rect x="{self.x0:g}" y="{self.y0:g}" width="{self.x1 - self.x0:g}" '
                f'height="{self.y1 - self.y0:g}" rx="{self.r:g}"')


class Disc:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def box(self):
        return self.cx - self.r, self.cy - self.r, self.cx + self.r, self.cy + self.r

    def inside(self, x, y):
        return (x - self.cx) ** 2 + (y - self.cy) ** 2 <= self.r * self.r

    def svg(self):
        return f'<circle cx="{self.cx:g}" cy="{self.cy:g}" r="{self.r:g}"'


class Stroke:
    """A pen line of width 2r with round ends, for the plate's letters."""

    def __init__(self, ax, ay, bx, by, r):
        self.ax, self.ay, self.bx, self.by, self.r = ax, ay, bx, by, r

    def box(self):
        return (min(self.ax, self.bx) - self.r, min(self.ay, self.by) - self.r,
                max(self.ax, self.bx) + self.r, max(self.ay, self.by) + self.r)

    def inside(self, x, y):
        dx, dy = self.bx - self.ax, self.by - self.ay
        length2 = dx * dx + dy * dy or 1.0
        t = max(0.0, min(1.0, ((x - self.ax) * dx + (y - self.ay) * dy) / length2))
        px, py = self.ax + t * dx - x, self.ay + t * dy - y
        return px * px + py * py <= self.r * self.r

    def svg(self):
        return (f'<line x1="{self.ax:g}" y1="{self.ay:g}" x2="{self.bx:g}" y2="{self.by:g}" '
                f'stroke-width="{2 * self.r:g}" stroke-linecap="round"')


def outlined(shape_at, inset, fill, rim):
    """A rim colour under the same shape shrunk by `inset` in the fill colour."""
    return [(shape_at(0.0), rim, 1.0), (shape_at(inset), fill, 1.0)]


# ---------------------------------------------------------------- picture

def picture(size):
    """The shapes back to front, as (shape, colour, opacity)."""
    if size < 32:
        return small_picture(size)
    parts = []
    for i in range(8):
        x = 36.0 + i * 24.0
        parts += outlined(lambda d, x=x: RoundedRect(x + d, 196.0 + d, x + 16.0 - d,
                                                      244.0 - d, 4.0), 3.0, PIN, PIN_RIM)
    parts += outlined(lambda d: RoundedRect(12.0 + d, 20.0 + d, 244.0 - d, 212.0 - d,
                                            22.0 - d), 8.0, BOARD, BOARD_RIM)
    parts += outlined(lambda d: RoundedRect(40.0 + d, 40.0 + d, 216.0 - d, 96.0 - d, 8.0),
                      4.0, PLATE, INK)
    letters = [Stroke(92.0, 52.0, 92.0, 84.0, 6.0),      # K: upright
               Stroke(92.0, 70.0, 114.0, 52.0, 6.0),     #    upper arm
               Stroke(100.0, 64.0, 116.0, 84.0, 6.0),    #    lower leg
               Stroke(140.0, 52.0, 166.0, 52.0, 6.0),    # 7: bar
               Stroke(166.0, 52.0, 148.0, 84.0, 6.0)]    #    stem
    parts += [(s, INK, 1.0) for s in letters]
    for row, cy in enumerate((136.0, 176.0)):
        for col in range(4):
            cx = 56.0 + col * 48.0
            parts += outlined(lambda d, cx=cx, cy=cy: Disc(cx, cy, 17.0 - d), 4.0,
                              lamp_colour(row, col), LAMP_RIM)
            parts.append((Disc(cx - 5.0, cy - 5.0, 5.0), SHINE, 0.7))
    return parts


def lamp_colour(row, col):
    return ON if (row + col) % 2 == 0 else OFF


def small_picture(size):
    """The same module laid on whole pixels, so edges stay sharp when tiny:
    one-pixel rims and square lamps."""
    u = DESIGN / size

    def cells(x0, y0, x1, y1, r=0.0):
        return RoundedRect(x0 * u, y0 * u, x1 * u, y1 * u, r * u)

    bottom = size - max(3, round(size * 0.2))
    parts = [(cells(x, bottom - 1, x + 1, size - 1), PIN, 1.0) for x in range(3, size - 3, 2)]
    parts += outlined(lambda d: cells(1 + d, 2 + d, size - 1 - d, bottom - d, 2 - d), 1,
                      BOARD, BOARD_RIM)
    side = (size - 7) // 4
    left = (size - (4 * side + 3)) // 2
    free = bottom - 4 - 2 * side
    gap = free // 3
    top = 3 + (free - gap) // 2
    for row in range(2):
        for col in range(4):
            x, y = left + col * (side + 1), top + row * (side + gap)
            parts.append((cells(x, y, x + side, y + side, 0.5 if side > 2 else 0.0),
                          lamp_colour(row, col), 1.0))
    return parts


# ------------------------------------------------------------ SVG output

def svg_text(parts):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<svg xmlns="http://www.w3.org/2000/svg" width="{DESIGN}" height="{DESIGN}" '
             f'viewBox="0 0 {DESIGN} {DESIGN}">',
             '  <title>K7 operator panel</title>']
    for shape, (r, g, b), opacity in parts:
        colour = f"#{r:02x}{g:02x}{b:02x}"
        paint = (f'stroke="{colour}" fill="none"' if isinstance(shape, Stroke)
                 else f'fill="{colour}"')
        if opacity < 1.0:
            paint += f' opacity="{opacity:g}"'
        lines.append(f"  {shape.svg()} {paint}/>")
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


# ------------------------------------------------------------ rasteriser

def render(size, parts):
    """Straight-alpha RGBA rows; each pixel's cover is sampled on a grid fine
    enough that small sizes keep smooth edges."""
    grid = 8 if size <= 64 else 4
    scale = DESIGN / size
    offsets = [(i + 0.5) / grid for i in range(grid)]
    canvas = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    for shape, colour, opacity in parts:
        x0, y0, x1, y1 = shape.box()
        for py in range(max(0, int(y0 / scale)), min(size, int(y1 / scale) + 1)):
            for px in range(max(0, int(x0 / scale)), min(size, int(x1 / scale) + 1)):
                hits = sum(shape.inside((px + ox) * scale, (py + oy) * scale)
                           for oy in offsets for ox in offsets)
                if hits:
                    canvas[py][px] = over(canvas[py][px], colour,
                                          opacity * hits / (grid * grid))
    return canvas


def over(below, colour, alpha):
    """Porter-Duff "over" on straight-alpha colours in 0..1."""
    r0, g0, b0, a0 = below
    a = alpha + a0 * (1.0 - alpha)
    if a == 0.0:
        return below
    mix = [(c / 255.0 * alpha + c0 * a0 * (1.0 - alpha)) / a
           for c, c0 in zip(colour, (r0, g0, b0))]
    return (*mix, a)


def png_bytes(canvas):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    size = len(canvas)
    rows = b"".join(b"\0" + bytes(round(v * 255.0) for pixel in row for v in pixel)
                    for row in canvas)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) > 1 else os.path.join(here, "appicon")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"{NAME}.svg"), "w", encoding="utf-8") as f:
        f.write(svg_text(picture(DESIGN)))
    for size in SIZES:
        with open(os.path.join(folder, f"{NAME}-{size}.png"), "wb") as f:
            f.write(png_bytes(render(size, picture(size))))
    print(f"wrote {NAME}.svg and {len(SIZES)} PNG sizes to {folder}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
