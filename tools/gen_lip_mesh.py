#!/usr/bin/env python3
"""Authors the two lipstick triangle lists into service/face/LipMeshTables.inc.

The vertices are the 134 points of the lip outline list (service/face/LandmarkMirrorMap.h),
taken on the built-in template through the helper program tools/lip_mesh/outline_points.cpp:
  A 0-30 upper outer lip (left to right)      B 31-65 lower outer lip (right to left)
  C 66-84 upper inner lip (left to right)     D 85-101 lower inner lip (right to left)
  E 102-108 nose-to-lip curve (left to right) F 109-117 jaw landmarks (right to left)
  G 118-124 nose base landmarks (left to right)
  H 125-133 lower chin curve (right to left, its ends beside the mouth corners)

Both lists cover one area: the lips, the mouth opening and a band out to the outer boundary
P63, P65, P58, P72, P70 (the nose base without the two points under the wings, which lie
inside) and the jaw points F.
  open mouth (252 triangles):   lips, opening, lips to ring E+H, ring E+H to the boundary;
  closed mouth (220 triangles): lips, opening, lips straight to the boundary (E, H unused).
Bands between two chains are strips that advance on the side with the shorter diagonal,
unless that triangle would be turned over. Every triangle is wound alike (positive cross
product with y pointing down). The script refuses to write lists that overlap, leave a gap
or hold the wrong counts.

Usage:
  tools/gen_lip_mesh.py --outline-points BUILD/tools/lip_mesh/lv_lip_mesh_outline_points
                        [--output service/face/LipMeshTables.inc]
  tools/gen_lip_mesh.py --bootstrap   (zero lists: lets a tree without the table build the
                                       helper program)
"""

import argparse
import os
import subprocess

POINTS = 134
OPEN_TRIANGLES, CLOSED_TRIANGLES = 252, 220

A = list(range(0, 31))
B = list(range(31, 66))
C = list(range(66, 85))
D = list(range(85, 102))
E = list(range(102, 109))
F = list(range(109, 118))
G = list(range(118, 125))
H = list(range(125, 134))
# Nose base points under the wings (P64, P71): inside the outer boundary.
UNDER_WINGS = (119, 123)
BOUNDARY = [118, 120, 121, 122, 124] + F


def cross(p, a, b, c):
    (ax, ay), (bx, by), (cx, cy) = p[a], p[b], p[c]
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)


def dist2(p, a, b):
    return (p[a][0] - p[b][0]) ** 2 + (p[a][1] - p[b][1]) ** 2


def wound(p, tri):
    a, b, c = tri
    return tri if cross(p, a, b, c) > 0 else (a, c, b)


def signed_area(p, loop):
    s = 0.0
    for k in range(len(loop)):
        (x0, y0), (x1, y1) = p[loop[k]], p[loop[(k + 1) % len(loop)]]
        s += x0 * y1 - x1 * y0
    return s / 2.0


def strip(p, top, bottom):
    """Triangles of the polygon between two chains running the same way (top, then bottom
    backwards), each listed in the polygon's order and so wound like it."""
    sign = 1 if signed_area(p, top + bottom[::-1]) > 0 else -1
    out = []
    i = j = 0
    while i < len(top) - 1 or j < len(bottom) - 1:
        options = []
        if i < len(top) - 1:
            options.append((dist2(p, top[i + 1], bottom[j]), (top[i], top[i + 1], bottom[j]),
                            (i + 1, j)))
        if j < len(bottom) - 1:
            options.append((dist2(p, top[i], bottom[j + 1]), (top[i], bottom[j + 1], bottom[j]),
                            (i, j + 1)))
        options.sort(key=lambda o: o[0])
        for _, tri, step in options:
            if sign * cross(p, *tri) > 0:
                break
        else:
            raise SystemExit("strip: no triangle keeps its winding at %s / %s" % (top[i], bottom[j]))
        out.append(tri)
        i, j = step
    return out


def joined_strip(p, upper, lower):
    """Triangles of the polygon between two chains sharing both end points."""
    first = (upper[0], upper[1], lower[1])
    last = (upper[-2], upper[-1], lower[-2])
    return [first] + strip(p, upper[1:-1], lower[1:-1]) + [last]


def ears(p):
    """The two triangles that close the boundary over the points under the wings."""
    return [(118, 119, 120), (122, 123, 124)]


