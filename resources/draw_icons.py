#!/usr/bin/env python3
"""Draws the operator panel's icons and hand cursor and writes them as .ico files.

Every picture is built from simple shapes sampled at pixel centres, so the
32 x 32 and 16 x 16 versions come from the same geometry, and so does the
64 x 64 version of the pictures the panel shows large or on 2x screens.  Output is the
plain 16-colour .ico layout (4-bit palette image plus a 1-bit AND mask) that
every icon reader understands.  Standard library only.

    python3 draw_icons.py [output-folder]     (default: this script's folder)
"""

import math
import os
import struct
import sys

# The usual 16-colour palette; pictures refer to colours by these names.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
(BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER,
 GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE) = range(16)

SIZES = (32, 16)
# The 64 x 64 image follows the small ones in the file, so a reader that takes
# the first image still gets the 32 x 32 one.
LARGE_SIZES = (32, 16, 64)


def line_width(size):
    """Lines and dither cells grow with the picture: a 64 x 64 image is the
    32 x 32 one drawn at twice the resolution, not with thinner lines."""
    return max(1, size // 32)


# ---------------------------------------------------------------- canvas

class Canvas:
    """A square picture of palette indices; None is a transparent pixel."""

    def __init__(self, size):
        self.size = size
        self.pixels = [[None] * size for _ in range(size)]

    def paint(self, points, colour):
        for x, y in points:
            if 0 <= x < self.size and 0 <= y < self.size:
                self.pixels[y][x] = colour

    def paint_outlined(self, points, fill, line=BLACK):
        """Fills a shape and rings it, so overlapping parts stay distinct."""
        edge = boundary(points, line_width(self.size))
        self.paint(points - edge, fill)
        self.paint(edge, line)


# ------------------------------------------------------------ pixel sets

def sample(size, inside, design=32.0):
    """Pixels whose centre lies inside a shape given in design units."""
    scale = design / size
    return frozenset((x, y) for y in range(size) for x in range(size)
                     if inside((x + 0.5) * scale, (y + 0.5) * scale))


def boundary(points, width=1):
    """Pixels of a set within `width` 4-neighbour steps of its outside: a ring."""
    ring = frozenset()
    inner = points
    for _ in range(width):
        edge = frozenset((x, y) for x, y in inner
                         if any(n not in inner for n in
                                ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1))))
        ring |= edge
        inner = inner - edge
    return ring


def shifted(points, dx, dy):
    return frozenset((x + dx, y + dy) for x, y in points)


def turned(points, side, quarter_turns):
    """Turns a set clockwise inside a side x side box."""
    for _ in range(quarter_turns % 4):
        points = frozenset((side - 1 - y, x) for x, y in points)
    return points


# ---------------------------------------------------------------- shapes
# Each returns a test on a point in design units (32 across).

