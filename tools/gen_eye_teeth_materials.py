#!/usr/bin/env python3
"""Authors the bright-eye and whiten-teeth materials into resources/render/Effect/.

Every material covers a rectangle of the mode-1 face template (1000 x 1500 template pixels):
material pixel (i, j) of a w x h material over the rectangle (x, y, width, height) shows the
template point (x + (i + 0.5) * width / w, y + (j + 0.5) * height / h), row 0 at the top.

  bright_eye_left.png   the image-left eye area  x 200, y 400, 300 x 300, as 150 x 150
  bright_eye_right.png  the image-right eye area x 500, y 400, 300 x 300, as 150 x 150
      white over the eye opening the eye mesh maps onto a face (the template's eye material
      points 18-25 and 36-43 of service/face/ModelFace2D.cpp), its outline eased outwards by
      a few template pixels, black elsewhere; the eye's box is brightened under the white.
  whiten_teeth_mask.png the mouth rectangle x 360, y 792, 292 x 132, as 584 x 264
      white inside the inner lip contour (the template's mesh points 96-107, the mouth
      opening where teeth show), black elsewhere, the edge eased over a few pixels.
  whiten_teeth_lut.png  512 x 512 colour look-up image of 8 x 8 tiles of 64 x 64 cells: tile
      number b (row-major) is the blue level b / 63, the cell's column and row the red and
      green levels; each cell holds the whitened colour: part of the way to a light grey of
      the colour's luma, so yellowish teeth turn whiter and a dark mouth stays dark.

Grey materials are 8-bit grey PNGs, the look-up image an 8-bit RGB PNG.

Usage:
  tools/gen_eye_teeth_materials.py [--template service/face/ModelFace2DTables.inc]
                                   [--face-model service/face/ModelFace2D.cpp]
                                   [--output resources/render/Effect]
"""

import argparse
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_lip_materials import grey_png, read_mode1_mesh_points, spans, to_bytes  # noqa: E402

SUPERSAMPLE = 4
EYE_ROIS = {"left": (200.0, 400.0, 300.0, 300.0), "right": (500.0, 400.0, 300.0, 300.0)}
EYE_POINTS = {"left": list(range(18, 26)), "right": list(range(36, 44))}
EYE_SIZE = 150
EYE_GROW = 1.12               # the eye outline scaled about its centre
EYE_EASE = 2                  # box blur radius, material pixels, applied twice
MOUTH_ROI = (360.0, 792.0, 292.0, 132.0)
MOUTH_INNER = list(range(96, 108))
MOUTH_SCALE = 2              # material pixels per template pixel
MOUTH_EASE = 2
LUT_SIDE, LUT_CELLS, LUT_TILES = 512, 64, 8
WHITEN_SHARE = 0.55           # how far each colour moves to its grey
GREY_GAIN, GREY_LIFT = 1.08, 0.06

NAMES = {
    "left": "bright_eye_left.png",
    "right": "bright_eye_right.png",
    "mouth": "whiten_teeth_mask.png",
    "lut": "whiten_teeth_lut.png",
}


