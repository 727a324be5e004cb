"""Blush: one soft disc on each cheek. A cheek's centre lies halfway between the lowest
lower-lid landmark and the mouth corners in height, and halfway between the face outline and
the eye's centre in width; its radius is 0.9 times the smaller half gap, so the disc stays
below the eyes, above the mouth corners and inside the outline. The weight is 1 inside
0.4 of the radius and falls to 0 at the radius by a smoothstep. Both files cover the whole
canvas ("RoiRect" [0, 0, 1000, 1500]); the cells cut them to the template's face rectangle.
  blush_01.png        the weight in red and alpha (green and blue 0): the mask the colour
                      blush cell paints its colour through;
  blush_image_01.png  a rose colour with the weight in alpha: the layer the image blush
                      cell blends.
"""

from .common import CANVAS_H, CANVAS_W, read_mode1_landmarks, write_png

# Landmarks of the mode-1 template: the lower lids, the eye centres, the mouth corners and
# the jaw points at cheek height on each side.
LEFT_LOWER_LID = (22, 23, 24, 25)
RIGHT_LOWER_LID = (40, 41, 42, 43)
LEFT_EYE = tuple(range(18, 26))
RIGHT_EYE = tuple(range(36, 44))
MOUTH_CORNERS = (73, 83)
JAW = tuple(range(109, 142))
ROSE = (232, 112, 136)


def outline_x(points, y, left):
    """The jaw outline's x at height y on the image-left or image-right side."""
    side = [points[i] for i in JAW if (points[i][0] < CANVAS_W / 2) == left]
    side.sort(key=lambda p: p[1])
    for (x0, y0), (x1, y1) in zip(side, side[1:]):
        if y0 <= y <= y1 and y1 > y0:
            return x0 + (y - y0) * (x1 - x0) / (y1 - y0)
    raise SystemExit(f"no outline point at height {y}")


def cheeks(points):
    """(cx, cy, radius) of the image-left and image-right cheek discs."""
    lid = max(points[i][1] for i in LEFT_LOWER_LID + RIGHT_LOWER_LID)
    mouth = min(points[i][1] for i in MOUTH_CORNERS)
    if mouth <= lid:
        raise SystemExit("the mouth corners do not lie below the lower lids")
    cy = (lid + mouth) / 2
    discs = []
    for eye, left in ((LEFT_EYE, True), (RIGHT_EYE, False)):
        eye_x = sum(points[i][0] for i in eye) / len(eye)
        edge = outline_x(points, cy, left)
        cx = (eye_x + edge) / 2
        radius = 0.9 * min(abs(eye_x - edge) / 2, (mouth - lid) / 2)
        discs.append((cx, cy, radius))
    return discs


def weight(discs, x, y):
    """The blush weight (0 .. 1) at canvas point (x, y)."""
    best = 0.0
    for cx, cy, r in discs:
        d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 / r
        if d >= 1.0:
            continue
        t = 1.0 if d <= 0.4 else (1.0 - d) / 0.6
        best = max(best, t * t * (3.0 - 2.0 * t))
    return best


def blush_rows(discs, colour):
    """Rows of the canvas: `colour(w)` gives the RGBA bytes of a pixel of weight w > 0."""
    empty = bytes(4 * CANVAS_W)
    top = int(min(cy - r for _, cy, r in discs)) - 1
    bottom = int(max(cy + r for _, cy, r in discs)) + 1
    rows = []
    for j in range(CANVAS_H):
        if j < top or j > bottom:
            rows.append(empty)
            continue
        row = bytearray(empty)
        for cx, cy, r in discs:
            for i in range(max(0, int(cx - r) - 1), min(CANVAS_W, int(cx + r) + 2)):
                level = int(weight(discs, i + 0.5, j + 0.5) * 255.0 + 0.5)
                if level > 0:
                    row[4 * i:4 * i + 4] = colour(level)
        rows.append(bytes(row))
    return rows


def write(args):
    discs = cheeks(read_mode1_landmarks(args.template))
    write_png(args.output, "blush_01.png", CANVAS_W, CANVAS_H,
              blush_rows(discs, lambda w: bytes((w, 0, 0, w))))
    write_png(args.output, "blush_image_01.png", CANVAS_W, CANVAS_H,
              blush_rows(discs, lambda w: bytes(ROSE + (w,))))
