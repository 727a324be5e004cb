#!/usr/bin/env python3
"""Authors the two built-in lip materials into resources/render/BuildIn/Material/.

Each material covers the lip rectangle x 360, y 792, width 292, height 132 of the mode-1
face template (service/face/ModelFace2DTables.inc), the rectangle the lip-mask mesh maps
onto a face: material pixel (i, j) shows the template point
  (360 + (i + 0.5) * 292 / width, 792 + (j + 0.5) * 132 / height),
row 0 at the top. White marks the lips, black the rest:
  1166466556_-269821819   mouth closed: white inside the outer lip contour;
  1166466556_-1723710003  mouth open:   the same, black again inside the inner lip contour.
The contours are the template's mesh points 74-95 (outer) and 96-107 (inner), which the
template's mesh keeps as triangle edges, so a face's lips land on the white area exactly.
Edges are anti-aliased by 4 x 4 supersampling. The files are 8-bit grey PNG content
without an extension: the material loader decodes by content.

Usage:
  tools/gen_lip_materials.py [--template service/face/ModelFace2DTables.inc]
                             [--output resources/render/BuildIn/Material]
"""

import argparse
import os
import re
import struct
import zlib

TEMPLATE_W, TEMPLATE_H = 1000.0, 1500.0
MESH_POINTS = 414
ROI = (360.0, 792.0, 292.0, 132.0)
SCALE = 2                     # material pixels per template pixel
SUPERSAMPLE = 4
OUTER = list(range(74, 96))   # outer lip contour, mesh points
INNER = list(range(96, 108))  # inner lip contour (the mouth opening), mesh points
CLOSED_NAME = "1166466556_-269821819"
OPEN_NAME = "1166466556_-1723710003"


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def read_mode1_mesh_points(path):
    """The 414 mode-1 mesh points in template pixels, as the template computes them."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("kTemplateMeshPoints")
    if start < 0:
        raise SystemExit(f"{path}: no kTemplateMeshPoints table")
    body = text[start:]
    pairs = re.findall(r"\{\s*(-?[0-9.eE+-]+)f\s*,\s*(-?[0-9.eE+-]+)f\s*\}", body)
    if len(pairs) < 2 * MESH_POINTS:
        raise SystemExit(f"{path}: {len(pairs)} mesh rows, expected {2 * MESH_POINTS}")
    points = []
    for x, y in pairs[:MESH_POINTS]:
        points.append((f32(f32(float(x)) * f32(TEMPLATE_W)), f32(f32(float(y)) * f32(TEMPLATE_H))))
    if all(p == (0.0, 0.0) for p in points):
        raise SystemExit(f"{path}: the mesh table is empty (a bootstrap table)")
    return points


def spans(polygon, y):
    """The x intervals of the even-odd interior of `polygon` on the line at height y."""
    xs = []
    n = len(polygon)
    for k in range(n):
        (x0, y0), (x1, y1) = polygon[k], polygon[(k + 1) % n]
        if (y0 <= y) != (y1 <= y):
            xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
    xs.sort()
    return [(xs[k], xs[k + 1]) for k in range(0, len(xs) - 1, 2)]


def coverage(polygon, width, height):
    """Per material pixel, the share of its 4 x 4 subsamples inside `polygon`."""
    rx, ry, rw, rh = ROI
    step_x, step_y = rw / width, rh / height
    cover = [[0] * width for _ in range(height)]
    for j in range(height):
        row = cover[j]
        for sj in range(SUPERSAMPLE):
            ty = ry + (j + (sj + 0.5) / SUPERSAMPLE) * step_y
            for a, b in spans(polygon, ty):
                # Subsample i + (si + 0.5) / S lies inside when its template x is in [a, b).
                lo = (a - rx) / step_x * SUPERSAMPLE - 0.5
                hi = (b - rx) / step_x * SUPERSAMPLE - 0.5
                first = max(0, int(-(-lo // 1)))
                last = min(width * SUPERSAMPLE - 1, int(-(-hi // 1)) - 1)
                for s in range(first, last + 1):
                    row[s // SUPERSAMPLE] += 1
    full = SUPERSAMPLE * SUPERSAMPLE
    return [[c / full for c in row] for row in cover]


def grey_png(rows):
    """PNG bytes of 8-bit grey rows."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def to_bytes(values):
    return [[max(0, min(255, int(v * 255.0 + 0.5))) for v in row] for row in values]


def check(closed, opened, outer, inner, width, height):
    """The properties the lip-mask texture relies on."""
    rx, ry, rw, rh = ROI
    for x, y in outer:
        if not (rx < x < rx + rw and ry < y < ry + rh):
            raise SystemExit(f"outer lip point ({x}, {y}) lies outside the lip rectangle")
    corners = [closed[0][0], closed[0][-1], closed[-1][0], closed[-1][-1]]
    if any(corners):
        raise SystemExit("a material corner is not black")
    # The mouth centre: lips when closed, opening when open.
    cx = sum(p[0] for p in inner) / len(inner)
    cy = sum(p[1] for p in inner) / len(inner)
    i = int((cx - rx) / rw * width)
    j = int((cy - ry) / rh * height)
    if closed[j][i] != 255 or opened[j][i] != 0:
        raise SystemExit("the mouth centre does not tell the two materials apart")
    for row_c, row_o in zip(closed, opened):
        if any(o > c for c, o in zip(row_c, row_o)):
            raise SystemExit("the open material is white where the closed one is not")


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", default=os.path.join(root, "service/face/ModelFace2DTables.inc"))
    parser.add_argument("--output", default=os.path.join(root, "resources/render/BuildIn/Material"))
    args = parser.parse_args()

    points = read_mode1_mesh_points(args.template)
    outer = [points[k] for k in OUTER]
    inner = [points[k] for k in INNER]
    width, height = int(ROI[2]) * SCALE, int(ROI[3]) * SCALE
    lips = coverage(outer, width, height)
    mouth = coverage(inner, width, height)
    closed = to_bytes(lips)
    opened = to_bytes([[max(0.0, a - b) for a, b in zip(ra, rb)] for ra, rb in zip(lips, mouth)])
    check(closed, opened, outer, inner, width, height)

    os.makedirs(args.output, exist_ok=True)
    for name, rows in ((CLOSED_NAME, closed), (OPEN_NAME, opened)):
        path = os.path.join(args.output, name)
        with open(path, "wb") as f:
            f.write(grey_png(rows))
        print(f"{path}: {width} x {height}")


if __name__ == "__main__":
    main()