def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def capsule(ax, ay, bx, by, r):
    """A stroke of width 2r with round ends, from (ax, ay) to (bx, by)."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1.0

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= r * r
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        qx = max(x0 + r - x, 0.0, x - (x1 - r))
        qy = max(y0 + r - y, 0.0, y - (y1 - r))
        return x0 <= x <= x1 and y0 <= y <= y1 and qx * qx + qy * qy <= r * r
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


# ---------------------------------------------------------------- arrows

ARROW_TURNS = {"up": 0, "right": 1, "down": 2, "left": 3}


def arrow_face(side):
    """An upward block arrow filling a side x side box: head over shaft."""
    middle = side / 2.0
    head_base = side * 0.52
    shaft_half = side * 0.21

    def inside(x, y):
        off = abs(x - middle)
        if y < head_base:
            return off <= middle * y / head_base
        return off <= shaft_half
    return sample(side, inside, design=side)


def draw_arrow(size, direction):
    """Light dithered face, dark blue rim, and a dark blue side cast toward
    the lower right whatever the direction, so all four share one light."""
    cell = line_width(size)
    depth = 3 * cell if size >= 32 else 1
    side = size - depth - cell
    face = shifted(turned(arrow_face(side), side, ARROW_TURNS[direction]), cell, cell)
    solid = set()
    for step in range(1, depth + 1):
        solid |= shifted(face, step, step)
    canvas = Canvas(size)
    canvas.paint(frozenset(solid) - face, NAVY)
    rim = boundary(face, cell)
    canvas.paint(rim, NAVY)
    for x, y in face - rim:
        canvas.paint({(x, y)}, WHITE if (x // cell + y // cell) % 2 == 0 else SILVER)
    return canvas


# ------------------------------------------------------------ hand cursor

def hand_parts(size):
    """Glove parts, back to front; the small glove drops the finger folds."""
    if size < 32:
        return [rounded_rect(5.0, 13.0, 14.0, 16.0, 0.0),
                rounded_rect(3.0, 7.0, 16.0, 14.0, 2.0),
                capsule(2.0, 7.5, 4.5, 11.0, 1.6),
                rounded_rect(7.0, 5.0, 10.0, 10.0, 1.0),
                rounded_rect(9.0, 6.0, 12.0, 10.0, 1.0),
                rounded_rect(11.0, 7.0, 14.0, 10.0, 1.0),
                rounded_rect(4.0, 0.0, 8.0, 11.0, 2.0)]
    folded = [rounded_rect(x, 12.0 + i, x + 5.0, 21.0, 2.4)
              for i, x in enumerate((13.5, 17.5, 21.5))]
    return ([rounded_rect(9.5, 25.5, 25.5, 31.5, 1.0),
             rounded_rect(7.0, 14.5, 27.0, 27.0, 4.0),
             capsule(4.5, 16.5, 9.5, 23.0, 2.6)]
            + folded + [rounded_rect(8.5, 1.0, 14.5, 21.0, 3.5)])


def draw_hand(size):
    """White glove with black seams, index finger pointing straight up."""
    canvas = Canvas(size)
    design = 32.0 if size >= 32 else 16.0
    for part in hand_parts(size):
        canvas.paint_outlined(sample(size, part, design), WHITE)
    return canvas


def fingertip(canvas):
    """The cursor's hot spot: middle of the top row of the glove."""
    for y, row in enumerate(canvas.pixels):
        xs = [x for x, index in enumerate(row) if index is not None]
        if xs:
            return (xs[0] + xs[-1]) // 2, y
    return None


# ----------------------------------------------------------- window icons

def draw_main(size):
    """The module: a board with an edge connector and eight status lamps."""
    canvas = Canvas(size)
    lamps = [(LIME, GREEN, LIME, LIME), (RED, RED, MAROON, RED)]
    if size < 32:
        for x in range(3, 12, 2):
            canvas.paint(sample(size, rounded_rect(x, 13.0, x + 1.0, 16.0, 0.0), 16.0), YELLOW)
        canvas.paint_outlined(sample(size, rounded_rect(0.0, 1.0, 15.0, 13.0, 1.0), 16.0),
                              TEAL)
        for row, colours in enumerate(lamps):
            for col, colour in enumerate(colours):
                x, y = 2.0 + col * 3.0, 4.0 + row * 4.0
                canvas.paint(sample(size, rounded_rect(x, y, x + 2.0, y + 2.0, 0.0), 16.0),
                             colour)
        return canvas
    for i in range(6):
        x = 6.0 + i * 4.0
        canvas.paint_outlined(sample(size, rounded_rect(x, 25.0, x + 3.0, 31.0, 0.5)),
                              YELLOW)
    canvas.paint_outlined(sample(size, rounded_rect(1.0, 3.0, 31.0, 27.0, 2.5)), TEAL)
    for row, colours in enumerate(lamps):
        for col, colour in enumerate(colours):
            centre = (7.0 + col * 6.0, 10.0 + row * 9.0)
            canvas.paint_outlined(sample(size, disc(*centre, 2.9)), colour)
    return canvas


def draw_output(size):
    """Two lamps, one lit green and one red, on a grey plate."""
    canvas = Canvas(size)
    if size < 32:
        canvas.paint_outlined(sample(size, rounded_rect(0.0, 3.0, 16.0, 13.0, 1.5), 16.0),
                              SILVER)
        for cx, colour in ((4.5, LIME), (11.5, RED)):
            canvas.paint_outlined(sample(size, disc(cx, 7.5, 3.2), 16.0), colour)
            canvas.paint({(int(cx) - 1, 6)}, WHITE)
        return canvas
    canvas.paint_outlined(sample(size, rounded_rect(0.5, 5.0, 31.5, 27.0, 3.0)), SILVER)
    for cx, colour in ((9.0, LIME), (23.0, RED)):
        canvas.paint_outlined(sample(size, disc(cx, 16.0, 7.0)), colour)
        canvas.paint(sample(size, disc(cx - 2.5, 13.5, 1.6)), WHITE)
    return canvas


