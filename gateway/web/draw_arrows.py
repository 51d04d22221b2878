#!/usr/bin/env python3
"""Draws the web panel's four motor arrows as SVG, the shapes of the panel's
own arrows (resources/draw_icons.py): a block arrow, head over shaft, with a
light dithered face, a dark blue rim and a dark blue side cast toward the
lower right whatever the direction, so all four share one light.

    python3 draw_arrows.py [output-folder]     (default: this script's folder)
"""
import os
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
side = 28.0
mid = side / 2
head = side * 0.52
shaft = side * 0.21
pts = [(mid, 0), (side, head), (mid + shaft, head), (mid + shaft, side),
       (mid - shaft, side), (mid - shaft, head), (0, head)]
turns = {"up": 0, "right": 90, "down": 180, "left": 270}
def fmt(v):
    s = ("%.2f" % v).rstrip("0").rstrip(".")
    return s
path = "M" + " ".join("%s %s" % (fmt(x + 1), fmt(y + 1)) for x, y in pts) + "Z"
for name, deg in turns.items():
    rot = ' transform="rotate(%d 15 15)"' % deg if deg else ""
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" width="32" height="32">'
           '<defs><pattern id="d" width="2" height="2" patternUnits="userSpaceOnUse">'
           '<rect width="2" height="2" fill="#c0c0c0"/><rect width="1" height="1" fill="#fff"/>'
           '<rect x="1" y="1" width="1" height="1" fill="#fff"/></pattern>'
           '<path id="a" d="%s"%s/></defs>'
           '<g fill="#000080"><use href="#a" x="3" y="3"/><use href="#a" x="2" y="2"/>'
           '<use href="#a" x="1" y="1"/></g>'
           '<use href="#a" fill="url(#d)" stroke="#000080" stroke-width="1.2" stroke-linejoin="miter"/>'
           '</svg>\n') % (path, rot)
    open("%s/arrow_%s.svg" % (out, name), "w").write(svg)
