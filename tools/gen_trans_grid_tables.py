#!/usr/bin/env python3
"""Authors the fixed triangle tables of the face-part warp grids into
effect/reshape/grid/TransGridTables.cpp.

Each grid is laid on the mode-1 2D template face (its 414 mesh points from
service/face/ModelFace2DTables.inc, on the 1000 x 1500 template canvas) the way the library's
generator lays it, triangulated by Delaunay, and kept fixed. The eye grids triangulate each
eye's half on its own; the right eye's numbers follow the left eye's.

  - eye:      72 points per eye: centre, 15 inner-ring points, two 28-point rings
              (lid curves of 15 points), 228 triangles in all (684 indices);
  - eye move: 60 points per eye: centre, 15 inner-ring points, an 8-point and a 36-point
              ring (lid curves of 5 and 19 points), 164 triangles in all (492 indices).

The script refuses to write a table with a degenerate triangle (under 0.05 square template
pixels) or one wound against the others on the template, an index outside its grid, a point
no triangle uses, or a triangle count other than the grid's. Triangles are listed in a fixed
order (each rotated to start at its smallest number, then sorted), so re-runs are
byte-identical. Another part's grid joins by a layout function and an entry in TABLES.

Usage:
  /usr/bin/python3 tools/gen_trans_grid_tables.py [--output effect/reshape/grid/TransGridTables.cpp]
  /usr/bin/python3 tools/gen_trans_grid_tables.py --check FILE   (refusal rules on a written file)
"""

import argparse
import math
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEMPLATE = os.path.join(ROOT, "service", "face", "ModelFace2DTables.inc")
OUTPUT = os.path.join(ROOT, "effect", "reshape", "grid", "TransGridTables.cpp")
W, H = 1000.0, 1500.0
MIN_AREA = 0.05

# Eye indices in the dense set: contour start, centre, corners, lid middles.
LEFT_EYE = dict(contour=20, center=36, corner_a=20, corner_b=28, lid_a=24, lid_b=32)
RIGHT_EYE = dict(contour=37, center=53, corner_a=37, corner_b=45, lid_a=41, lid_b=49)
INNER = 15


def template_points():
    text = open(TEMPLATE, encoding="utf-8").read()
    body = text[text.index("kTemplateMeshPoints"):]
    body = body[:body.index("};")]
    pairs = re.findall(r"\{(-?[0-9.e+-]+)f, (-?[0-9.e+-]+)f\}", body)
    if len(pairs) != 2 * 414:
        sys.exit(f"template: {len(pairs)} mesh points, expected 828")
    return [(float(x) * W, float(y) * H) for x, y in pairs[:414]]


