"""The face sticker packet's materials, written beside the filter folder into
resources/render/Effect/finishing/ (the sibling "finishing" of --output):
  sticker_crown.png  256 x 256 RGBA, a gold crown on a transparent ground: a band over rows
                     BAND_TOP..BAND_BOTTOM of columns MARGIN..SIZE - MARGIN with SPIKES
                     triangular points rising SPIKE_HEIGHT above it, a red jewel on the band
                     under each point; alpha 255 on the crown, 0 elsewhere;
  head_occluder.obj  the head of the pose model's frame (x right, y down, z away from the
                     camera, about 155 units across the face) as an ellipsoid about
                     HEAD_CENTRE with radii HEAD_RADII: STACKS x SLICES quads between the
                     poles, as triangles, positions to four decimals.
"""

import math
import os

from makeup_materials.common import write_png

SIZE = 256
MARGIN = 20
BAND_TOP = 190
BAND_BOTTOM = 232
SPIKES = 5
SPIKE_HEIGHT = 72
JEWEL_RADIUS = 9
GOLD = (232, 182, 40, 255)
JEWEL = (200, 24, 48, 255)
CLEAR = (0, 0, 0, 0)

HEAD_CENTRE = (-0.3, -30.0, 75.0)
HEAD_RADII = (80.0, 115.0, 85.0)
STACKS = 24
SLICES = 32


def crown_texel(x, y):
    px, py = x + 0.5, y + 0.5
    if px < MARGIN or px > SIZE - MARGIN or py > BAND_BOTTOM:
        return CLEAR
    width = (SIZE - 2 * MARGIN) / SPIKES
    spike = min(int((px - MARGIN) / width), SPIKES - 1)
    cx = MARGIN + (spike + 0.5) * width
    if py >= BAND_TOP:
        jy = (BAND_TOP + BAND_BOTTOM) / 2.0
        if (px - cx) ** 2 + (py - jy) ** 2 <= JEWEL_RADIUS ** 2:
            return JEWEL
        return GOLD
    tip = BAND_TOP - SPIKE_HEIGHT * (1.0 - abs(px - cx) / (width / 2.0))
    return GOLD if py >= tip else CLEAR


def crown_rows():
    return [b"".join(bytes(crown_texel(x, y)) for x in range(SIZE)) for y in range(SIZE)]


def head_obj():
    lines = ["# head occluder: ellipsoid about (%.1f, %.1f, %.1f), radii (%.1f, %.1f, %.1f)"
             % (HEAD_CENTRE + HEAD_RADII)]
    # Vertex 1 the top pole (least y), then the rings, then the bottom pole.
    points = [(0.0, -1.0, 0.0)]
    for i in range(1, STACKS):
        theta = math.pi * i / STACKS
        for j in range(SLICES):
            phi = 2.0 * math.pi * j / SLICES
            points.append((math.sin(theta) * math.cos(phi), -math.cos(theta),
                           math.sin(theta) * math.sin(phi)))
    points.append((0.0, 1.0, 0.0))
    for p in points:
        v = [HEAD_CENTRE[k] + HEAD_RADII[k] * p[k] for k in range(3)]
        lines.append("v %.4f %.4f %.4f" % tuple(0.0 if abs(c) < 5e-5 else c for c in v))

    def ring(i, j):
        return 2 + (i - 1) * SLICES + j % SLICES

    bottom = len(points)
    for j in range(SLICES):
        lines.append("f 1 %d %d" % (ring(1, j + 1), ring(1, j)))
    for i in range(1, STACKS - 1):
        for j in range(SLICES):
            a, b = ring(i, j), ring(i, j + 1)
            c, d = ring(i + 1, j), ring(i + 1, j + 1)
            lines.append("f %d %d %d" % (a, b, d))
            lines.append("f %d %d %d" % (a, d, c))
    for j in range(SLICES):
        lines.append("f %d %d %d" % (ring(STACKS - 1, j), ring(STACKS - 1, j + 1), bottom))
    return "\n".join(lines) + "\n"


def write(args):
    output = os.path.join(os.path.dirname(os.path.normpath(args.output)), "finishing")
    os.makedirs(output, exist_ok=True)
    write_png(output, "sticker_crown.png", SIZE, SIZE, crown_rows())
    with open(os.path.join(output, "head_occluder.obj"), "w", encoding="ascii", newline="\n") as f:
        f.write(head_obj())
