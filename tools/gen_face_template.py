#!/usr/bin/env python3
"""Authors the built-in 2D face template into service/face/ModelFace2DTables.inc.

Two upright frontal faces on the 1000 x 1500 template canvas, each 194 landmarks:
  - mode 1 holds its fixed rows exactly, its brows mirror-symmetric about x = 505 pixels
    (the middle between the two brow rectangles) and an outline whose outermost ring
    P + 0.35 (P - P54) spans x 0.088 to 0.915 and y 0.035 to 0.792;
  - mode 2 is a slightly wider face with its own fixed rows, built the same way.
The 414-point mesh tables are made by the library's own FacePointExtender (yaw 0) through
the helper program tools/face_template/mesh_points.cpp, with the template's exceptions:
mesh point 54 on landmark 190 and the cheeks closed on P117 and P133, the chin and forehead
grids rebuilt from those. The 762 mesh triangles are a triangulation of the 410 used mesh
points (all but 65, 66, 72, 73) bounded by the outermost ring: the three outer bands as
strips, the face inside the outline as a constrained Delaunay triangulation that keeps the
outline, brow, eye and lip contours as edges, and the mouth opening as its ten triangles,
listed last. The script refuses to write tables that break any of these properties.

Usage:
  tools/gen_face_template.py --mesh-points BUILD/tools/face_template/lv_face_template_mesh_points
                             [--output service/face/ModelFace2DTables.inc]
  tools/gen_face_template.py --bootstrap   (landmarks only, zero mesh tables: lets a tree
                                            without the table build the helper program)
"""

import argparse
import math
import os
import struct
import subprocess

W, H = 1000.0, 1500.0
LANDMARKS, MESH = 194, 414
UNUSED_MESH_POINTS = (65, 66, 72, 73)
MOUTH_TRIANGLES = [(96, 97, 107), (97, 98, 107), (98, 107, 106), (98, 99, 106), (99, 106, 105),
                   (99, 100, 105), (100, 105, 104), (100, 101, 104), (101, 104, 103),
                   (101, 102, 103)]
FIRST_TRIANGLES = [(375, 374, 318), (318, 319, 375), (319, 318, 262), (262, 263, 319)]
OUTLINE = list(range(115, 171))                       # mesh points of landmarks 109-164
RINGS = [list(range(246 + 56 * k, 302 + 56 * k)) for k in range(3)]

# Fixed rows, normalised, exactly as the template must hold them.
FIXED = {
    1: {0: ("0.2399", "0.3182"), 18: ("0.2912", "0.3665"), 54: ("0.5073", "0.3587"),
        58: ("0.5087", "0.5143"), 109: ("0.1975", "0.3525"), 125: ("0.5139", "0.6798"),
        153: ("0.5097", "0.1193"), 177: ("0.5095", "-0.0256")},
    2: {0: ("0.2374", "0.3242"), 18: ("0.2974", "0.3676"), 54: ("0.5065", "0.3582"),
        58: ("0.5063", "0.5109"), 109: ("0.1869", "0.3533"), 125: ("0.5039", "0.6827"),
        153: ("0.5016", "0.1212"), 177: ("0.4924", "-0.0144")},
}

# Material eye contours (template pixels, landmarks 18-25 then 36-43); the template's own
# eyes are these moved so that landmark 18 lands on its fixed row.
MATERIAL_EYES = {
    1: [(293, 553), (325, 528), (361, 521), (397, 536), (424, 569), (390, 571), (355, 576.92),
        (321.04, 570.41), (723, 546), (686, 521), (649, 516), (616, 534), (590, 567),
        (622.1, 565.5), (657.2, 568.5), (690, 560)],
    2: [(292, 551), (322, 528), (361, 525), (397, 538), (418, 565), (388, 574), (352, 578),
        (320, 570), (707, 551), (678, 531), (643, 527), (608, 538), (586, 565), (618, 574),
        (652, 578), (683, 570)],
}

# Shape parameters in template pixels.
FACES = {
    1: dict(axis=508.0, brow_axis=505.0, brow_shift=(0.0, 0.0), jaw_left=196.707,
            jaw_right=809.3, jaw_top_right=808.0, jaw_mid_y=600.0, mouth_y=872.0,
            arc_left=340.0, arc_right=325.0),
    2: dict(axis=505.0, brow_axis=503.0, brow_shift=(-2.5, 9.0), jaw_left=186.2,
            jaw_right=818.0, jaw_top_right=817.0, jaw_mid_y=605.0, mouth_y=874.0,
            arc_left=345.0, arc_right=335.0),
}