def spline3(points, inserted):
    """Natural cubic spline through three points by chord length: the start, `inserted`
    points evenly spaced in each span's parameter, the middle point, and so on."""
    t = [0.0]
    for a, b in zip(points, points[1:]):
        t.append(t[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
    h0, h1 = t[1] - t[0], t[2] - t[1]
    if h0 <= 0 or h1 <= 0:
        sys.exit("lid curve with coincident control points")

    def second(k):
        y = [p[k] for p in points]
        return 3.0 * ((y[2] - y[1]) / h1 - (y[1] - y[0]) / h0) / (h0 + h1)

    m1 = (second(0), second(1))

    def at(s):
        out = []
        for k in range(2):
            y = [p[k] for p in points]
            if s <= t[1]:
                a, b, ya, yb, ma, mb, h = t[0], t[1], y[0], y[1], 0.0, m1[k], h0
            else:
                a, b, ya, yb, ma, mb, h = t[1], t[2], y[1], y[2], m1[k], 0.0, h1
            u, v = b - s, s - a
            out.append(ma * u ** 3 / (6 * h) + mb * v ** 3 / (6 * h) +
                       (ya / h - ma * h / 6) * u + (yb / h - mb * h / 6) * v)
        return tuple(out)

    result = []
    for i in (1, 2):
        for j in range(inserted + 1):
            result.append(at(t[i - 1] + (t[i] - t[i - 1]) * j / (inserted + 1)))
    result.append(points[2])
    return result


def push(c, p, amount):
    return (p[0] + (p[0] - c[0]) * amount, p[1] + (p[1] - c[1]) * amount)


def ring(a, lid_a, b, lid_b, inserted):
    upper = spline3([a, lid_a, b], inserted)
    lower = spline3([a, lid_b, b], inserted)
    return upper + lower[-2:0:-1]


def lay_eye(dense, eye, middle_inserted, outer_inserted, middle=0.3, top_bottom=0.5,
            outer=0.45):
    c = dense[eye["center"]]
    a, b = dense[eye["corner_a"]], dense[eye["corner_b"]]
    g = ((a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3)
    radius = 0.5 * (math.dist(a, g) + math.dist(b, g))
    points = [c]
    for i in range(INNER):
        p = dense[eye["contour"] + i]
        d = math.dist(p, c)
        reach = 1.0850023 * min(d, radius)
        points.append((c[0] + (p[0] - c[0]) / d * reach, c[1] + (p[1] - c[1]) / d * reach))
    lid = middle + top_bottom
    mid = ring(push(c, a, middle), push(c, dense[eye["lid_a"]], lid), push(c, b, middle),
               push(c, dense[eye["lid_b"]], lid), middle_inserted)
    n = middle_inserted
    out = ring(push(c, a, 1.5 * outer), push(c, mid[n + 1], 3 * outer), push(c, b, 1.5 * outer),
               push(c, mid[3 * n + 3], 3 * outer), outer_inserted)
    return points + mid + out


def orient(a, b, c):
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])


def in_circle(a, b, c, d):
    rows = []
    for q in (a, b, c):
        dx, dy = q[0] - d[0], q[1] - d[1]
        rows.append((dx, dy, dx * dx + dy * dy))
    (a1, a2, a3), (b1, b2, b3), (c1, c2, c3) = rows
    return a1 * (b2 * c3 - b3 * c2) - a2 * (b1 * c3 - b3 * c1) + a3 * (b1 * c2 - b2 * c1)


def delaunay(pts):
    """Bowyer-Watson; triangles counter-clockwise in orient(). The enclosing triangle lies
    far enough away that no hull triangle is lost."""
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    r = 1.0e4 * max(max(xs) - min(xs), max(ys) - min(ys))
    local = dict(enumerate(pts))
    local[-1], local[-2], local[-3] = (cx - r, cy - r), (cx + r, cy - r), (cx, cy + r)
    tris = [(-1, -2, -3)] if orient(local[-1], local[-2], local[-3]) > 0 else [(-1, -3, -2)]
    for i in range(len(pts)):
        bad = [t for t in tris if in_circle(local[t[0]], local[t[1]], local[t[2]], local[i]) > 0]
        edges = {}
        for t in bad:
            for e in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
                key = frozenset(e)
                edges[key] = None if key in edges else e
        tris = [t for t in tris if t not in bad]
        tris += [(e[0], e[1], i) for e in edges.values() if e is not None]
    return [t for t in tris if min(t) >= 0]


def canonical(tri):
    k = tri.index(min(tri))
    return tri[k:] + tri[:k]


def eye_grid(middle_inserted, outer_inserted):
    dense = template_points()
    left = lay_eye(dense, LEFT_EYE, middle_inserted, outer_inserted)
    right = lay_eye(dense, RIGHT_EYE, middle_inserted, outer_inserted)
    per_eye = len(left)
    tris = []
    for offset, pts in ((0, left), (per_eye, right)):
        tris += sorted(canonical(tuple(v + offset for v in t)) for t in delaunay(pts))
    return left + right, tris


# name, C++ array, layout, triangle count
TABLES = [
    ("eye", "kEyeTransGridIndices", lambda: eye_grid(6, 6), 228),
    ("eye move", "kEyeMoveTransGridIndices", lambda: eye_grid(1, 8), 164),
]


def refusals(name, pts, tris, expected):
    errors = []
    if len(tris) != expected:
        errors.append(f"{name}: {len(tris)} triangles, expected {expected}")
    used = set()
    for t in tris:
        if any(v < 0 or v >= len(pts) for v in t):
            errors.append(f"{name}: triangle {t} indexes outside the {len(pts)} points")
            continue
        used.update(t)
        area = 0.5 * orient(pts[t[0]], pts[t[1]], pts[t[2]])
        if abs(area) < MIN_AREA:
            errors.append(f"{name}: triangle {t} is degenerate (area {area:.4g})")
        elif area < 0:
            errors.append(f"{name}: triangle {t} is flipped")
    unused = sorted(set(range(len(pts))) - used)
    if unused:
        errors.append(f"{name}: points {unused} are used by no triangle")
    return errors


def render(tables):
    lines = ["// Generated by tools/gen_trans_grid_tables.py; do not edit.",
             "// Fixed triangles of the face-part warp grids, three indices each.", "",
             '#include "effect/reshape/grid/TransGridTables.h"', "",
             "namespace ServiceEngine {", ""]
    for array, tris in tables:
        lines.append(f"const uint16_t {array}[{3 * len(tris)}] = {{")
        for t in tris:
            lines.append(f"    {t[0]}, {t[1]}, {t[2]},")
        lines += ["};", ""]
    lines += ["}  // namespace ServiceEngine", ""]
    return "\n".join(lines)


def parse(path):
    text = open(path, encoding="utf-8").read()
    found = {}
    for array, count, body in re.findall(r"const uint16_t (\w+)\[(\d+)\] = \{(.*?)\};", text,
                                         re.S):
        values = [int(v) for v in re.findall(r"\d+", body)]
        if len(values) != int(count) or len(values) % 3:
            sys.exit(f"{path}: {array} holds {len(values)} indices, declared {count}")
        found[array] = [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", default=OUTPUT)
    parser.add_argument("--check")
    args = parser.parse_args()
    errors, tables = [], []
    written = parse(args.check) if args.check else None
    for name, array, layout, expected in TABLES:
        pts, tris = layout()
        if written is not None:
            if array not in written:
                errors.append(f"{name}: {array} missing from {args.check}")
                continue
            tris = written[array]
        errors += refusals(name, pts, tris, expected)
        tables.append((array, tris))
    if errors:
        sys.exit("refused:\n  " + "\n  ".join(errors))
    if written is None:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(render(tables))


if __name__ == "__main__":
    main()
