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
              ring (lid curves of 5 and 19 points), 164 triangles in all (492 indices);
  - nose:     58 points, 93 triangles (279 indices);
  - lip:      126 points in rings round the mouth, cut as strips between neighbouring rings
              with the opening zipped between the inner lips: 217 triangles (651 indices);
  - cheekbone: 110 points, five levels of 11 along each cheek, cut as a lattice between
              neighbouring levels: 160 triangles (480 indices).

The Delaunay triangles of the nose fill the concave parts of its border; the flattest of
those border triangles are carved away down to the grid's count. The lip is cut ring by ring
instead, so that its moves, which shift whole rings, keep every triangle the right way round.

The script refuses to write a table with a degenerate triangle (under 0.05 square template
pixels) or one wound against the others on the template, an index outside its grid, a point
no triangle uses, or a triangle count other than the grid's. Triangles are listed in a fixed
order (each rotated to start at its smallest number, then sorted), so re-runs are
byte-identical. Another part's grid joins as a module of tools/trans_grid/ named in FAMILIES:
its tables(g) returns entries like those of TABLES (g is this module, for its geometry
helpers). The header TransGridTables.h, with each table's index count, is written beside the
source file.

Usage:
  /usr/bin/python3 tools/gen_trans_grid_tables.py [--output effect/reshape/grid/TransGridTables.cpp]
  /usr/bin/python3 tools/gen_trans_grid_tables.py --check FILE   (refusal rules on a written file)
