"""Normal images of the pseudo-3D relighting packets, written beside the filter folder into
resources/render/Effect/finishing/ (the sibling "finishing" of --output). Each texel codes a
unit normal n as round((n + 1) / 2 * 255) per channel, alpha 255.
  relight_whole_normal.png  256 x 256, the whole frame: the flat normal (0, 0, 1) tipped
                            outwards by a gentle dome, DOME_TILT at the edge midpoints;
  relight_face_normal.png   256 x 256 over the pseudo-3D face mesh's texture space: a dome
                            over the face, an ellipse fitted to the box of the face's vertices
                            (0 to 234, those with a weight; the outer rings follow) grown by
                            FACE_MARGIN; at radius r (1 on the ellipse) the normal leans
                            outwards by FACE_BULGE * r * (1 - r^2) against z (about 45 degrees
                            at its steepest, r = 0.58) and comes back smoothly to flat (0, 0, 1)
                            on the rim; flat outside.
The face mesh follows the mode-1 template; its texture coordinates are read from
service/face/PanoLightPseudo3DTables.inc beside --template.
"""

import math
import os
import re

from makeup_materials.common import write_png

SIZE = 256
DOME_TILT = 0.15
FACE_MARGIN = 1.05
FACE_BULGE = 2.6
FACE_VERTICES = range(0, 235)


def encode(n):
    length = math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])
    return bytes(int((c / length * 0.5 + 0.5) * 255.0 + 0.5) for c in n) + b"\xff"


def whole_rows():
    rows = []
    for y in range(SIZE):
        v = (y + 0.5) / SIZE - 0.5
        row = bytearray()
        for x in range(SIZE):
            u = (x + 0.5) / SIZE - 0.5
            row += encode((2.0 * DOME_TILT * u, 2.0 * DOME_TILT * v, 1.0))
        rows.append(bytes(row))
    return rows


def read_face_points(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("kPseudo3DTexCoords")
    if start < 0:
        raise SystemExit(f"{path}: no kPseudo3DTexCoords table")
    pairs = re.findall(r"\{\s*(-?[0-9.eE+-]+)f\s*,\s*(-?[0-9.eE+-]+)f\s*\}", text[start:])
    if len(pairs) < max(FACE_VERTICES) + 1:
        raise SystemExit(f"{path}: {len(pairs)} texture coordinates")
    return [(float(pairs[i][0]), float(pairs[i][1])) for i in FACE_VERTICES]


def face_rows(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    cx, cy = (min(xs) + max(xs)) / 2.0, (min(ys) + max(ys)) / 2.0
    a = (max(xs) - min(xs)) / 2.0 * FACE_MARGIN
    b = (max(ys) - min(ys)) / 2.0 * FACE_MARGIN
    rows = []
    for y in range(SIZE):
        dy = ((y + 0.5) / SIZE - cy) / b
        row = bytearray()
        for x in range(SIZE):
            dx = ((x + 0.5) / SIZE - cx) / a
            r2 = dx * dx + dy * dy
            # The lean grows from the middle, is steepest part-way out and comes back to
            # flat at the rim, so the face's edge and the mesh's fading rings around it
            # carry little of it out onto the background.
            lean = FACE_BULGE * (1.0 - r2) if r2 < 1.0 else 0.0
            row += encode((lean * dx, lean * dy, 1.0))
        rows.append(bytes(row))
    return rows


def write(args):
    output = os.path.join(os.path.dirname(os.path.normpath(args.output)), "finishing")
    os.makedirs(output, exist_ok=True)
    tables = os.path.join(os.path.dirname(args.template), "PanoLightPseudo3DTables.inc")
    write_png(output, "relight_whole_normal.png", SIZE, SIZE, whole_rows())
    write_png(output, "relight_face_normal.png", SIZE, SIZE, face_rows(read_face_points(tables)))
