#!/usr/bin/env python3
"""Authors the eye base mesh triangles into service/face/EyeMeshTables.inc.

The eye base has 140 points in template pixels: the eye contour (24), four rings of 24
around it (one inside the eye, three outside) and a frame of 20 points on a box around the
eye. Contour and rings are numbered alike: 13 upper-lid samples from the outer to the inner
corner, then 11 lower-lid samples back towards the outer corner. The 258 triangles are a
full triangulation of the 140 points bounded by the frame:
  - the inside of ring 1 as a strip between its upper and lower samples (22 triangles),
    starting at the outer corner with (24, 25, 47);
  - the four bands between consecutive rings (ring 1 / contour / ring 2 / ring 3 / ring 4)
    as quad strips, each quad cut along its shorter diagonal (192 triangles);
  - the band between ring 4 and the frame, merged by angle about the eye centre (44).
One list serves both eyes and both template variants: where a cut is valid on one base only
(near the inner corners ring 1 crosses the lower lid on some bases), edges are flipped until
it is valid on all. The script rebuilds the points as the library does (chord-length natural
cubic splines over the template's material eye contours and mesh points) and refuses to
write a list that is not a valid triangulation on all four bases: every triangle with the
same winding (opposite for the two eyes) and an area above one square pixel, every inner
edge shared by exactly two triangles in opposite directions, and the frame as the only
boundary.

Usage: tools/gen_eye_mesh.py [--output service/face/EyeMeshTables.inc]
"""

import argparse
import math
import os
import re
import sys

sys.dont_write_bytecode = True  # importing the template script leaves no cache in tools/
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_face_template import MATERIAL_EYES  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLES = os.path.join(ROOT, "service", "face", "ModelFace2DTables.inc")
DEFAULT_OUTPUT = os.path.join(ROOT, "service", "face", "EyeMeshTables.inc")

W, H = 1000.0, 1500.0
MESH = 414
SAMPLES = 13
RING = 2 * SAMPLES - 2          # 24
POINTS = RING * 5 + 20           # 140
TRIANGLES = 2 * POINTS - 20 - 2  # 258: a full triangulation with the 20 frame points as hull
FRAME_IDS = {True: (58, 241, 412, 362), False: (58, 241, 392, 386)}

# Ring offsets in template pixels: (outer corner, inner corner, upper lid, lower lid). Corner
# offsets are towards the eye when positive; lid offsets towards the eye's middle.
RINGS = [
    (6.0, 5.0, (5.0, 4.5, 5.0)),
    (-22.5, -15.0, (-15.0, -15.0, -15.0)),
    (-36.0, -30.0, (-30.0, -27.0, -30.0)),
    (-60.0, -50.0, (-50.0, -45.0, -50.0)),
]


def load_mesh_points():
    text = open(TABLES).read()
    body = text[text.index("kTemplateMeshPoints"):text.index("kTemplateMeshTriangles")]
    body = body[body.index("{"):]
    values = [float(v.rstrip("f")) for v in re.findall(r"-?\d+(?:\.\d*)?(?:e-?\d+)?f", body)]
    assert len(values) == 2 * MESH * 2, len(values)
    return {mode: [(values[((mode - 1) * MESH + k) * 2] * W,
                    values[((mode - 1) * MESH + k) * 2 + 1] * H) for k in range(MESH)]
            for mode in (1, 2)}