"""

import argparse
import importlib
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


def mix(a, wa, b, wb):
    return (wa * a[0] + wb * b[0], wa * a[1] + wb * b[1])


def mid(a, b):
    return mix(a, 0.5, b, 0.5)


def catmull_rom(controls, samples):
    """Cardinal spline (tension 0.5) through the controls, both ends included, the end
    tangents taken from the end spans."""
    n = len(controls)
    steps = (samples - 1) // (n - 1)
    ext = lambda i: controls[min(max(i - 1, 0), n - 1)]
    out = [controls[0]]
    for k in range(1, n):
        p0, p1, p2, p3 = ext(k - 1), ext(k), ext(k + 1), ext(k + 2)
        for w in range(1, steps + 1):
            s = w / steps
            h = (2 * s ** 3 - 3 * s ** 2 + 1, 3 * s ** 2 - 2 * s ** 3, s ** 3 - 2 * s ** 2 + s,
                 s ** 3 - s ** 2)
            out.append(tuple(h[0] * p1[c] + h[1] * p2[c] + 0.5 * (h[2] * (p2[c] - p0[c]) +
                                                                  h[3] * (p3[c] - p1[c]))
                             for c in range(2)))
    return out


def crossing(a1, a2, b1, b2):
    da = (a2[0] - a1[0], a2[1] - a1[1])
    db = (b2[0] - b1[0], b2[1] - b1[1])
    cross = da[0] * db[1] - da[1] * db[0]
    if cross == 0:
        return mid(b1, b2)
    t = ((b1[0] - a1[0]) * db[1] - (b1[1] - a1[1]) * db[0]) / cross
    return (a1[0] + t * da[0], a1[1] + t * da[1])


def lay_nose(L):
    v = mix(L[28], 0.85, L[55], 0.15)
    w = mix(L[45], 0.85, L[55], 0.15)
    P = [None] * 58
    P[0], P[1], P[2] = L[54], L[55], L[56]
    P[3] = crossing(L[63], L[70], L[57], L[58])
    P[4], P[5] = L[58], L[59]
    P[6] = mix(L[5], 0.3, L[54], 0.7)
    P[7] = mix(L[55], 0.7, v, 0.3)
    P[8] = mix(L[61], 0.7, L[57], 0.3)
    P[9] = L[63]
    P[10] = mid(L[65], L[64])
    P[11] = mix(L[64], 0.3, L[109], 0.7)
    P[12], P[13] = mid(P[3], P[8]), mid(P[4], P[9])
    P[14], P[15] = mid(P[4], P[10]), mid(P[5], P[11])
    P[16] = mix(L[15], 0.3, L[54], 0.7)
    P[17] = mix(L[55], 0.7, w, 0.3)
    P[18] = mix(L[68], 0.7, L[57], 0.3)
    P[19] = L[70]
    P[20] = mid(L[72], L[71])
    P[21] = mix(L[71], 0.3, L[113], 0.7)
    P[22], P[23] = mid(P[3], P[18]), mid(P[4], P[19])
    P[24], P[25] = mid(P[4], P[20]), mid(P[5], P[21])
    P[26], P[27], P[28] = mid(L[180], L[176]), mid(L[183], L[180]), L[186]
    P[29] = tuple(0.4 * (L[108][c] + L[64][c]) + 0.2 * L[186][c] for c in range(2))
    P[30], P[31], P[32] = mid(L[200], L[196]), mid(L[203], L[200]), L[206]
    P[33] = tuple(0.4 * (L[114][c] + L[71][c]) + 0.2 * L[206][c] for c in range(2))
    P[34] = tuple(L[54][c] + 0.25 * (L[54][c] - L[55][c]) for c in range(2))
    P[35] = mix(L[5], 0.6, P[34], 0.4)
    P[36] = L[5]
    P[37] = mix(L[5], 0.7, v, 0.3)
    P[38] = v
    P[39], P[40] = mid(L[179], L[175]), mid(L[182], L[179])
    P[41], P[42] = L[185], mid(L[185], L[188])
    for i in range(7):
        P[43 + i] = L[108 + i]
    P[50], P[51] = mid(L[205], L[208]), L[205]
    P[52], P[53] = mid(L[202], L[199]), mid(L[199], L[195])
    P[54] = w
    P[55] = mix(L[15], 0.7, w, 0.3)
    P[56] = L[15]
    P[57] = mix(L[15], 0.600001, P[34], 0.399999)
    return P


def lay_lip(L):
    def along(a, b, t):
        return (a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]))

    def away(p, c, d):
        length = math.dist(p, c)
        if length == 0:
            return p
        return (p[0] + (p[0] - c[0]) / length * d, p[1] + (p[1] - c[1]) / length * d)

    rho_num, rho_den = math.dist(L[125], L[74]), math.dist(L[137], L[83])
    rho = rho_num / rho_den if rho_den > 0 else 1.0
    if rho >= 1:
        rho = 1 / rho
    h = min(math.sqrt(rho), 1.0) if rho > 0 else 1.0
    # The layout at a size of 0: both lengths shortened.
    first = h * math.dist(L[79], L[111]) * 0.800001
    second = h * math.dist(L[90], L[221]) * 0.800001
    P = [L[96], along(L[96], L[97], 0.33), along(L[96], L[97], 0.66)]
    P += catmull_rom([L[i] for i in range(97, 102)], 9)
    P += [along(L[102], L[101], 0.66), along(L[102], L[101], 0.33), L[102]]
    P += [along(L[102], L[103], 0.33), along(L[102], L[103], 0.66)]
    P += catmull_rom([L[i] for i in range(103, 108)], 9)
    P += [along(L[96], L[107], 0.66), along(L[96], L[107], 0.33)]
    P += [L[74], L[75]]
    P += catmull_rom([L[i] for i in range(76, 83)], 13)
    P += [L[i] for i in range(83, 88)]
    P += catmull_rom([L[i] for i in range(88, 93)], 9)
    P += [L[93], L[94], L[95]]
    c = mid(L[105], L[99])
    P += [away(P[28 + i], c, first) for i in range(17)]
    P += [away(P[45 + i], c, second) for i in range(15)]
    P += catmull_rom([L[189], mid(L[185], L[188]), L[59], mid(L[205], L[208]), L[209]], 17)
    jaw = catmull_rom([L[137], L[134], L[131], L[128], L[125]], 17)
    P += [mid(L[209], jaw[1])] + jaw[1:]
    assert len(P) == 126
    return P


CHEEK_SPREAD = (1.15001, 1.18002, 1.3003, 1.35004, 1.4005, 1.4005, 1.4005, 1.35004, 1.3003,
                1.20002, 1.15001)
CHEEK_OFFSET = (-0.010001, 0.050002, 0.10003, -0.080002, -0.150001)


def lay_cheekbone(L):
    centre = mid(L[55], L[58])
    P = [None] * 110
    contours = ((0, (170, 116, 118, 119, 120, 121)), (55, (148, 146, 144, 143, 142, 141)))
    for side, contour in contours:
        samples = catmull_rom([L[i] for i in contour], 11)
        for j, offset in enumerate(CHEEK_OFFSET):
            for i, p in enumerate(samples):
                t = CHEEK_SPREAD[i] * offset
                P[side + i + 11 * j] = (p[0] + t * (centre[0] - p[0]),
                                        p[1] + t * (centre[1] - p[1]))
    return P


def cheekbone_triangles(P):
    """Each side's levels ordered from outside the face inward, and the lattice between
    neighbouring levels cut into two triangles per cell, wound as the others."""
    order = sorted(range(5), key=lambda j: CHEEK_OFFSET[j])
    tris = []
    for side in (0, 55):
        for a, b in zip(order, order[1:]):
            for i in range(10):
                p, q = side + i + 11 * a, side + i + 1 + 11 * a
                r, s = side + i + 11 * b, side + i + 1 + 11 * b
                for t in ((p, q, s), (p, s, r)):
                    tris.append(t if orient(P[t[0]], P[t[1]], P[t[2]]) > 0 else (t[0], t[2], t[1]))
    return tris


def carve(pts, tris, expected):
    """Removes flat triangles from the hull of a Delaunay triangulation, flattest first, until
    `expected` remain: the filling of the grid's concave border, which only smears pixels
    outside the part. A triangle goes only when one edge lies on the border and its third
    point lies inside, so every point stays used and the border stays one simple loop."""
    tris = list(tris)
    while len(tris) > expected:
        count = {}
        for t in tris:
            for e in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
                k = frozenset(e)
                count[k] = count.get(k, 0) + 1
        border = {k for k, n in count.items() if n == 1}
        border_points = set().union(*border)
        best = None
        for t in tris:
            edges = [frozenset(e) for e in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0]))]
            on = [e for e in edges if e in border]
            if len(on) != 1:
                continue
            (apex,) = set(t) - on[0]
            if apex in border_points:
                continue
            a, b = tuple(on[0])
            flatness = abs(orient(pts[a], pts[b], pts[apex])) / math.dist(pts[a], pts[b]) ** 2
            key = (flatness, sorted(t))
            if best is None or key < best[0]:
                best = (key, t)
        if best is None:
            sys.exit(f"cannot carve the hull down to {expected} triangles")
        tris.remove(best[1])
    return tris


LIP_INNER = list(range(0, 28))
LIP_OUTER_EDGE = list(range(28, 60))
LIP_PUSHED = list(range(60, 92))
LIP_FAR = list(range(92, 126))


def lip_strip(pts, inner, outer):
    """Triangles between two closed loops that run the same way round the mouth: the outer
    loop starts at its point nearest the inner loop's start, and each step takes the shorter
    of the two diagonals that advance one loop or the other."""
    m, n = len(inner), len(outer)
    j0 = min(range(n), key=lambda j: (math.dist(pts[inner[0]], pts[outer[j]]), j))
    outer = outer[j0:] + outer[:j0]
    tris, i, j = [], 0, 0
    while i < m or j < n:
        advance_inner = j == n or (i < m and math.dist(pts[inner[(i + 1) % m]], pts[outer[j % n]])
                                   <= math.dist(pts[inner[i % m]], pts[outer[(j + 1) % n]]))
        if advance_inner:
            tris.append((inner[i % m], inner[(i + 1) % m], outer[j % n]))
            i += 1
        else:
            tris.append((inner[i % m], outer[(j + 1) % n], outer[j % n]))
            j += 1
    return tris


def lip_triangles(pts):
    """The mouth opening zipped between the upper and the lower inner lip, then a strip
    between each ring and the next one out, and one triangle filling the deepest notch of
    the outer border: 26 + 60 + 64 + 66 + 1."""
    # Both inner lips run from the image-left inner corner (0) to the image-right one (14).
    upper = list(range(1, 14))
    lower = list(range(27, 14, -1))
    tris, i, j = [(0, upper[0], lower[0])], 0, 0
    while i < 12 or j < 12:
        if j == 12 or (i < 12 and pts[upper[i + 1]][0] <= pts[lower[j + 1]][0]):
            tris.append((upper[i], upper[i + 1], lower[j]))
            i += 1
        else:
            tris.append((upper[i], lower[j + 1], lower[j]))
            j += 1
    tris.append((upper[-1], 14, lower[-1]))
    tris += lip_strip(pts, LIP_INNER, LIP_OUTER_EDGE)
    tris += lip_strip(pts, LIP_OUTER_EDGE, LIP_PUSHED)
    tris += lip_strip(pts, LIP_PUSHED, LIP_FAR)
    best = None
    n = len(LIP_FAR)
    for k in range(n):
        a, b, c = LIP_FAR[k - 1], LIP_FAR[k], LIP_FAR[(k + 1) % n]
        # The far loop runs clockwise on screen; a notch turns the other way.
        area = orient(pts[a], pts[b], pts[c])
        if area < 0 and (best is None or area < best[0]):
            best = (area, (a, b, c))
    if best is None:
        sys.exit("lip: the outer border has no notch to fill")
    tris.append(best[1])
    return [t if orient(pts[t[0]], pts[t[1]], pts[t[2]]) > 0 else (t[0], t[2], t[1]) for t in tris]

def nose_grid():
    pts = lay_nose(template_points())
    return pts, sorted(canonical(t) for t in carve(pts, delaunay(pts), 93))


def lip_grid():
    pts = lay_lip(template_points())
    return pts, sorted(canonical(t) for t in lip_triangles(pts))


def cheekbone_grid():
    pts = lay_cheekbone(template_points())
    return pts, sorted(canonical(t) for t in cheekbone_triangles(pts))


# name, C++ array, layout, triangle count
TABLES = [
    ("eye", "kEyeTransGridIndices", lambda: eye_grid(6, 6), 228),
    ("eye move", "kEyeMoveTransGridIndices", lambda: eye_grid(1, 8), 164),
    ("nose", "kNoseTransGridIndices", nose_grid, 93),
    ("lip", "kLipTransGridIndices", lip_grid, 217),
    ("cheekbone", "kCheekBoneTransGridIndices", cheekbone_grid, 160),
]

# Modules of tools/trans_grid/, one per family of grids, each adding its tables after these.
FAMILIES = ["court", "brow_hairline_skull", "eye_angle", "head_narrow"]


def all_tables():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    tables = list(TABLES)
    for family in FAMILIES:
        tables += importlib.import_module("trans_grid." + family).tables(sys.modules[__name__])
    return tables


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


def count_name(array):
    return array[:-len("Indices")] + "IndexCount"


def render_header(tables):
    lines = ["// Generated by tools/gen_trans_grid_tables.py; do not edit.",
             "#pragma once",
             "// Fixed triangle tables of the face-part warp grids, authored on the 2D template face.",
             "// Each eye table holds the left eye's triangles, then the right eye's over the second",
             "// half of the points.", "",
             "#include <cstdint>", "",
             "namespace ServiceEngine {", ""]
    for array, tris in tables:
        lines.append(f"constexpr int32_t {count_name(array)} = {3 * len(tris)};")
    lines.append("")
    for array, tris in tables:
        lines.append(f"extern const uint16_t {array}[{count_name(array)}];")
    lines += ["", "}  // namespace ServiceEngine", ""]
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
    for name, array, layout, expected in all_tables():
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
        with open(os.path.splitext(args.output)[0] + ".h", "w", encoding="utf-8",
                  newline="\n") as f:
            f.write(render_header(tables))


if __name__ == "__main__":
    main()