def gear(teeth, root, outer, tooth_width):
    """A wheel of the given root radius with square teeth, centred in 32."""
    angles = [2.0 * math.pi * i / teeth for i in range(teeth)]

    def inside(x, y):
        dx, dy = x - 16.0, y - 16.0
        if dx * dx + dy * dy <= root * root:
            return True
        for a in angles:
            along = dx * math.cos(a) + dy * math.sin(a)
            across = -dx * math.sin(a) + dy * math.cos(a)
            if 0.0 <= along <= outer and abs(across) <= tooth_width / 2.0:
                return True
        return False
    return inside


def draw_motor(size):
    """A gear wheel with a dark hub and an open axle hole."""
    if size < 32:
        wheel, hub, hole = gear(8, 10.0, 14.8, 6.2), 6.0, 3.0
    else:
        wheel, hub, hole = gear(8, 12.0, 15.0, 5.0), 7.0, 3.5
    hole_shape = disc(16.0, 16.0, hole)
    canvas = Canvas(size)
    canvas.paint_outlined(sample(size, minus(wheel, hole_shape)), SILVER)
    if size >= 32:
        canvas.paint_outlined(sample(size, minus(disc(16.0, 16.0, hub), hole_shape)), GREY)
    return canvas


def draw_factory(size):
    """An information disc: a white 'i' on blue."""
    canvas = Canvas(size)
    canvas.paint_outlined(sample(size, disc(16.0, 16.0, 15.5)), BLUE, NAVY)
    letter = union(disc(16.0, 8.0, 3.0),
                   rounded_rect(13.5, 13.0, 18.5, 25.5, 0.5),
                   rounded_rect(11.5, 22.5, 20.5, 25.5, 0.5),
                   rounded_rect(11.5, 13.0, 18.5, 15.5, 0.5))
    canvas.paint(sample(size, letter), WHITE)
    return canvas


PICTURES = {
    "arrow_down.ico": lambda s: draw_arrow(s, "down"),
    "arrow_right.ico": lambda s: draw_arrow(s, "right"),
    "arrow_left.ico": lambda s: draw_arrow(s, "left"),
    "arrow_up.ico": lambda s: draw_arrow(s, "up"),
    "hand.ico": draw_hand,
    "k7main.ico": draw_main,
    "output.ico": draw_output,
    "motor.ico": draw_motor,
    "factory.ico": draw_factory,
}


# ------------------------------------------------------------ .ico output

def bitmap_bytes(canvas):
    """One icon image: header, palette, 4-bit colour rows, 1-bit AND rows,
    rows bottom-up and each padded to four bytes."""
    n = canvas.size
    colour_stride = (n * 4 + 31) // 32 * 4
    mask_stride = (n + 31) // 32 * 4
    colour_rows, mask_rows = [], []
    for row in reversed(canvas.pixels):
        colour = bytearray(colour_stride)
        mask = bytearray(mask_stride)
        for x, index in enumerate(row):
            if index is None:
                mask[x // 8] |= 0x80 >> (x % 8)
                index = 0
            colour[x // 2] |= index << (4 if x % 2 == 0 else 0)
        colour_rows.append(bytes(colour))
        mask_rows.append(bytes(mask))
    pixels = b"".join(colour_rows) + b"".join(mask_rows)
    # Height counts the colour and mask halves together.
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, len(pixels),
                         0, 0, len(PALETTE), 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + pixels


def ico_bytes(canvases):
    images = [bitmap_bytes(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        side = canvas.size % 256
        out += struct.pack("<BBBBHHII", side, side, len(PALETTE), 0, 1, 4,
                           len(image), offset)
        offset += len(image)
    return out + b"".join(images)


# The cursor stays at its two sizes; every picture on the panel or a window
# also comes large.
SMALL_ONLY = {"hand.ico"}


def main(argv):
    folder = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, draw in PICTURES.items():
        sizes = SIZES if name in SMALL_ONLY else LARGE_SIZES
        with open(os.path.join(folder, name), "wb") as f:
            f.write(ico_bytes([draw(size) for size in sizes]))
    print(f"wrote {len(PICTURES)} icons to {folder}; hand hot spot at "
          f"{fingertip(draw_hand(32))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
