#!/usr/bin/env python3
"""Authors the lash model of the 3D eyelash packet into resources/render/Effect/makeup/.

Files (all byte for byte the same on every run):
  eyelash_3d_model.obj   two meshes, the first eye's lashes (along the reference 3D face's
                         upper-lid vertices 53-60) and then the second eye's (66-73): per eye
                         a fan of 12 thin quads rooted on the lid, each quad spanning one
                         stretch of the lid and leaning up, towards the camera and out to the
                         outer corner, longest in the middle of the eye; model units, y down,
                         the camera looking along +z; u along the lid from the outer corner,
                         v 0 at the roots and 1 at the tips
  eyelash_3d_model.mtl   the one material of both meshes, with the diffuse texture
  eyelash_3d_diffuse.png 256 x 64 RGBA lash strokes: dark, opaque at the root and fading to
                         the tip, on a transparent ground; the roots are the bottom row (v 0)

Usage:
  /usr/bin/python3 tools/gen_eyelash_3d_model.py [--output resources/render/Effect/makeup]
"""

import argparse
import math
import os
import struct
import zlib

PREFIX = "eyelash_3d_"

# Upper-lid vertices of the reference 3D face, each eye from its outer to its inner corner.
FIRST_EYE_LID = [
    (-55.169, -44.786, 15.396), (-53.768, -46.253, 11.918), (-48.989, -48.344, 7.025),
    (-41.333, -50.025, 3.409), (-34.171, -49.838, 3.205), (-26.953, -47.111, 5.474),
    (-21.280, -42.555, 8.703), (-19.228, -39.660, 10.015),
]
SECOND_EYE_LID = [
    (54.5555, -44.7859, 15.3963), (53.1547, -46.2531, 11.9182), (48.3756, -48.3435, 7.0246),
    (40.7202, -50.0253, 3.4086), (33.5582, -49.8376, 3.2051), (26.3398, -47.1107, 5.4739),
    (20.6664, -42.5547, 8.7026), (18.6144, -39.6603, 10.0150),
]

QUADS = 12            # per eye
ROOT_LIFT = 0.4       # roots this far above the lid vertices
SHORTEST = 4.5        # lash length at the corners, model units
LONGEST = 8.0         # in the middle of the eye
UP, FORWARD = 1.0, 0.7
OUT_AT_OUTER, OUT_AT_INNER = 0.7, -0.1  # lean towards the outer corner along the lid

TEXTURE_W, TEXTURE_H = 256, 64
STROKES = 40
LASH_RGB = (18, 14, 12)


def png_bytes(width, height, rows):
    """An 8-bit RGBA PNG of `rows` (each a bytes object of width * 4)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def number(value):
    text = "%.5f" % value
    return "0.00000" if text == "-0.00000" else text


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def scale(a, s):
    return tuple(x * s for x in a)


def norm(a):
    length = math.sqrt(sum(x * x for x in a))
    return scale(a, 1.0 / length)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def resample(lid, count):
    """`count` + 1 points spread evenly by length along the polyline `lid`."""
    lengths = [0.0]
    for a, b in zip(lid, lid[1:]):
        lengths.append(lengths[-1] + math.sqrt(sum(x * x for x in sub(b, a))))
    total = lengths[-1]
    points = []
    segment = 0
    for i in range(count + 1):
        at = total * i / count
        while segment < len(lid) - 2 and lengths[segment + 1] < at:
            segment += 1
        span = lengths[segment + 1] - lengths[segment]
        t = (at - lengths[segment]) / span if span > 0 else 0.0
        points.append(add(lid[segment], scale(sub(lid[segment + 1], lid[segment]), t)))
    return points


def eye_geometry(lid):
    """Vertices (position, uv, normal) and quads (vertex indices) of one eye's lashes."""
    roots = resample(lid, QUADS)
    outward = norm((lid[0][0] - lid[-1][0], 0.0, 0.0))
    vertices = []
    for i, root in enumerate(roots):
        t = i / QUADS  # 0 at the outer corner, 1 at the inner one
        lean = OUT_AT_OUTER + (OUT_AT_INNER - OUT_AT_OUTER) * t
        direction = norm(add(add((0.0, -UP, 0.0), (0.0, 0.0, -FORWARD)), scale(outward, lean)))
        length = SHORTEST + (LONGEST - SHORTEST) * math.sin(math.pi * t)
        base = add(root, (0.0, -ROOT_LIFT, 0.0))
        tip = add(base, scale(direction, length))
        along = norm(sub(roots[min(i + 1, QUADS)], roots[max(i - 1, 0)]))
        normal = norm(cross(along, direction))
        if normal[2] > 0.0:  # facing the camera
            normal = scale(normal, -1.0)
        vertices.append((base, (t, 0.0), normal))
        vertices.append((tip, (t, 1.0), normal))
    quads = [(2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1) for i in range(QUADS)]
    return vertices, quads


