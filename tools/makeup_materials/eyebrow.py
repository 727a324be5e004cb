"""Eyebrows and 2D eyelashes: brows filled over the template's brow outlines (landmarks 0-8
image-left, 9-17 image-right: the outer end, the upper edge, the inner end, then the lower
edge back), their edge softened over BROW_SOFT pixels; lashes along the upper lids of the
material eye contours the lash meshes are fitted to (kMaterialEyePoints1 of
service/face/ModelFace2D.cpp).
  eyebrow_mask_01.png            both mode-1 brows on the whole canvas, the weight in red,
                                 green and blue (alpha 255): the mask the colour brow cells
                                 tint through; "RoiRect" [0, 0, 1000, 1500], cut per brow;
  eyebrow_symmetry_image_01.png  the image-left brow of the second template mode (the one the
                                 symmetric brow mesh is built on) in BROW_COLOUR with the
                                 weight in alpha, on the wide brow frame SYMMETRIC_FRAME
                                 itself (290 x 110), so its "RoiRect" is that frame;
  eyelash_image_01.png           LASH_COLOUR with the weight in alpha on the whole canvas: per
                                 eye a line LASH_LINE pixels thick above the upper lid and
                                 strokes every LASH_PITCH pixels rising LASH_HEIGHT above it,
                                 leaning outwards, both tapering to nothing at the corners.
"""

import math
import re

from .common import CANVAS_H, CANVAS_W, LANDMARKS, band_rows, read_material_eyes, read_mode1_landmarks, smoothstep, write_png

BROW_SOFT = 4.0
BROW_COLOUR = (58, 38, 28)
# The wide image-left brow frame of the template (x, y, width, height).
SYMMETRIC_FRAME = (210, 410, 290, 110)
LASH_COLOUR = (22, 16, 18)
LASH_LINE = 7.0
LASH_HEIGHT = 24.0
LASH_PITCH = 9.0
LASH_STROKE = 3.0
LASH_TAPER = 30.0
LEFT_BROW = tuple(range(0, 9))
RIGHT_BROW = tuple(range(9, 18))
LEFT_MATERIAL_EYE = tuple(range(18, 26))
RIGHT_MATERIAL_EYE = tuple(range(36, 44))


def read_mode2_landmarks(path):
    """The 194 landmarks of the second template mode in canvas pixels."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("kTemplateLandmarks")
    end = text.find("kTemplateMeshPoints")
    pairs = re.findall(r"\{\s*(-?[0-9.eE+-]+)f\s*,\s*(-?[0-9.eE+-]+)f\s*\}", text[start:end])
    if start < 0 or len(pairs) < 2 * LANDMARKS:
        raise SystemExit(f"{path}: no second landmark table")
    return [(float(x) * CANVAS_W, float(y) * CANVAS_H) for x, y in pairs[LANDMARKS:2 * LANDMARKS]]


def brow_band(outline):
    """(x0, y0, x1, y1, weight(x, y)) of a brow filled over its closed outline."""

    def inside(x, y):
        hit = False
        for (ax, ay), (bx, by) in zip(outline, outline[1:] + outline[:1]):
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit

    def edge_distance(x, y):
        best = float("inf")
        for (ax, ay), (bx, by) in zip(outline, outline[1:] + outline[:1]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
        return best

    def weight(x, y):
        d = edge_distance(x, y)
        signed = d if inside(x, y) else -d
        return smoothstep((signed + 0.5 * BROW_SOFT) / BROW_SOFT)

    xs = [p[0] for p in outline]
    ys = [p[1] for p in outline]
    pad = BROW_SOFT
    return (int(min(xs) - pad), int(min(ys) - pad), int(max(xs) + pad) + 1, int(max(ys) + pad) + 1,
            weight)


def lash_band(eyes, contour):
    """(x0, y0, x1, y1, weight(x, y)) of the lashes over one eye's upper lid; they lean away
    from the inner corner."""
    lid = sorted((eyes[i] for i in contour[:5]), key=lambda p: p[0])
    left, right = lid[0][0], lid[-1][0]
    outer_x = eyes[contour[0]][0]
    lean = -0.35 if outer_x < eyes[contour[4]][0] else 0.35

    def lid_y(x):
        for (ax, ay), (bx, by) in zip(lid, lid[1:]):
            if ax <= x <= bx and bx > ax:
                return ay + (x - ax) * (by - ay) / (bx - ax)
        return lid[0][1] if x < left else lid[-1][1]

    def weight(x, y):
        if x <= left or x >= right:
            return 0.0
        above = lid_y(x) - y
        if above < -1.0 or above > LASH_HEIGHT:
            return 0.0
        taper = smoothstep(min(x - left, right - x) / LASH_TAPER)
        if above <= LASH_LINE:
            return smoothstep(above + 1.0) * taper
        # A stroke: along x shifted by the lean as it rises, thinning towards its tip.
        phase = (x - lean * above) % LASH_PITCH
        reach = LASH_LINE + (LASH_HEIGHT - LASH_LINE) * taper
        if phase >= LASH_STROKE or above > reach:
            return 0.0
        return taper * smoothstep((reach - above) / 4.0)

    top = min(p[1] for p in lid) - LASH_HEIGHT
    bottom = max(p[1] for p in lid) + 1.0
    return int(left), int(top) - 1, int(right) + 1, int(bottom) + 1, weight


def frame_rows(frame, band, colour):
    """Rows of the `frame` rectangle of the canvas (x, y, width, height) for one band."""
    fx, fy, fw, fh = frame
    weight = band[4]
    rows = []
    for j in range(fh):
        row = bytearray()
        for i in range(fw):
            row += colour(int(weight(fx + i + 0.5, fy + j + 0.5) * 255.0 + 0.5))
        rows.append(bytes(row))
    return rows


def write(args):
    mode1 = read_mode1_landmarks(args.template)
    mode2 = read_mode2_landmarks(args.template)
    brows = [brow_band([mode1[i] for i in brow]) for brow in (LEFT_BROW, RIGHT_BROW)]
    grey = lambda w: bytes((w, w, w, 255))
    write_png(args.output, "eyebrow_mask_01.png", CANVAS_W, CANVAS_H, band_rows(brows, grey))
    symmetric = brow_band([mode2[i] for i in LEFT_BROW])
    write_png(args.output, "eyebrow_symmetry_image_01.png", SYMMETRIC_FRAME[2], SYMMETRIC_FRAME[3],
              frame_rows(SYMMETRIC_FRAME, symmetric, lambda w: bytes(BROW_COLOUR + (w,))))
    eyes = read_material_eyes(args.model_face, LEFT_MATERIAL_EYE + RIGHT_MATERIAL_EYE)
    lashes = [lash_band(eyes, LEFT_MATERIAL_EYE), lash_band(eyes, RIGHT_MATERIAL_EYE)]
    write_png(args.output, "eyelash_image_01.png", CANVAS_W, CANVAS_H,
              band_rows(lashes, lambda w: bytes(LASH_COLOUR + (w,))))