# Mode 1's image-left brow in pixels (landmarks 1-8; landmark 0 is fixed).
BROW = [(276.0, 455.0), (325.0, 441.0), (385.0, 440.0), (441.0, 457.0), (390.0, 467.0),
        (333.0, 466.0), (285.0, 474.0), (258.0, 481.0)]


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def literal(v):
    v = f32(v)
    for digits in range(1, 10):
        text = f"{v:.{digits}g}"
        if f32(float(text)) == v:
            break
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def superellipse(cx, cy, ax, ay, theta_deg, exponent):
    t = math.radians(theta_deg)
    c, s = max(math.cos(t), 0.0), max(math.sin(t), 0.0)
    return cx + ax * c ** (2.0 / exponent), cy + ay * s ** (2.0 / exponent)


def author_landmarks(mode):
    """The 194 landmarks of one variant in template pixels (doubles)."""
    face, fixed = FACES[mode], FIXED[mode]
    fixed_px = {i: (float(x) * W, float(y) * H) for i, (x, y) in fixed.items()}
    p = [None] * LANDMARKS
    axis = face["axis"]

    # Brows: mode 1's shape moved with landmark 0, the second brow the mirror of the first.
    dx, dy = face["brow_shift"]
    p[0] = fixed_px[0]
    for i, (x, y) in enumerate(BROW, start=1):
        p[i] = (x + dx, y + dy)
    for i in range(9):
        p[9 + i] = (2.0 * face["brow_axis"] - p[i][0], p[i][1])

    # Eyes: the material contours moved so landmark 18 is on its fixed row; the second eye
    # moved by the mirrored offset. Centres are the contour means; irises of radius 20.
    eyes = MATERIAL_EYES[mode]
    ox, oy = fixed_px[18][0] - eyes[0][0], fixed_px[18][1] - eyes[0][1]
    for k in range(8):
        p[18 + k] = (eyes[k][0] + ox, eyes[k][1] + oy)
        p[36 + k] = (eyes[8 + k][0] - ox, eyes[8 + k][1] + oy)
    for first, centre, iris, outer_angle, step in ((18, 26, 27, 180.0, -45.0),
                                                   (36, 44, 45, 0.0, 45.0)):
        cx = sum(p[first + k][0] for k in range(8)) / 8.0
        cy = sum(p[first + k][1] for k in range(8)) / 8.0
        p[centre] = (cx, cy)
        for k in range(8):
            a = math.radians(outer_angle + step * k)
            p[iris + k] = (cx + 20.0 * math.cos(a), cy - 20.0 * math.sin(a))
        p[iris + 8] = (cx, cy + 1.0)

    # Nose: the bridge line between the fixed 54 and 58, then the sides.
    p[54], p[58] = fixed_px[54], fixed_px[58]
    for k in (1, 2, 3):
        t = k / 4.0
        p[54 + k] = (p[54][0] + t * (p[58][0] - p[54][0]), p[54][1] + t * (p[58][1] - p[54][1]))
    top = p[54][1]
    side = [(26.0, 37.0), (34.0, 87.0), (43.0, 137.0), (53.0, 184.0), (72.0, 224.0),
            (50.0, 252.0), (24.0, 248.0)]  # 59-65: (distance left of the axis, depth below 54)
    for k, (ddx, ddy) in enumerate(side):
        p[59 + k] = (axis - ddx, top + ddy)
        p[66 + k] = (axis + ddx, top + ddy)

    # Lips around the mouth line.
    my = face["mouth_y"]
    upper = [0.0, 10.0, 20.0, 27.0, 32.0, 30.0, 32.0, 27.0, 20.0, 10.0, 0.0]
    for k in range(11):
        t = -1.0 + 0.2 * k
        p[73 + k] = (axis + 98.0 * t, my - upper[k])
    for k in range(11):
        t = 1.0 - (k + 1) / 6.0
        p[84 + k] = (axis + 96.0 * t, my + 36.0 * (1.0 - t * t) ** 0.7)
    p[95], p[101] = (axis - 88.0, my), (axis + 88.0, my)
    for k in range(5):
        t = -2.0 / 3.0 + k / 3.0
        p[96 + k] = (axis + 88.0 * t, my - 1.0 - 6.0 * (1.0 - t * t))
        p[102 + k] = (axis - 88.0 * t, my + 1.0 + 6.0 * (1.0 - t * t))

    # Chin centre line, between the lower lip and the chin bottom.
    chin = fixed_px[125]
    p[107] = (0.5 * (axis + chin[0]), my + 66.0)
    p[108] = (0.25 * axis + 0.75 * chin[0], my + 103.0)

    # Outline. Jaw: from 109 down to the widest point 111, then superellipse quarters to the
    # chin 125 and up to the widest point 139 and to 141. Upper outline: superellipse
    # quarters from 141 over the fixed top 153 back to 109.
    p109, p153 = fixed_px[109], fixed_px[153]
    mid_y = face["jaw_mid_y"]
    left, right = face["jaw_left"], face["jaw_right"]
    p[109] = p109
    p[110] = (0.7 * left + 0.3 * p109[0], 0.5 * (p109[1] + mid_y))
    p[111] = (left, mid_y)
    for k in range(1, 14):
        x, y = superellipse(chin[0], mid_y, left - chin[0], chin[1] - mid_y, k * 90.0 / 14.0, 2.4)
        p[111 + k] = (x, y)
    p[125] = chin
    for k in range(1, 14):
        theta = 90.0 - k * 90.0 / 14.0
        x, y = superellipse(chin[0], mid_y, right - chin[0], chin[1] - mid_y, theta, 2.4)
        p[125 + k] = (x, y)
    p[139] = (right, mid_y)
    p141 = (face["jaw_top_right"], p109[1])
    p[140] = (0.7 * right + 0.3 * p141[0], 0.5 * (p141[1] + mid_y))
    p[141] = p141
    height = p109[1] - p153[1]
    for j in range(1, 12):
        p[153 - j] = superellipse(p153[0], p109[1], p141[0] - p153[0], -height, 90.0 - 7.5 * j, 2.2)
        p[153 + j] = superellipse(p153[0], p109[1], p109[0] - p153[0], -height, 90.0 - 7.5 * j, 2.2)
    p[153] = p153

    # Outer forehead arc, from the image-right end over the fixed top 177 to the left end.
    p177 = fixed_px[177]
    arc_height = p109[1] - p177[1]
    for j in range(1, 13):
        theta = 90.0 - j * 70.0 / 12.0
        p[177 - j] = superellipse(p177[0], p109[1], face["arc_right"], -arc_height, theta, 2.2)
        p[177 + j] = superellipse(p177[0], p109[1], -face["arc_left"], -arc_height, theta, 2.2)
    p[177] = p177

    # Forehead centre line from between the brows upwards.
    brow_mid = 0.5 * (p[4][1] + p[13][1])
    g = (0.5 * (axis + p153[0]) - 1.5, brow_mid + 13.0)
    for k in range(4):
        t = k / 4.0
        p[190 + k] = (g[0] + t * (p153[0] - g[0]), g[1] + t * (p153[1] + 50.0 - g[1]))

    # Normalise; the fixed rows keep their literal values.
    norm = []
    for i, (x, y) in enumerate(p):
        if i in fixed:
            norm.append((f32(float(fixed[i][0])), f32(float(fixed[i][1]))))
        else:
            norm.append((f32(x / W), f32(y / H)))
    return norm