def read_eye_points(path):
    """The template's eye material points {index: (x, y)}, mode 1."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("kMaterialEyePoints1")
    if start < 0:
        raise SystemExit(f"{path}: no kMaterialEyePoints1 table")
    end = text.find("};", start)
    rows = re.findall(r"\{\s*(\d+)\s*,\s*(-?[0-9.]+)f\s*,\s*(-?[0-9.]+)f\s*\}", text[start:end])
    points = {int(i): (float(x), float(y)) for i, x, y in rows}
    for k in EYE_POINTS["left"] + EYE_POINTS["right"]:
        if k not in points:
            raise SystemExit(f"{path}: eye material point {k} is missing")
    return points


def coverage(polygon, roi, width, height):
    """Per material pixel over `roi`, the share of its subsamples inside `polygon`."""
    rx, ry, rw, rh = roi
    step_x, step_y = rw / width, rh / height
    cover = [[0] * width for _ in range(height)]
    for j in range(height):
        row = cover[j]
        for sj in range(SUPERSAMPLE):
            ty = ry + (j + (sj + 0.5) / SUPERSAMPLE) * step_y
            for a, b in spans(polygon, ty):
                lo = (a - rx) / step_x * SUPERSAMPLE - 0.5
                hi = (b - rx) / step_x * SUPERSAMPLE - 0.5
                first = max(0, int(-(-lo // 1)))
                last = min(width * SUPERSAMPLE - 1, int(-(-hi // 1)) - 1)
                for s in range(first, last + 1):
                    row[s // SUPERSAMPLE] += 1
    full = SUPERSAMPLE * SUPERSAMPLE
    return [[c / full for c in row] for row in cover]


def box_blur(values, radius):
    """A box blur of `radius` along rows, then columns, with the edges held."""
    if radius <= 0:
        return values
    height, width = len(values), len(values[0])
    span = 2 * radius + 1

    def line(seq):
        n = len(seq)
        return [sum(seq[min(n - 1, max(0, k + d))] for d in range(-radius, radius + 1)) / span
                for k in range(n)]

    rows = [line(r) for r in values]
    cols = [line([rows[j][i] for j in range(height)]) for i in range(width)]
    return [[cols[i][j] for i in range(width)] for j in range(height)]


def grown(polygon, factor):
    cx = sum(p[0] for p in polygon) / len(polygon)
    cy = sum(p[1] for p in polygon) / len(polygon)
    return [(cx + (x - cx) * factor, cy + (y - cy) * factor) for x, y in polygon]


def eye_material(points, side):
    polygon = grown([points[k] for k in EYE_POINTS[side]], EYE_GROW)
    roi = EYE_ROIS[side]
    for x, y in polygon:
        if not (roi[0] < x < roi[0] + roi[2] and roi[1] < y < roi[1] + roi[3]):
            raise SystemExit(f"{side} eye point ({x}, {y}) lies outside the eye area")
    values = box_blur(box_blur(coverage(polygon, roi, EYE_SIZE, EYE_SIZE), EYE_EASE), EYE_EASE)
    return to_bytes(values), polygon


def mouth_material(mesh):
    polygon = [mesh[k] for k in MOUTH_INNER]
    width, height = int(MOUTH_ROI[2]) * MOUTH_SCALE, int(MOUTH_ROI[3]) * MOUTH_SCALE
    return to_bytes(box_blur(coverage(polygon, MOUTH_ROI, width, height), MOUTH_EASE)), polygon


def whiten(r, g, b):
    luma = 0.299 * r + 0.587 * g + 0.114 * b
    grey = min(1.0, GREY_GAIN * luma + GREY_LIFT)
    return [c + WHITEN_SHARE * (grey - c) for c in (r, g, b)]


def lut_rows():
    top = LUT_CELLS - 1
    rows = []
    for y in range(LUT_SIDE):
        row = bytearray()
        for x in range(LUT_SIDE):
            tile = (y // LUT_CELLS) * LUT_TILES + x // LUT_CELLS
            out = whiten((x % LUT_CELLS) / top, (y % LUT_CELLS) / top, tile / top)
            row += bytes(max(0, min(255, int(c * 255.0 + 0.5))) for c in out)
        rows.append(bytes(row))
    return rows


def rgb_png(rows):
    """PNG bytes of 8-bit RGB rows, each row stored with the Sub filter."""
    height, width = len(rows), len(rows[0]) // 3
    raw = bytearray()
    for row in rows:
        raw.append(1)
        raw += bytes((row[k] - (row[k - 3] if k >= 3 else 0)) & 0xFF for k in range(len(row)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def check_mask(rows, polygon, roi, name):
    """Black corners and a white centre: what the cells' masks rely on."""
    if any((rows[0][0], rows[0][-1], rows[-1][0], rows[-1][-1])):
        raise SystemExit(f"{name}: a corner is not black")
    cx = sum(p[0] for p in polygon) / len(polygon)
    cy = sum(p[1] for p in polygon) / len(polygon)
    i = int((cx - roi[0]) / roi[2] * len(rows[0]))
    j = int((cy - roi[1]) / roi[3] * len(rows))
    if rows[j][i] != 255:
        raise SystemExit(f"{name}: the centre is not white")


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", default=os.path.join(root, "service/face/ModelFace2DTables.inc"))
    parser.add_argument("--face-model", default=os.path.join(root, "service/face/ModelFace2D.cpp"))
    parser.add_argument("--output", default=os.path.join(root, "resources/render/Effect"))
    args = parser.parse_args()

    eyes = read_eye_points(args.face_model)
    mesh = read_mode1_mesh_points(args.template)
    files = {}
    for side in ("left", "right"):
        rows, polygon = eye_material(eyes, side)
        check_mask(rows, polygon, EYE_ROIS[side], NAMES[side])
        files[NAMES[side]] = grey_png(rows)
    rows, polygon = mouth_material(mesh)
    check_mask(rows, polygon, MOUTH_ROI, NAMES["mouth"])
    files[NAMES["mouth"]] = grey_png(rows)
    files[NAMES["lut"]] = rgb_png(lut_rows())

    os.makedirs(args.output, exist_ok=True)
    for name, data in files.items():
        path = os.path.join(args.output, name)
        with open(path, "wb") as f:
            f.write(data)
        print(f"{path}: {len(data)} bytes")


if __name__ == "__main__":
    main()
