#!/usr/bin/env python3
"""Writes the offset-map images of the offset-map reshape cell.

An offset map covers a rectangle of the 280 x 280 face canvas (the reference face of the
face refine mesh, tools/gen_refine_mesh.py, scaled from its 1800 x 1800 canvas). Each pixel
holds the offset (x, y) the warp samples the frame at, in face units, as four 8-bit
channels (max(0, x), max(0, -x), max(0, y), max(0, -y)) times the expand factor 8. The
outermost ring of pixels is zero, so that a fused map is continuous at its rectangle.

  - face_shape.png (280 x 280, rectangle 0, 0, 280, 280): along the lower jaw (landmarks 113
    to 137) the warp samples outwards from the face centre, so the jaw and the cheeks move
    inwards; most on the cheeks, less at the chin and the temples.
  - eyes.png (113 x 60, rectangle 84, 94, 113, 60, symmetric about the face's midline): around
    each eye the warp samples towards the eye centre, so the eyes grow.

Usage:
  tools/gen_facial_refine_v2_maps.py [--output-dir resources/render/Effect/reshape]
  tools/gen_facial_refine_v2_maps.py --constant DX DY --size W H --output FILE
      (a W x H map of one offset, for tests)
"""

import argparse
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_refine_mesh import reference_face, template_landmarks  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
CANVAS = 280.0
REFERENCE_SIZE = 1800.0
EXPAND = 8.0

# Face shape: the largest outward sample offset and the reach across the jaw (canvas px).
JAW_OFFSET = 0.02
JAW_SIGMA = 16.0
JAW_FIRST, JAW_LAST = 113, 137
# Eyes: the largest inward sample offset and the radius of the pull (canvas px).
EYE_OFFSET = 0.006
EYE_RADIUS = 26.0
EYE_RECT = (84, 94, 113, 60)


def png(width, height, rows):
    """An 8-bit RGBA PNG of `rows` (lists of bytes, 4 a pixel), filter 0, zlib level 9."""
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        crc = struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        return struct.pack(">I", len(data)) + body + crc

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def level(value):
    return max(0, min(255, int(math.floor(value * EXPAND * 255.0 + 0.5))))


def encode(width, height, offset):
    """`offset(x, y)` of each pixel centre (x, y in pixels), packed; the border ring zero."""
    rows = []
    for j in range(height):
        row = []
        for i in range(width):
            if i in (0, width - 1) or j in (0, height - 1):
                row += [0, 0, 0, 0]
                continue
            dx, dy = offset(i + 0.5, j + 0.5)
            row += [level(max(0.0, dx)), level(max(0.0, -dx)),
                    level(max(0.0, dy)), level(max(0.0, -dy))]
        rows.append(row)
    return png(width, height, rows)


def canvas_face():
    scale = CANVAS / REFERENCE_SIZE
    return [(x * scale, y * scale) for x, y in reference_face(template_landmarks(ROOT))]


def taper(t):
    """0 at 0, 1 from 1 on, smooth between."""
    t = max(0.0, min(1.0, t))
    return t * t * (3.0 - 2.0 * t)


def face_shape(face):
    jaw = [face[i] for i in range(JAW_FIRST, JAW_LAST + 1)]
    centre = (face[54][0], 0.5 * (face[54][1] + face[125][1]))
    count = len(jaw)
    # Along the jaw: rising from the temples, a little lower at the chin.
    weights = []
    for k in range(count):
        t = k / (count - 1)
        ends = taper(min(t, 1.0 - t) / 0.18)
        chin = 1.0 - 0.45 * math.exp(-((t - 0.5) / 0.12) ** 2)
        weights.append(ends * chin)

    def offset(x, y):
        best = None
        for k in range(count - 1):
            (ax, ay), (bx, by) = jaw[k], jaw[k + 1]
            ex, ey = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)))
            px, py = ax + t * ex, ay + t * ey
            d2 = (x - px) ** 2 + (y - py) ** 2
            if best is None or d2 < best[0]:
                best = (d2, px, py, weights[k] + t * (weights[k + 1] - weights[k]))
        d2, px, py, weight = best
        nx, ny = px - centre[0], py - centre[1]
        norm = math.hypot(nx, ny)
        amount = JAW_OFFSET * weight * math.exp(-d2 / (2.0 * JAW_SIGMA ** 2))
        # Zero well inside the canvas edge.
        amount *= taper(min(x, y, CANVAS - x, CANVAS - y) / 12.0)
        return amount * nx / norm, amount * ny / norm

    return encode(int(CANVAS), int(CANVAS), offset)


def eyes(face):
    x0, y0, width, height = EYE_RECT
    centres = []
    for ids in ((18, 20, 22, 24), (36, 38, 40, 42)):
        centres.append((sum(face[i][0] for i in ids) / 4.0, sum(face[i][1] for i in ids) / 4.0))

    def offset(x, y):
        cx, cy = x0 + x, y0 + y
        dx = dy = 0.0
        for ex, ey in centres:
            rx, ry = cx - ex, cy - ey
            r = math.hypot(rx, ry) / EYE_RADIUS
            if r >= 1.0:
                continue
            falloff = (1.0 - r * r) ** 2
            dx -= EYE_OFFSET * falloff * rx / EYE_RADIUS
            dy -= EYE_OFFSET * falloff * ry / EYE_RADIUS
        return dx, dy

    return encode(width, height, offset)


def write(path, data):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output-dir",
                        default=os.path.join(ROOT, "resources", "render", "Effect", "reshape"))
    parser.add_argument("--constant", nargs=2, type=float, metavar=("DX", "DY"))
    parser.add_argument("--size", nargs=2, type=int, metavar=("W", "H"))
    parser.add_argument("--output")
    args = parser.parse_args()
    if args.constant is not None:
        if args.size is None or args.output is None or min(args.size) < 3:
            parser.error("--constant needs --size (at least 3 x 3) and --output")
        dx, dy = args.constant
        write(args.output, encode(args.size[0], args.size[1], lambda x, y: (dx, dy)))
        return
    face = canvas_face()
    write(os.path.join(args.output_dir, "facial_refine_v2_face_shape.png"), face_shape(face))
    write(os.path.join(args.output_dir, "facial_refine_v2_eyes.png"), eyes(face))


if __name__ == "__main__":
    main()