def to_pixels(norm):
    # As ModelFace2D::LoadTemplate computes them: float products, rounded once.
    return [(f32(x * W), f32(y * H)) for x, y in norm]


def run_mesh_points(tool, pixels):
    text = "".join(f"{literal(x)[:-1]} {literal(y)[:-1]}\n" for x, y in pixels)
    result = subprocess.run([tool], input=text, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"{tool}: {result.stderr.strip()}")
    points = [tuple(f32(float(v)) for v in line.split()) for line in result.stdout.splitlines()]
    if len(points) != MESH:
        raise SystemExit(f"{tool}: {len(points)} mesh points, expected {MESH}")
    return points


def mesh_points(tool, landmarks_px):
    """The template's 414 points: the extender's set with the template's exceptions."""
    plain = run_mesh_points(tool, landmarks_px)
    # Second run: the cheeks close on P117 / P133 (in place of P118 / P132) and the glabella
    # sits on P190; the chin and forehead grids (211-245) follow from those.
    moved = list(landmarks_px)
    moved[118], moved[132] = landmarks_px[117], landmarks_px[133]
    g = (0.5 * (landmarks_px[4][0] + landmarks_px[13][0]),
         0.5 * (landmarks_px[4][1] + landmarks_px[13][1]))
    shift = (landmarks_px[190][0] - g[0], landmarks_px[190][1] - g[1])
    for i in (4, 13):
        moved[i] = (f32(landmarks_px[i][0] + shift[0]), f32(landmarks_px[i][1] + shift[1]))
    closed = run_mesh_points(tool, moved)
    points = list(plain)
    for i in [189, 190, 209, 210] + list(range(211, 246)):
        points[i] = closed[i]
    points[54] = landmarks_px[190]
    return points