class Spline:
    """Natural cubic spline y(x), straight lines beyond the ends."""

    def __init__(self, xs, ys):
        n = len(xs)
        self.x, self.y = list(xs), list(ys)
        h = [xs[i + 1] - xs[i] for i in range(n - 1)]
        c = [0.0] * n
        if n > 2:
            a = [0.0] * n
            b = [2.0] * n
            d = [0.0] * n
            r = [0.0] * n
            for i in range(1, n - 1):
                a[i] = h[i - 1] / 3.0
                b[i] = 2.0 * (h[i - 1] + h[i]) / 3.0
                d[i] = h[i] / 3.0
                r[i] = (ys[i + 1] - ys[i]) / h[i] - (ys[i] - ys[i - 1]) / h[i - 1]
            for i in range(1, n):
                m = a[i] / b[i - 1]
                b[i] -= m * d[i - 1]
                r[i] -= m * r[i - 1]
            c[n - 1] = r[n - 1] / b[n - 1]
            for i in range(n - 2, -1, -1):
                c[i] = (r[i] - d[i] * c[i + 1]) / b[i]
        self.c = c
        self.b = [(ys[i + 1] - ys[i]) / h[i] - (2.0 * c[i] + c[i + 1]) * h[i] / 3.0
                  for i in range(n - 1)]
        self.d = [(c[i + 1] - c[i]) / (3.0 * h[i]) for i in range(n - 1)]

    def __call__(self, s):
        i = max(0, min(len(self.x) - 2, sum(1 for k in self.x if k <= s) - 1))
        t = s - self.x[i]
        return self.y[i] + self.b[i] * t + self.c[i] * t * t + self.d[i] * t * t * t


def resample(points, count):
    t = [0.0]
    for p, q in zip(points, points[1:]):
        t.append(t[-1] + math.hypot(q[0] - p[0], q[1] - p[1]))
    sx = Spline(t, [p[0] for p in points])
    sy = Spline(t, [p[1] for p in points])
    return [(sx(t[-1] * i / (count - 1)), sy(t[-1] * i / (count - 1))) for i in range(count)]


def ring(upper, lower):
    return resample(upper, SAMPLES) + resample(lower, SAMPLES)[1:SAMPLES - 1]


def base_points(mode, left, mesh):
    eye = MATERIAL_EYES[mode][0:8] if left else MATERIAL_EYES[mode][8:16]
    upper = [eye[0], eye[1], eye[2], eye[3], eye[4]]
    lower = [eye[4], eye[5], eye[6], eye[7], eye[0]]
    towards = 1.0 if left else -1.0  # x direction from the outer corner into the eye
    points = ring(upper, lower)
    for outer, inner, lid in RINGS:
        o = (upper[0][0] + towards * outer, upper[0][1])
        i = (upper[4][0] - towards * inner, upper[4][1])
        u = [(upper[k][0], upper[k][1] + lid[k - 1]) for k in (1, 2, 3)]
        lo = [(lower[k][0], lower[k][1] - lid[k - 1]) for k in (1, 2, 3)]
        points += ring([o] + u + [i], [i] + lo + [o])
    box = [mesh[k] for k in FRAME_IDS[left]]
    x0, x1 = min(p[0] for p in box), max(p[0] for p in box)
    y0, y1 = min(p[1] for p in box), max(p[1] for p in box)
    corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)] if left else \
        [(x1, y0), (x0, y0), (x0, y1), (x1, y1)]
    for k in range(4):
        a, b = corners[k], corners[(k + 1) % 4]
        for f in (0.0, 0.2, 0.4, 0.6, 0.8):
            points.append((a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])))
    assert len(points) == POINTS
    return points


def cross(p, a, b, c):
    return ((p[b][0] - p[a][0]) * (p[c][1] - p[a][1]) -
            (p[b][1] - p[a][1]) * (p[c][0] - p[a][0]))


def wound(p, tri):
    """The triangle with positive winding in image coordinates (y down)."""
    a, b, c = tri
    return (a, b, c) if cross(p, a, b, c) > 0 else (a, c, b)


def dist(p, a, b):
    return math.hypot(p[a][0] - p[b][0], p[a][1] - p[b][1])


def valid(bases, tri):
    """True when the triangle has the eye's winding on every base."""
    return all(cross(p, *tri) * sign > 1e-3 for p, sign in bases)


