#!/usr/bin/env python3
"""Authors the makeup materials into resources/render/Effect/makeup/.

Every material is drawn on the standard face canvas of 1000 x 1500 pixels over the mode-1
face template (service/face/ModelFace2DTables.inc), so its "RoiRect" is [0, 0, 1000, 1500]
and the cells cut it to the template's face rectangle when they load it.

Blush: one soft disc on each cheek. A cheek's centre lies halfway between the lowest
lower-lid landmark and the mouth corners in height, and halfway between the face outline and
the eye's centre in width; its radius is 0.9 times the smaller half gap, so the disc stays
below the eyes, above the mouth corners and inside the outline. The weight is 1 inside
0.4 of the radius and falls to 0 at the radius by a smoothstep.
  blush_01.png        the weight in red and alpha (green and blue 0): the mask the colour
                      blush cell paints its colour through;
  blush_image_01.png  a rose colour with the weight in alpha: the layer the image blush
                      cell blends.
Lipstick: materials on the template's mouth rectangle (region 1 of ModelFace2D.cpp,
[350, 800, 300, 120], the texture frame of the lip mesh), so their "RoiRect" is that
rectangle and the cells load them whole. The weight is 1 inside the outer lip contour
(landmarks 73-94) more than LIP_SOFT_EDGE pixels from it and falls to 0 at the contour by a
smoothstep.
  lipstick_mask_01.png   the weight in red, green and blue (alpha 255): the mask the LUT
                         lipstick cell recolours through;
  lipstick_lut_01.png    a 512 x 512 look-up image (8 x 8 tiles of 64 x 64, blue by tile,
                         red across and green down a tile) moving every colour LIP_LUT_PULL
                         of the way to LIP_RED;
  lipstick_image_01.png  LIP_RED with the weight in alpha: the layer the image lipstick cell
                         blends.
Eye shadow: materials on the whole canvas over the material eye contours the eye meshes are
fitted to (kMaterialEyePoints1 of service/face/ModelFace2D.cpp: per eye the outer corner, the
upper lid, the inner corner, then the lower lid), so their "RoiRect" is [0, 0, 1000, 1500] and
the cells cut them to each eye mesh's frame. Over each upper lid lies a soft band: its weight
rises from 0 at EYE_BAND_BELOW pixels below the lid line to 1 at EYE_BAND_BELOW above it,
stays 1 up to 0.45 of EYE_BAND_HEIGHT above the lid and falls to 0 at EYE_BAND_HEIGHT; across
the eye it rises from 0 at each corner to 1 at EYE_BAND_TAPER pixels inside it, so nothing is
drawn beyond the corners.
  eye_shadow_mask_left_01.png   the image-left lid's band, the weight in red, green and blue
  eye_shadow_mask_right_01.png  (alpha 255): the masks the LUT eye-shadow cells recolour
                                through;
  eye_shadow_image_01.png       EYE_SHADOW with the weight of both bands in alpha: the layer
                                the image eye-shadow cells blend;
  eye_shadow_lut_01.png         a 64 x 64 look-up image (4 x 4 tiles of 16 x 16, blue by tile,
                                red across and green down a tile) moving every colour
                                EYE_LUT_PULL of the way to EYE_PLUM, darkening it.
The files are RGBA PNGs, written byte for byte the same on every run.

Usage:
  tools/gen_makeup_materials.py [--template service/face/ModelFace2DTables.inc]
                                [--model-face service/face/ModelFace2D.cpp]
                                [--output resources/render/Effect/makeup]
"""

import argparse
import os
import re
import struct
import zlib

CANVAS_W, CANVAS_H = 1000, 1500
LANDMARKS = 194
# Landmarks of the mode-1 template: the lower lids, the eye centres, the mouth corners and
# the jaw points at cheek height on each side.
LEFT_LOWER_LID = (22, 23, 24, 25)
RIGHT_LOWER_LID = (40, 41, 42, 43)
LEFT_EYE = tuple(range(18, 26))
RIGHT_EYE = tuple(range(36, 44))
MOUTH_CORNERS = (73, 83)
JAW = tuple(range(109, 142))
ROSE = (232, 112, 136)
# The lipstick's frame on the canvas (x, y, width, height), its outer lip contour, colour,
# soft edge in pixels and the look-up image's pull towards the colour.
LIP_RECT = (350, 800, 300, 120)
LIP_OUTER = tuple(range(73, 95))
LIP_RED = (196, 30, 58)
LIP_SOFT_EDGE = 6.0
LIP_LUT_PULL = 0.65
# The eye-shadow band over each upper lid (canvas pixels), its colour and the look-up image's
# plum and pull.
EYE_BAND_HEIGHT = 55.0
EYE_BAND_BELOW = 3.0
EYE_BAND_TAPER = 24.0
EYE_SHADOW = (120, 62, 112)
EYE_PLUM = (92, 40, 84)
EYE_LUT_PULL = 0.5
# The material eye contour points of each eye, in the order outer corner, upper lid (3), inner
# corner, lower lid (3).
LEFT_MATERIAL_EYE = tuple(range(18, 26))
RIGHT_MATERIAL_EYE = tuple(range(36, 44))


