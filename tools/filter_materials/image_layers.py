"""Materials of the image-layer cells and their packets.
  layer_warm_01.png  256 x 256, an opaque amber wash, lighter to the upper left, that the
                     skin packet overlays on the HSV skin mask;
  layer_rose_01.png  64 x 64, an opaque rose wash brightening downwards, that the face
                     packet lays through its face mask;
  face_mask_01.png   250 x 375 over the whole 1000 x 1500 face-model image: white over the
                     mode-1 template's face (inside the jaw outline, up to the brows' top),
                     fading to black over the FADE model-image pixels inside its outline,
                     black elsewhere;
  mark_01.png        MARK_W x MARK_H, the anchored mark: a dark translucent rounded badge
                     with a light bar and three dots, transparent outside the badge. It is
                     also the engine's built-in mark (tools/gen_glyph_strip.py copies it).
"""

import math

from makeup_materials.common import CANVAS_H, CANVAS_W, read_mode1_landmarks, smoothstep, write_png

MASK_W, MASK_H = 250, 375
FADE = 40.0
# Landmarks of the mode-1 layout: the brows, the jaw from the left temple round the chin to the
# right one, and the forehead's outline from the right temple back to the left one.
BROWS = range(0, 18)
JAW_OUTLINE = range(109, 142)
FOREHEAD_OUTLINE = range(142, 165)
MARK_W, MARK_H = 256, 64
MARK_RADIUS = 14
MARK_FILL = (24, 30, 48, 200)
MARK_INK = (236, 240, 250, 255)


def warm_rows(size=256):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            t = (x + y) / (2.0 * (size - 1))
            row.extend((int(250 - 30 * t + 0.5), int(190 - 50 * t + 0.5), int(110 - 40 * t + 0.5), 255))
        rows.append(bytes(row))
    return rows


def rose_rows(size=64):
    rows = []
    for y in range(size):
        t = y / (size - 1.0)
        pixel = bytes((int(230 + 20 * t + 0.5), int(120 + 60 * t + 0.5), int(140 + 50 * t + 0.5), 255))
        rows.append(pixel * size)
    return rows


def face_outline(template):
    """The face's outline on the template (model-image pixels): the jaw from the left temple
    round the chin to the right one, then the side of the forehead up to the brows' top and
    straight across, so that it holds the cheeks, the jaw and the skin up to the brows and
    leaves the forehead, the hair and anything worn on the head outside."""
    points = read_mode1_landmarks(template)
    top = min(points[i][1] for i in BROWS)
    ring = [points[i] for i in JAW_OUTLINE] + [points[i] for i in FOREHEAD_OUTLINE]
    # Cut the ring along y = top, keeping what lies below it.
    outline = []
    for k, (x0, y0) in enumerate(ring):
        x1, y1 = ring[(k + 1) % len(ring)]
        if y0 >= top:
            outline.append((x0, y0))
        if (y0 >= top) != (y1 >= top):
            t = (top - y0) / (y1 - y0)
            outline.append((x0 + t * (x1 - x0), top))
    return outline


def inside_depth(x, y, outline):
    """How far (x, y) lies inside the closed polygon `outline`; 0 on or outside it."""
    inside = False
    nearest = float("inf")
    for k, (x0, y0) in enumerate(outline):
        x1, y1 = outline[k - 1]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        nearest = min(nearest, math.hypot(x - x0 - t * dx, y - y0 - t * dy))
    return nearest if inside else 0.0


def face_mask_rows(template):
    outline = face_outline(template)
    left = min(p[0] for p in outline)
    right = max(p[0] for p in outline)
    top = min(p[1] for p in outline)
    bottom = max(p[1] for p in outline)
    sx, sy = CANVAS_W / MASK_W, CANVAS_H / MASK_H
    black = bytes((0, 0, 0, 255))
    rows = []
    for j in range(MASK_H):
        y = (j + 0.5) * sy
        row = bytearray()
        for i in range(MASK_W):
            x = (i + 0.5) * sx
            if left <= x <= right and top <= y <= bottom:
                v = int(255.0 * smoothstep(inside_depth(x, y, outline) / FADE) + 0.5)
                row.extend((v, v, v, 255))
            else:
                row.extend(black)
        rows.append(bytes(row))
    return rows


def inside_rounded(x, y, w, h, r):
    """Whether the pixel centre (x, y) lies in the w x h rectangle with corners of radius r."""
    px, py = x + 0.5, y + 0.5
    qx = min(max(px, r), w - r)
    qy = min(max(py, r), h - r)
    return (px - qx) ** 2 + (py - qy) ** 2 <= r * r


def mark_rows():
    rows = []
    for y in range(MARK_H):
        row = bytearray()
        for x in range(MARK_W):
            if not inside_rounded(x, y, MARK_W, MARK_H, MARK_RADIUS):
                row.extend((0, 0, 0, 0))
                continue
            bar = 72 <= x < 232 and 28 <= y < 36
            dot = any((x + 0.5 - cx) ** 2 + (y + 0.5 - 32) ** 2 <= 36 for cx in (22, 38, 54))
            row.extend(MARK_INK if bar or dot else MARK_FILL)
        rows.append(bytes(row))
    return rows


def write(args):
    write_png(args.output, "layer_warm_01.png", 256, 256, warm_rows())
    write_png(args.output, "layer_rose_01.png", 64, 64, rose_rows())
    write_png(args.output, "face_mask_01.png", MASK_W, MASK_H, face_mask_rows(args.template))
    write_png(args.output, "mark_01.png", MARK_W, MARK_H, mark_rows())