def model_obj():
    lines = ["# 3D eyelashes: the first eye's lashes, then the second eye's",
             "mtllib " + PREFIX + "model.mtl"]
    offset = 0
    for name, lid in (("first_eye", FIRST_EYE_LID), ("second_eye", SECOND_EYE_LID)):
        vertices, quads = eye_geometry(lid)
        lines.append("o " + name)
        for position, _, _ in vertices:
            lines.append("v " + " ".join(number(c) for c in position))
        for _, uv, _ in vertices:
            lines.append("vt " + " ".join(number(c) for c in uv))
        for _, _, normal in vertices:
            lines.append("vn " + " ".join(number(c) for c in normal))
        lines.append("usemtl lash")
        for quad in quads:
            # Two triangles per quad.
            for tri in ((quad[0], quad[1], quad[2]), (quad[0], quad[2], quad[3])):
                lines.append("f " + " ".join("%d/%d/%d" % ((offset + k + 1,) * 3) for k in tri))
        offset += len(vertices)
    return ("\n".join(lines) + "\n").encode("ascii")


def model_mtl():
    lines = ["newmtl lash", "Ka 1.00000 1.00000 1.00000", "Kd 1.00000 1.00000 1.00000",
             "Ks 0.00000 0.00000 0.00000", "d 1.00000", "illum 1",
             "map_Kd " + PREFIX + "diffuse.png"]
    return ("\n".join(lines) + "\n").encode("ascii")


def diffuse_png():
    """Lash strokes from the bottom row (roots) up, each curving a little and tapering."""
    alpha = [[0.0] * TEXTURE_W for _ in range(TEXTURE_H)]
    for s in range(STROKES):
        root_x = (s + 0.5) * TEXTURE_W / STROKES
        bend = 6.0 * math.sin(1.7 * s)  # a fixed, varied curl per stroke
        height = TEXTURE_H * (0.75 + 0.25 * (0.5 + 0.5 * math.sin(2.3 * s + 1.0)))
        for row in range(TEXTURE_H):
            v = (TEXTURE_H - 1 - row + 0.5) / height  # 0 at the roots
            if v > 1.0:
                continue
            centre = root_x + bend * v * v
            half_width = 1.6 * (1.0 - v) + 0.4
            strength = 1.0 - 0.5 * v
            for x in range(int(centre - half_width - 1), int(centre + half_width + 2)):
                if x < 0 or x >= TEXTURE_W:
                    continue
                cover = max(0.0, min(1.0, half_width + 0.5 - abs(x + 0.5 - centre)))
                alpha[row][x] = max(alpha[row][x], cover * strength)
    rows = []
    for row in range(TEXTURE_H):
        data = bytearray()
        for x in range(TEXTURE_W):
            a = int(round(alpha[row][x] * 255.0))
            data += bytes(LASH_RGB) + bytes((a,))
        rows.append(bytes(data))
    return png_bytes(TEXTURE_W, TEXTURE_H, rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(here, "..", "resources", "render",
                                                          "Effect", "makeup"))
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)

    def out(name):
        return os.path.join(args.output, PREFIX + name)

    write(out("model.obj"), model_obj())
    write(out("model.mtl"), model_mtl())
    write(out("diffuse.png"), diffuse_png())


if __name__ == "__main__":
    main()