# ---- triangulation -------------------------------------------------------------------------

def orient(a, b, c):
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])


def in_circle(a, b, c, d):
    # > 0 when d lies inside the circumcircle of the counter-clockwise triangle a, b, c.
    rows = []
    for q in (a, b, c):
        dx, dy = q[0] - d[0], q[1] - d[1]
        rows.append((dx, dy, dx * dx + dy * dy))
    (a1, a2, a3), (b1, b2, b3), (c1, c2, c3) = rows
    return a1 * (b2 * c3 - b3 * c2) - a2 * (b1 * c3 - b3 * c1) + a3 * (b1 * c2 - b2 * c1)


def delaunay(pts, ids):
    """Bowyer-Watson over pts[i] for i in ids; triangles counter-clockwise in orient()."""
    xs = [pts[i][0] for i in ids]
    ys = [pts[i][1] for i in ids]
    cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    r = 20.0 * max(max(xs) - min(xs), max(ys) - min(ys))
    local = dict(pts)
    sup = [-1, -2, -3]
    local[-1], local[-2], local[-3] = (cx - r, cy - r), (cx + r, cy - r), (cx, cy + r)
    tris = [tuple(sup)]
    if orient(*(local[v] for v in tris[0])) < 0:
        tris = [(-1, -3, -2)]
    for i in ids:
        bad = [t for t in tris if in_circle(local[t[0]], local[t[1]], local[t[2]], local[i]) > 0]
        edges = {}
        for t in bad:
            for e in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
                key = frozenset(e)
                edges[key] = None if key in edges else e
        tris = [t for t in tris if t not in bad]
        tris += [(e[0], e[1], i) for e in edges.values() if e is not None]
    return [t for t in tris if min(t) >= 0]


class Mesh:
    """Counter-clockwise triangles with a directed-edge map, for constraint flips."""

    def __init__(self, pts, tris):
        self.pts = pts
        self.opp = {}
        for t in tris:
            self.add(t)

    def add(self, t):
        a, b, c = t
        self.opp[(a, b)], self.opp[(b, c)], self.opp[(c, a)] = c, a, b

    def remove(self, t):
        a, b, c = t
        for e in ((a, b), (b, c), (c, a)):
            del self.opp[e]

    def has_edge(self, a, b):
        return (a, b) in self.opp or (b, a) in self.opp

    def triangles(self):
        seen, out = set(), []
        for (a, b), c in self.opp.items():
            key = frozenset((a, b, c))
            if key not in seen:
                seen.add(key)
                out.append((a, b, c))
        return out

    def crosses(self, u, v, a, b):
        p = self.pts
        if len({u, v, a, b}) < 4:
            return False
        return (orient(p[a], p[b], p[u]) * orient(p[a], p[b], p[v]) < 0 and
                orient(p[u], p[v], p[a]) * orient(p[u], p[v], p[b]) < 0)

    def insert_constraint(self, a, b):
        if self.has_edge(a, b):
            return
        crossing = [e for e in self.opp if e[0] < e[1] and (e[1], e[0]) in self.opp and
                    self.crosses(e[0], e[1], a, b)]
        guard = 0
        while crossing:
            guard += 1
            if guard > 100000:
                raise SystemExit(f"constraint {a}-{b} cannot be inserted")
            u, v = crossing.pop(0)
            if (u, v) not in self.opp:
                u, v = v, u
            w, q = self.opp[(u, v)], self.opp[(v, u)]
            p = self.pts
            # The quad u, q, v, w (counter-clockwise) must be strictly convex to flip.
            if orient(p[q], p[w], p[u]) <= 0 or orient(p[w], p[q], p[v]) <= 0:
                crossing.append((u, v))
                continue
            self.remove((u, v, w))
            self.remove((v, u, q))
            self.add((u, q, w))
            self.add((q, v, w))
            if self.crosses(q, w, a, b):
                crossing.append((q, w))
        if not self.has_edge(a, b):
            raise SystemExit(f"constraint {a}-{b} missing after flips")


