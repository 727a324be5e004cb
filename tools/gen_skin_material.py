#!/usr/bin/env python3
"""Authors the whole-face skin material of the classical beauty into resources/render/Effect/.

The material covers the whole mode-1 face template (service/face/ModelFace2DTables.inc,
1000 x 1500 template pixels, the default material rectangle of the face cells) at a quarter
of its size: material pixel (i, j) shows the template point ((i + 0.5) * 4, (j + 0.5) * 4),
row 0 at the top. White marks the skin the per-face cells may smooth: inside the face
outline (mesh points 115-170), outside the brows (landmarks 0-8 and 9-17, grown by a fifth
about their centres), the eyes (landmarks 18-25 and 36-43, grown by half) and the lips
(mesh points 74-95). The file is 8-bit grey PNG content, so every colour channel carries
the same weight; edges are anti-aliased by 4 x 4 supersampling.

Usage:
  tools/gen_skin_material.py [--template service/face/ModelFace2DTables.inc]
                             [--output resources/render/Effect/face_skin_material.png]
"""

import argparse
import os
import re
import struct
import zlib

TEMPLATE_W, TEMPLATE_H = 1000.0, 1500.0
LANDMARKS, MESH_POINTS = 194, 414
SCALE = 4                      # template pixels per material pixel
SUPERSAMPLE = 4
OUTLINE = list(range(115, 171))
LIPS = list(range(74, 96))
BROWS = [list(range(0, 9)), list(range(9, 18))]
EYES = [list(range(18, 26)), list(range(36, 44))]


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def read_table(text, name, count):
    start = text.find(name)
    if start < 0:
        raise SystemExit(f"no {name} table")
    pairs = re.findall(r"\{\s*(-?[0-9.eE+-]+)f\s*,\s*(-?[0-9.eE+-]+)f\s*\}", text[start:])
    if len(pairs) < count:
        raise SystemExit(f"{name}: {len(pairs)} rows, expected {count}")
    points = [(f32(f32(float(x)) * f32(TEMPLATE_W)), f32(f32(float(y)) * f32(TEMPLATE_H)))
              for x, y in pairs[:count]]
    if all(p == (0.0, 0.0) for p in points):
        raise SystemExit(f"{name}: the table is empty (a bootstrap table)")
    return points


def grown(polygon, factor):
    cx = sum(p[0] for p in polygon) / len(polygon)
    cy = sum(p[1] for p in polygon) / len(polygon)
    return [(cx + (x - cx) * factor, cy + (y - cy) * factor) for x, y in polygon]


def inside(polygon, x, y):
    result = False
    n = len(polygon)
    for k in range(n):
        (x0, y0), (x1, y1) = polygon[k], polygon[(k + 1) % n]
        if (y0 <= y) != (y1 <= y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            result = not result
    return result


def grey_png(rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", default=os.path.join(root, "service/face/ModelFace2DTables.inc"))
    parser.add_argument("--output",
                        default=os.path.join(root, "resources/render/Effect/face_skin_material.png"))
    args = parser.parse_args()
    with open(args.template, encoding="utf-8") as f:
        text = f.read()
    landmarks = read_table(text, "kTemplateLandmarks", LANDMARKS)
    mesh = read_table(text, "kTemplateMeshPoints", MESH_POINTS)
    face = [mesh[i] for i in OUTLINE]
    holes = [[mesh[i] for i in LIPS]]
    holes += [grown([landmarks[i] for i in brow], 1.2) for brow in BROWS]
    holes += [grown([landmarks[i] for i in eye], 1.5) for eye in EYES]

    width, height = int(TEMPLATE_W) // SCALE, int(TEMPLATE_H) // SCALE
    rows = []
    for j in range(height):
        row = []
        for i in range(width):
            hits = 0
            for sj in range(SUPERSAMPLE):
                for si in range(SUPERSAMPLE):
                    x = (i + (si + 0.5) / SUPERSAMPLE) * SCALE
                    y = (j + (sj + 0.5) / SUPERSAMPLE) * SCALE
                    if inside(face, x, y) and not any(inside(h, x, y) for h in holes):
                        hits += 1
            row.append((hits * 255 + 8) // (SUPERSAMPLE * SUPERSAMPLE))
        rows.append(row)

    # What the cells rely on: skin on the cheeks, none in the eyes or outside the face.
    def at(x, y):
        return rows[int(y) // SCALE][int(x) // SCALE]
    eye = landmarks[18:26]
    eye_centre = (sum(p[0] for p in eye) / 8, sum(p[1] for p in eye) / 8)
    cheek = (eye_centre[0], eye_centre[1] + 150.0)
    if at(*eye_centre) != 0 or at(*cheek) != 255 or rows[0][0] != 0:
        raise SystemExit("the material does not mark the cheeks alone as skin")

    with open(args.output, "wb") as f:
        f.write(grey_png(rows))
    print(f"wrote {args.output} ({width} x {height})")


if __name__ == "__main__":
    main()