def read_mode1_landmarks(path):
    """The 194 mode-1 template landmarks in canvas pixels."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("kTemplateLandmarks")
    end = text.find("kTemplateMeshPoints")
    if start < 0 or end < start:
        raise SystemExit(f"{path}: no kTemplateLandmarks table")
    pairs = re.findall(r"\{\s*(-?[0-9.eE+-]+)f\s*,\s*(-?[0-9.eE+-]+)f\s*\}", text[start:end])
    if len(pairs) < LANDMARKS:
        raise SystemExit(f"{path}: {len(pairs)} landmark rows, expected {LANDMARKS}")
    points = [(float(x) * CANVAS_W, float(y) * CANVAS_H) for x, y in pairs[:LANDMARKS]]
    if all(p == (0.0, 0.0) for p in points):
        raise SystemExit(f"{path}: the landmark table is empty")
    return points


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


def rgba_png(width, height, pixel_rows):
    """PNG bytes of RGBA rows (bytes objects of 4 * width)."""
    raw = b"".join(b"\x00" + row for row in pixel_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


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


def lip_weights(points):
    """Rows of weights (0 .. 255) over LIP_RECT inside the outer lip contour."""
    x0, y0, width, height = LIP_RECT
    contour = [points[i] for i in LIP_OUTER]
    edges = list(zip(contour, contour[1:] + contour[:1]))
    rows = []
    for j in range(height):
        y = y0 + j + 0.5
        row = []
        for i in range(width):
            x = x0 + i + 0.5
            inside = False
            nearest = float("inf")
            for (ax, ay), (bx, by) in edges:
                if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                    inside = not inside
                dx, dy = bx - ax, by - ay
                length = dx * dx + dy * dy
                t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
                nearest = min(nearest, ((x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2) ** 0.5)
            if not inside:
                row.append(0)
                continue
            t = min(1.0, nearest / LIP_SOFT_EDGE)
            row.append(int(t * t * (3.0 - 2.0 * t) * 255.0 + 0.5))
        rows.append(row)
    return rows


def lut_rows():
    """Rows of the 512 x 512 look-up image."""
    rows = []
    for y in range(512):
        row = bytearray()
        for x in range(512):
            source = (x % 64, y % 64, (y // 64) * 8 + x // 64)
            for k in range(3):
                c = source[k] * 255.0 / 63.0
                row.append(int(c + (LIP_RED[k] - c) * LIP_LUT_PULL + 0.5))
            row.append(255)
        rows.append(bytes(row))
    return rows


def read_material_eyes(path):
    """The material eye contours {landmark: (x, y)} of the first template mode."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("kMaterialEyePoints1")
    end = text.find("kMaterialEyePoints2")
    if start < 0 or end < start:
        raise SystemExit(f"{path}: no kMaterialEyePoints1 table")
    rows = re.findall(r"\{\s*(\d+)\s*,\s*(-?[0-9.]+)f\s*,\s*(-?[0-9.]+)f\s*\}", text[start:end])
    points = {int(i): (float(x), float(y)) for i, x, y in rows}
    for i in LEFT_MATERIAL_EYE + RIGHT_MATERIAL_EYE:
        if i not in points:
            raise SystemExit(f"{path}: no material point {i}")
    return points


def smoothstep(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3.0 - 2.0 * t)