def cycle(ids):
    return [(ids[k], ids[(k + 1) % len(ids)]) for k in range(len(ids))]


def inside(poly, pt, pts):
    x, y = pt
    hit = False
    for a, b in cycle(poly):
        (x1, y1), (x2, y2) = pts[a], pts[b]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def triangulate(pts):
    """The 762 triangles over the mode-1 mesh points (template pixels)."""
    sign = 1.0 if orient(*(pts[v] for v in FIRST_TRIANGLES[0])) > 0 else -1.0

    def oriented(t):
        return t if orient(*(pts[v] for v in t)) * sign > 0 else (t[0], t[2], t[1])

    # Outer bands as strips, in the order the first four triangles begin.
    bands = []
    for inner, outer in ((RINGS[1], RINGS[2]), (RINGS[0], RINGS[1]), (OUTLINE, RINGS[0])):
        bands.append([(outer[(i + 1) % 56], outer[i], inner[i]) for i in range(56)] +
                     [(inner[i], inner[(i + 1) % 56], outer[(i + 1) % 56]) for i in range(56)])
    strips = []
    for quad in range(56):
        k = (16 + quad) % 56
        for band in bands:
            strips += [band[k], band[56 + k]]
    assert strips[:4] == FIRST_TRIANGLES, strips[:4]

    inner_ids = [i for i in range(246) if i not in UNUSED_MESH_POINTS]
    ccw = {i: pts[i] for i in inner_ids}
    tris = delaunay(ccw, inner_ids)
    mesh = Mesh(ccw, [t if orient(*(ccw[v] for v in t)) > 0 else (t[0], t[2], t[1]) for t in tris])
    mouth = list(range(96, 108))
    contours = [OUTLINE, mouth, list(range(74, 96)), list(range(0, 10)), list(range(10, 20)),
                list(range(20, 36)), list(range(37, 53))]
    for contour in contours:
        for a, b in cycle(contour):
            mesh.insert_constraint(a, b)
    face = []
    for t in mesh.triangles():
        centre = tuple(sum(ccw[v][k] for v in t) / 3.0 for k in range(2))
        if not inside(OUTLINE, centre, ccw) or inside(mouth, centre, ccw):
            continue
        face.append(oriented(t))
    face.sort(key=lambda t: (min(t), sorted(t)))
    return strips + face + MOUTH_TRIANGLES


# ---- checks --------------------------------------------------------------------------------

def check_landmarks(mode, norm):
    for i, (x, y) in FIXED[mode].items():
        if norm[i] != (f32(float(x)), f32(float(y))):
            raise SystemExit(f"mode {mode}: landmark {i} is not its fixed row")
    if mode == 1:
        px = to_pixels(norm)
        for i in range(9):
            if abs(px[9 + i][0] - (1010.0 - px[i][0])) > 1e-3 or px[9 + i][1] != px[i][1]:
                raise SystemExit(f"mode 1: brow point {9 + i} is not the mirror of {i}")


def check_mesh(mode, mesh_px, landmarks_px):
    p54 = landmarks_px[54]
    for r, k in enumerate((0.1, 0.22, 0.35)):
        for j in range(56):
            q = landmarks_px[109 + j]
            want = (q[0] + k * (q[0] - p54[0]), q[1] + k * (q[1] - p54[1]))
            got = mesh_px[246 + 56 * r + j]
            if abs(got[0] - want[0]) > 0.01 or abs(got[1] - want[1]) > 0.01:
                raise SystemExit(f"mode {mode}: ring point {246 + 56 * r + j} off its rule")
    if mode == 1:
        ring = [(x / W, y / H) for x, y in mesh_px[246:]]
        spans = (min(x for x, _ in ring), max(x for x, _ in ring),
                 min(y for _, y in ring), max(y for _, y in ring))
        for got, want in zip(spans, (0.088, 0.915, 0.035, 0.792)):
            if abs(got - want) > 0.001:
                raise SystemExit(f"mode 1: ring spans {spans}")