def triangulate(bases):
    """Triangles wound positively on the first base (the left eye of mode 1); a choice
    between two cuts takes the one valid on every base, the shorter one when both are."""
    p = bases[0][0]
    tris = []
    # Inside ring 1: two chains from the outer corner (24) to the inner corner (36).
    upper = list(range(24, 24 + SAMPLES))
    lower = [24] + list(range(24 + RING - 1, 24 + SAMPLES - 1, -1)) + [24 + SAMPLES - 1]
    tris.append(wound(p, (upper[0], upper[1], lower[1])))
    i, j = 1, 1
    last = SAMPLES - 1
    while (i, j) != (last, last - 1) and (i, j) != (last - 1, last):
        by_upper = wound(p, (upper[i], upper[i + 1], lower[j])) if i < last - 1 or j == last - 1 \
            else None
        by_lower = wound(p, (upper[i], lower[j + 1], lower[j])) if j < last - 1 or i == last - 1 \
            else None
        if by_upper and by_lower and valid(bases, by_upper) == valid(bases, by_lower):
            advance_upper = dist(p, upper[i + 1], lower[j]) <= dist(p, upper[i], lower[j + 1])
        else:
            advance_upper = by_upper is not None and (by_lower is None or valid(bases, by_upper))
        if advance_upper:
            tris.append(by_upper)
            i += 1
        else:
            tris.append(by_lower)
            j += 1
    # Bands between rings: ring 1 (24), contour (0), rings 2-4 (48, 72, 96).
    for inner, outer in ((24, 0), (0, 48), (48, 72), (72, 96)):
        for k in range(RING):
            a, b = inner + k, inner + (k + 1) % RING
            c, d = outer + k, outer + (k + 1) % RING
            cut_ad = [wound(p, (a, b, d)), wound(p, (a, d, c))]
            cut_bc = [wound(p, (a, b, c)), wound(p, (b, d, c))]
            ok_ad = all(valid(bases, t) for t in cut_ad)
            ok_bc = all(valid(bases, t) for t in cut_bc)
            if ok_ad != ok_bc:
                tris += cut_ad if ok_ad else cut_bc
            else:
                tris += cut_ad if dist(p, a, d) <= dist(p, b, c) else cut_bc
    # Ring 4 to the frame by angle about the eye centre, both walked the same way round.
    ring4 = list(range(96, 120))
    frame = list(range(120, 140))
    cx = sum(p[k][0] for k in ring4) / RING
    cy = sum(p[k][1] for k in ring4) / RING

    def angle(k):
        return math.atan2(p[k][1] - cy, p[k][0] - cx)

    def walk(ids):
        # Increasing angle from the first id, unwrapped.
        step = 1 if (angle(ids[1]) - angle(ids[0])) % (2 * math.pi) < math.pi else -1
        order = [ids[(step * k) % len(ids)] for k in range(len(ids))]
        start = angle(order[0])
        return [(k, (angle(k) - start) % (2 * math.pi)) for k in order]

    inner_walk, outer_walk = walk(ring4), walk(frame)
    offset = angle(outer_walk[0][0]) - angle(inner_walk[0][0])
    outer_walk = [(k, (a + offset) % (2 * math.pi)) for k, a in outer_walk]
    # Start the frame at its point closest in angle after ring 4's start.
    first = min(range(len(outer_walk)), key=lambda k: outer_walk[k][1])
    outer_walk = outer_walk[first:] + outer_walk[:first]
    inner_walk.append((inner_walk[0][0], 2 * math.pi))
    outer_walk.append((outer_walk[0][0], outer_walk[0][1] + 2 * math.pi))
    i = j = 0
    while i < len(inner_walk) - 1 or j < len(outer_walk) - 1:
        by_inner = wound(p, (inner_walk[i][0], inner_walk[i + 1][0], outer_walk[j][0])) \
            if i < len(inner_walk) - 1 else None
        by_outer = wound(p, (inner_walk[i][0], outer_walk[j + 1][0], outer_walk[j][0])) \
            if j < len(outer_walk) - 1 else None
        if by_inner and by_outer and valid(bases, by_inner) == valid(bases, by_outer):
            take_inner = inner_walk[i + 1][1] <= outer_walk[j + 1][1]
        else:
            take_inner = by_inner is not None and (by_outer is None or valid(bases, by_inner))
        if take_inner:
            tris.append(by_inner)
            i += 1
        else:
            tris.append(by_outer)
            j += 1
    return repair(bases, tris)