def lid_band(eyes, contour):
    """(x0, y0, x1, y1, weight(x, y)) of the band over one eye's upper lid."""
    lid = [eyes[i] for i in contour[:5]]
    lid.sort(key=lambda p: p[0])
    left, right = lid[0][0], lid[-1][0]

    def lid_y(x):
        for (ax, ay), (bx, by) in zip(lid, lid[1:]):
            if ax <= x <= bx and bx > ax:
                return ay + (x - ax) * (by - ay) / (bx - ax)
        return lid[0][1] if x < left else lid[-1][1]

    def weight(x, y):
        if x <= left or x >= right:
            return 0.0
        above = lid_y(x) - y
        if above <= -EYE_BAND_BELOW or above >= EYE_BAND_HEIGHT:
            return 0.0
        if above < EYE_BAND_BELOW:
            v = smoothstep((above + EYE_BAND_BELOW) / (2.0 * EYE_BAND_BELOW))
        elif above <= 0.45 * EYE_BAND_HEIGHT:
            v = 1.0
        else:
            v = smoothstep((EYE_BAND_HEIGHT - above) / (0.55 * EYE_BAND_HEIGHT))
        h = smoothstep(min(x - left, right - x) / EYE_BAND_TAPER)
        return v * h

    top = min(p[1] for p in lid) - EYE_BAND_HEIGHT
    bottom = max(p[1] for p in lid) + EYE_BAND_BELOW
    return int(left), int(top) - 1, int(right) + 1, int(bottom) + 1, weight


def band_rows(bands, colour):
    """Rows of the canvas: `colour(w)` gives the RGBA bytes of a pixel of weight level w > 0;
    other pixels are 0 in every channel but `colour(0)`'s."""
    blank = colour(0)
    empty = blank * CANVAS_W
    rows = []
    for j in range(CANVAS_H):
        inside = [b for b in bands if b[1] <= j <= b[3]]
        if not inside:
            rows.append(empty)
            continue
        row = bytearray(empty)
        for x0, _, x1, _, weight in inside:
            for i in range(max(0, x0), min(CANVAS_W, x1 + 1)):
                level = int(weight(i + 0.5, j + 0.5) * 255.0 + 0.5)
                if level > 0:
                    row[4 * i:4 * i + 4] = colour(level)
        rows.append(bytes(row))
    return rows


def eye_lut_rows():
    """Rows of the 64 x 64 look-up image."""
    rows = []
    for y in range(64):
        row = bytearray()
        for x in range(64):
            source = (x % 16, y % 16, (y // 16) * 4 + x // 16)
            for k in range(3):
                c = source[k] * 255.0 / 15.0
                row.append(int(c + (EYE_PLUM[k] - c) * EYE_LUT_PULL + 0.5))
            row.append(255)
        rows.append(bytes(row))
    return rows


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", default=os.path.join(root, "service/face/ModelFace2DTables.inc"))
    parser.add_argument("--model-face", default=os.path.join(root, "service/face/ModelFace2D.cpp"))
    parser.add_argument("--output", default=os.path.join(root, "resources/render/Effect/makeup"))
    args = parser.parse_args()

    discs = cheeks(read_mode1_landmarks(args.template))
    os.makedirs(args.output, exist_ok=True)
    files = {
        "blush_01.png": blush_rows(discs, lambda w: bytes((w, 0, 0, w))),
        "blush_image_01.png": blush_rows(discs, lambda w: bytes(ROSE + (w,))),
    }
    for name, rows in files.items():
        with open(os.path.join(args.output, name), "wb") as f:
            f.write(rgba_png(CANVAS_W, CANVAS_H, rows))

    weights = lip_weights(read_mode1_landmarks(args.template))
    lips = {
        "lipstick_mask_01.png": [bytes(b for w in row for b in (w, w, w, 255)) for row in weights],
        "lipstick_image_01.png": [bytes(b for w in row for b in LIP_RED + (w,)) for row in weights],
    }
    for name, rows in lips.items():
        with open(os.path.join(args.output, name), "wb") as f:
            f.write(rgba_png(LIP_RECT[2], LIP_RECT[3], rows))
    with open(os.path.join(args.output, "lipstick_lut_01.png"), "wb") as f:
        f.write(rgba_png(512, 512, lut_rows()))

    eyes = read_material_eyes(args.model_face)
    left_band = lid_band(eyes, LEFT_MATERIAL_EYE)
    right_band = lid_band(eyes, RIGHT_MATERIAL_EYE)
    grey = lambda w: bytes((w, w, w, 255))
    shadows = {
        "eye_shadow_mask_left_01.png": band_rows([left_band], grey),
        "eye_shadow_mask_right_01.png": band_rows([right_band], grey),
        "eye_shadow_image_01.png": band_rows([left_band, right_band],
                                             lambda w: bytes(EYE_SHADOW + (w,))),
    }
    for name, rows in shadows.items():
        with open(os.path.join(args.output, name), "wb") as f:
            f.write(rgba_png(CANVAS_W, CANVAS_H, rows))
    with open(os.path.join(args.output, "eye_shadow_lut_01.png"), "wb") as f:
        f.write(rgba_png(64, 64, eye_lut_rows()))


if __name__ == "__main__":
    main()
