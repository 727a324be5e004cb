"""Materials of the image-layer cells and their packets.
  layer_warm_01.png  256 x 256, an opaque amber wash, lighter to the upper left, that the
                     skin packet overlays on the HSV skin mask;
  layer_rose_01.png  64 x 64, an opaque rose wash brightening downwards, that the face
                     packet lays through its face mask;
  face_mask_01.png   250 x 375 over the whole 1000 x 1500 face-model image: white inside an
                     ellipse fitted to the mode-1 template's landmarks, fading to black over
                     FADE of its radius, black elsewhere;
  mark_01.png        MARK_W x MARK_H, the anchored mark: a dark translucent rounded badge
                     with a light bar and three dots, transparent outside the badge. It is
                     also the engine's built-in mark (tools/gen_glyph_strip.py copies it).
"""

import math

from makeup_materials.common import CANVAS_H, CANVAS_W, read_mode1_landmarks, smoothstep, write_png

MASK_W, MASK_H = 250, 375
FADE = 0.12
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


def face_ellipse(template):
    """Centre and radii (model-image pixels) of the ellipse around the template's landmarks."""
    points = read_mode1_landmarks(template)
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    cx, cy = (min(xs) + max(xs)) / 2.0, (min(ys) + max(ys)) / 2.0
    return cx, cy, (max(xs) - min(xs)) / 2.0, (max(ys) - min(ys)) / 2.0


def face_mask_rows(template):
    cx, cy, rx, ry = face_ellipse(template)
    sx, sy = CANVAS_W / MASK_W, CANVAS_H / MASK_H
    rows = []
    for j in range(MASK_H):
        row = bytearray()
        for i in range(MASK_W):
            x, y = (i + 0.5) * sx, (j + 0.5) * sy
            d = math.hypot((x - cx) / rx, (y - cy) / ry)
            v = int(255.0 * smoothstep((1.0 - d) / FADE) + 0.5)
            row.extend((v, v, v, 255))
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