def inverted(bases, tris):
    return sum(1 for t in tris for p, sign in bases if cross(p, *t) * sign <= 1e-3)


def repair(bases, tris):
    """Flips inner edges while that lowers the number of triangles wound the wrong way on
    some base (points near the eye corners sit on different sides of a lid on the two eyes)."""
    tris = list(tris)
    while True:
        bad = inverted(bases, tris)
        if bad == 0:
            return tris
        owner = {}
        for n, t in enumerate(tris):
            for e in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
                owner[e] = n
        best = None
        for (a, b), n in owner.items():
            m = owner.get((b, a))
            if m is None or m < n:
                continue
            c = next(v for v in tris[n] if v not in (a, b))
            d = next(v for v in tris[m] if v not in (a, b))
            trial = list(tris)
            trial[n], trial[m] = (a, d, c), (d, b, c)
            score = inverted(bases, trial)
            if score < bad and (best is None or score < best[0]):
                best = (score, trial)
        if best is None:
            raise SystemExit(f"no flip repairs the {bad} inverted triangles")
        tris = best[1]


def check(p, tris, sign, label):
    assert len(tris) == TRIANGLES, (label, len(tris))
    edges = {}
    for t in tris:
        area = cross(p, *t) * sign / 2.0
        assert area > 1.0, (label, t, area)  # square pixels
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            assert (a, b) not in edges, (label, "edge used twice", a, b)
            edges[(a, b)] = t
    boundary = [(a, b) for (a, b) in edges if (b, a) not in edges]
    frame = set(range(120, 140))
    assert len(boundary) == 20, (label, boundary)
    assert all(a in frame and b in frame for a, b in boundary), (label, boundary)
    nxt = dict(boundary)
    k, seen = boundary[0][0], 0
    while True:
        k = nxt[k]
        seen += 1
        if k == boundary[0][0]:
            break
    assert seen == 20, (label, "frame is not one cycle")
    used = {v for t in tris for v in t}
    assert used == set(range(POINTS)), (label, "unused points")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output", default=DEFAULT_OUTPUT)
    args = parser.parse_args()
    mesh = load_mesh_points()
    bases = [(base_points(mode, left, mesh[mode]), 1.0 if left else -1.0, mode, left)
             for mode in (1, 2) for left in (True, False)]
    tris = triangulate([(p, sign) for p, sign, _, _ in bases])
    assert tris[0] == (24, 25, 47), tris[0]
    for p, sign, mode, left in bases:
        check(p, tris, sign, f"mode {mode} {'left' if left else 'right'}")
    lines = ["// Generated by tools/gen_eye_mesh.py; do not edit.",
             "// Triangles over the 140 eye base points (contour, ring 1 inside the eye, rings",
             "// 2-4 outside, the 20-point frame): a full triangulation bounded by the frame.",
             "",
             f"constexpr uint16_t kEyeBaseMeshIndices[{3 * len(tris)}] = {{"]
    for k in range(0, len(tris), 6):
        lines.append("    " + " ".join(f"{a}, {b}, {c}," for a, b, c in tris[k:k + 6]))
    lines.append("};")
    with open(args.output, "w") as out:
        out.write("\n".join(lines) + "\n")
    print(f"wrote {args.output}: {len(tris)} triangles")


if __name__ == "__main__":
    main()
