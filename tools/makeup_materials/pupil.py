"""Coloured lenses: a lens image laid over the pupil mesh, and per eye an eye-opening image on
the whole canvas that cuts away what the lids cover (its "RoiRect" is [0, 0, 1000, 1500]; the
cells cut it to each eye's template rectangle).
  pupil_lens_01.png           a 300 x 300 lens about the centre (150, 150). The pupil mesh lays
                              the circle of radius IRIS_RADIUS over the iris and the ring out
                              to 170 over the white around it, so everything the lens colours
                              lies inside IRIS_RADIUS: a clear zone over the pupil out to
                              PUPIL_CLEAR, LENS_COLOUR at LENS_ALPHA from PUPIL_TINTED, faint
                              radial streaks, a darker limbal ring from LIMBUS_START, and an
                              edge falling to transparent between RIM_START and IRIS_RADIUS;
                              transparent beyond.
  pupil_opening_left_01.png   white, opaque, inside the image-left eye's material contour
  pupil_opening_right_01.png  (kMaterialEyePoints1 of service/face/ModelFace2D.cpp: the outer
                              corner, the upper lid, the inner corner, the lower lid), its edge
                              covered by 4 x 4 samples a pixel; transparent elsewhere.
"""

import math

from .common import CANVAS_H, CANVAS_W, band_rows, read_material_eyes, smoothstep, write_png

LENS_SIZE = 300
IRIS_RADIUS = 110.0
PUPIL_CLEAR = 32.0
PUPIL_TINTED = 46.0
LIMBUS_START = 88.0
RIM_START = 100.0
LENS_COLOUR = (58, 118, 196)
LENS_ALPHA = 0.9
LIMBUS_DARKEN = 0.35
STREAKS = 36
STREAK_DEPTH = 0.08
# The material eye contour points of each eye, in contour order.
LEFT_MATERIAL_EYE = tuple(range(18, 26))
RIGHT_MATERIAL_EYE = tuple(range(36, 44))
SAMPLES = 4


def lens_texel(i, j):
    """RGBA of lens texel (i, j); transparent texels keep the lens colour, so that sampling
    between texels fades the lens without darkening it."""
    centre = LENS_SIZE / 2.0
    dx, dy = i + 0.5 - centre, j + 0.5 - centre
    r = math.hypot(dx, dy)
    a = LENS_ALPHA * smoothstep((r - PUPIL_CLEAR) / (PUPIL_TINTED - PUPIL_CLEAR))
    a *= smoothstep((IRIS_RADIUS - r) / (IRIS_RADIUS - RIM_START))
    shade = 1.0 + STREAK_DEPTH * math.cos(STREAKS * math.atan2(dy, dx))
    shade *= 1.0 - LIMBUS_DARKEN * smoothstep((r - LIMBUS_START) / (IRIS_RADIUS - LIMBUS_START))
    return tuple(min(255, int(c * shade + 0.5)) for c in LENS_COLOUR) + (int(a * 255.0 + 0.5),)


def lens_rows():
    return [b"".join(bytes(lens_texel(i, j)) for i in range(LENS_SIZE)) for j in range(LENS_SIZE)]


def inside(polygon, x, y):
    hit = False
    for (ax, ay), (bx, by) in zip(polygon, polygon[1:] + polygon[:1]):
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            hit = not hit
    return hit


def opening_band(eyes, contour):
    """(x0, y0, x1, y1, coverage(x, y)) of one eye's opening."""
    polygon = [eyes[i] for i in contour]
    step = 1.0 / SAMPLES
    offsets = [(k + 0.5) * step - 0.5 for k in range(SAMPLES)]

    def coverage(x, y):
        hits = sum(inside(polygon, x + dx, y + dy) for dx in offsets for dy in offsets)
        return hits / float(SAMPLES * SAMPLES)

    xs = [p[0] for p in polygon]
    ys = [p[1] for p in polygon]
    return int(min(xs)) - 1, int(min(ys)) - 1, int(max(xs)) + 1, int(max(ys)) + 1, coverage


def write(args):
    eyes = read_material_eyes(args.model_face, LEFT_MATERIAL_EYE + RIGHT_MATERIAL_EYE)
    write_png(args.output, "pupil_lens_01.png", LENS_SIZE, LENS_SIZE, lens_rows())
    white = lambda w: bytes((255, 255, 255, w)) if w > 0 else bytes((0, 0, 0, 0))
    for side, contour in (("left", LEFT_MATERIAL_EYE), ("right", RIGHT_MATERIAL_EYE)):
        write_png(args.output, f"pupil_opening_{side}_01.png", CANVAS_W, CANVAS_H,
                  band_rows([opening_band(eyes, contour)], white))