def build(p):
    lips = strip(p, A, C) + strip(p, [30] + B + [0], [84] + D + [66])
    opening = joined_strip(p, C, [66] + D[::-1] + [84])
    # Lips to the ring E+H: the ring's ends H8 (left) and H0 (right) lie beside the corners.
    ring_upper = [H[-1]] + E + [H[0]]
    inner_band = strip(p, ring_upper, A) + strip(p, [30] + B + [0], H)
    outer_upper = [F[-1]] + G + [F[0]]
    outer_band = strip(p, outer_upper, ring_upper) + strip(p, H, F) + ears(p)
    direct_band = strip(p, outer_upper, A) + strip(p, [30] + B + [0], F) + ears(p)
    open_list = [wound(p, t) for t in outer_band + inner_band + lips + opening]
    closed_list = [wound(p, t) for t in direct_band + lips + opening]
    return open_list, closed_list


def area(p, tri):
    return abs(cross(p, *tri)) / 2.0


def polygon_area(p, loop):
    return abs(signed_area(p, loop))


def check(p, tris, expected, name):
    if len(tris) != expected:
        raise SystemExit("%s: %d triangles, expected %d" % (name, len(tris), expected))
    edges = {}
    for t in tris:
        if len(set(t)) != 3 or any(not 0 <= v < POINTS for v in t):
            raise SystemExit("%s: bad triangle %s" % (name, t))
        if cross(p, *t) <= 0:
            raise SystemExit("%s: triangle %s is not wound like the others" % (name, t))
        for k in range(3):
            e = tuple(sorted((t[k], t[(k + 1) % 3])))
            edges[e] = edges.get(e, 0) + 1
    if any(c > 2 for c in edges.values()):
        raise SystemExit("%s: an edge is shared by more than two triangles" % name)
    boundary = {e for e, c in edges.items() if c == 1}
    loop = {tuple(sorted((BOUNDARY[k], BOUNDARY[(k + 1) % len(BOUNDARY)])))
            for k in range(len(BOUNDARY))}
    if boundary != loop:
        raise SystemExit("%s: the open edges are not the outer boundary: %s" %
                         (name, sorted(boundary ^ loop)))
    total = sum(area(p, t) for t in tris)
    outer = polygon_area(p, BOUNDARY)
    if abs(total - outer) > 1e-3 * outer:
        raise SystemExit("%s: triangles cover %.3f, the boundary encloses %.3f" %
                         (name, total, outer))


def read_points(program):
    text = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    pts = [tuple(float(v) for v in line.split()) for line in text.splitlines() if line.strip()]
    if len(pts) != POINTS:
        raise SystemExit("outline_points gave %d points, expected %d" % (len(pts), POINTS))
    return pts


def emit(name, tris, comment):
    lines = ["// %s" % comment, "const uint16_t %s[%d] = {" % (name, 3 * len(tris))]
    for k in range(0, len(tris), 6):
        lines.append("    " + " ".join("%d, %d, %d," % t for t in tris[k:k + 6]))
    lines.append("};")
    return "\n".join(lines)


def write(path, open_list, closed_list):
    if not open_list:
        open_list = [(0, 0, 0)] * OPEN_TRIANGLES
        closed_list = [(0, 0, 0)] * CLOSED_TRIANGLES
    text = "\n".join([
        "// Generated by tools/gen_lip_mesh.py; do not edit.",
        "// The lipstick triangle lists over the 134-point lip outline list.",
        "",
        emit("kLipOpenMouthIndices", open_list,
             "Open mouth: 252 triangles over every outline point."),
        "",
        emit("kLipClosedMouthIndices", closed_list,
             "Closed mouth: 220 triangles, outline points 102-108 and 125-133 unused."),
        "",
    ])
    with open(path, "w") as f:
        f.write(text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--outline-points")
    parser.add_argument("--bootstrap", action="store_true")
    parser.add_argument("--output",
                        default=os.path.join(here, "..", "service", "face", "LipMeshTables.inc"))
    args = parser.parse_args()
    if args.bootstrap:
        write(args.output, [], [])
        return
    if not args.outline_points:
        raise SystemExit("--outline-points or --bootstrap is required")
    p = read_points(args.outline_points)
    open_list, closed_list = build(p)
    check(p, open_list, OPEN_TRIANGLES, "open mouth")
    check(p, closed_list, CLOSED_TRIANGLES, "closed mouth")
    write(args.output, open_list, closed_list)


if __name__ == "__main__":
    main()