def check_triangles(tris, meshes):
    if len(tris) != 762 or tris[:4] != FIRST_TRIANGLES or tris[-10:] != MOUTH_TRIANGLES:
        raise SystemExit(f"{len(tris)} triangles, or the wrong first or last ones")
    used = {v for t in tris for v in t}
    if used != set(range(MESH)) - set(UNUSED_MESH_POINTS):
        raise SystemExit("triangles do not use exactly the 410 mesh points")
    if sum(1 for t in tris if min(t) >= 246) != 224:
        raise SystemExit("the outer rings do not hold exactly 224 triangles")
    count = {}
    for t in tris:
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            key = (min(a, b), max(a, b))
            count[key] = count.get(key, 0) + 1
    boundary = {(min(a, b), max(a, b)) for a, b in cycle(RINGS[2])}
    for e, n in count.items():
        if n != (1 if e in boundary else 2):
            raise SystemExit(f"edge {e} lies in {n} triangles")
    for mode, pts in meshes.items():
        polygon = sum(orient(pts[RINGS[2][0]], pts[a], pts[b]) for a, b in cycle(RINGS[2])) / 2
        total = 0.0
        for t in tris:
            area = orient(*(pts[v] for v in t)) / 2
            if abs(area) < 1.0:
                raise SystemExit(f"mode {mode}: triangle {t} has area {area}")
            total += abs(area)
        if abs(total - abs(polygon)) > 1e-6 * abs(polygon):
            raise SystemExit(f"mode {mode}: triangles overlap ({total} vs {abs(polygon)})")


# ---- output --------------------------------------------------------------------------------

def point_rows(points):
    return [f"    {{{literal(x)}, {literal(y)}}}," for x, y in points]


def write(target, landmarks, meshes, tris):
    lines = ["// Generated by tools/gen_face_template.py; do not edit.",
             "// The built-in face template, normalised to the 1000 x 1500 canvas, as",
             "// [variant][point][x, y] for modes 1 and 2, and the mesh triangles over the 414",
             "// mesh points.",
             "",
             f"constexpr float kTemplateLandmarks[2][{LANDMARKS}][2] = {{"]
    for mode in (1, 2):
        lines += ["  {"] + point_rows(landmarks[mode]) + ["  },"]
    lines += ["};", "", f"constexpr float kTemplateMeshPoints[2][{MESH}][2] = {{"]
    for mode in (1, 2):
        lines += ["  {"] + point_rows(meshes[mode]) + ["  },"]
    lines += ["};", "", "constexpr uint16_t kTemplateMeshTriangles[762][3] = {"]
    for k in range(0, len(tris), 6):
        lines.append("    " + " ".join(f"{{{a}, {b}, {c}}}," for a, b, c in tris[k:k + 6]))
    lines.append("};")
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mesh-points", help="the built lv_face_template_mesh_points program")
    parser.add_argument("--bootstrap", action="store_true",
                        help="write the landmarks with zero mesh tables and no triangles")
    parser.add_argument("--output", default=os.path.join(root, "service", "face",
                                                         "ModelFace2DTables.inc"))
    args = parser.parse_args()
    if not args.bootstrap and not args.mesh_points:
        parser.error("--mesh-points is required unless --bootstrap is given")

    landmarks = {mode: author_landmarks(mode) for mode in (1, 2)}
    for mode in (1, 2):
        check_landmarks(mode, landmarks[mode])
    if args.bootstrap:
        zero = [(0.0, 0.0)] * MESH
        write(args.output, landmarks, {1: zero, 2: zero}, [(0, 0, 0)] * 762)
        return

    pixels, meshes_px, meshes = {}, {}, {}
    for mode in (1, 2):
        pixels[mode] = to_pixels(landmarks[mode])
        meshes_px[mode] = mesh_points(args.mesh_points, pixels[mode])
        meshes[mode] = [(f32(x / W), f32(y / H)) for x, y in meshes_px[mode]]
        meshes[mode][54] = landmarks[mode][190]
        check_mesh(mode, to_pixels(meshes[mode]), pixels[mode])
    tris = triangulate(to_pixels(meshes[1]))
    check_triangles(tris, {mode: to_pixels(meshes[mode]) for mode in (1, 2)})
    write(args.output, landmarks, meshes, tris)


if __name__ == "__main__":
    main()
