#!/usr/bin/env python3
"""Authors the face-and-neck mesh tables into service/face/FaceNeckMeshTables.inc.

The neck set has 210 points, built from a face's 194 landmarks:
  0-148    copies of the landmarks in NECK_LANDMARKS (brows, eye contours, nose, lips, chin
           line, the whole outline and the forehead centre line; the irises and eye
           centres are left out, so the skin does not follow the gaze);
  149-181  the jaw outline P109-P141 pushed out by 0.200001 (P - c) from the face centre
           c = 0.618 m + 0.382 P125, m the midpoint of the iris centres P35 and P53;
  182-202  the upper outline P143-P163 pushed out by 0.300001 (P - m);
  203-209  neck points below the chin with v = P125 - c: P118 and P132 plus 0.24500106 v,
           then P118, P121, P124, P127 and P130 plus 0.350001 v.
The triangles are a constrained Delaunay triangulation of all 210 points on the mode-1
template, bounded by the 47-point polygon BOUNDARY (the pushed jaw down to P118, the five
lower neck points, the pushed jaw from P131 up, the pushed upper outline), so every point
is used and 2 x 210 - 47 - 2 = 371 triangles cover the region. The list starts with
(158, 203, 157) and every triangle turns the same way on both template variants. The
script refuses to write tables that break any of these properties.

Usage: tools/gen_neck_mesh.py [--output service/face/FaceNeckMeshTables.inc]
"""

import argparse
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_face_template as face  # noqa: E402  (the template's triangulation helpers)

POINTS, TRIANGLES = 210, 371
NECK_LANDMARKS = (list(range(0, 26)) + list(range(36, 44)) + list(range(54, 165)) +
                  list(range(190, 194)))
JAW_FIRST, FOREHEAD_FIRST, NECK_FIRST = 149, 182, 203
BOUNDARY = (list(range(149, 159)) + list(range(205, 210)) + list(range(171, 182)) +
            list(range(182, 203)))
FIRST_TRIANGLE = (158, 203, 157)


def template_landmarks(inc_path):
    """Both variants' landmarks in template pixels, as ModelFace2D computes them."""
    with open(inc_path) as f:
        text = f.read()
    block = text.split("kTemplateLandmarks")[1].split("};")[0]
    values = [float(v[:-1]) for v in re.findall(r"-?\d+(?:\.\d*)?(?:e-?\d+)?f", block)]
    if len(values) != 2 * 194 * 2:
        raise SystemExit(f"{inc_path}: {len(values)} landmark values, expected 776")
    out = {}
    for mode in (1, 2):
        base = (mode - 1) * 388
        out[mode] = [(face.f32(values[base + 2 * i] * face.W),
                      face.f32(values[base + 2 * i + 1] * face.H)) for i in range(194)]
    return out


def neck_points(p):
    f = face.f32
    m = (f(0.5 * (p[35][0] + p[53][0])), f(0.5 * (p[35][1] + p[53][1])))
    c = (f(0.618 * m[0] + 0.382 * p[125][0]), f(0.618 * m[1] + 0.382 * p[125][1]))
    out = [p[i] for i in NECK_LANDMARKS]
    for i in range(109, 142):
        out.append((p[i][0] + 0.200001 * (p[i][0] - c[0]), p[i][1] + 0.200001 * (p[i][1] - c[1])))
    for i in range(143, 164):
        out.append((p[i][0] + 0.300001 * (p[i][0] - m[0]), p[i][1] + 0.300001 * (p[i][1] - m[1])))
    v = (p[125][0] - c[0], p[125][1] - c[1])
    for i, k in ((118, 0.24500106), (132, 0.24500106), (118, 0.350001), (121, 0.350001),
                 (124, 0.350001), (127, 0.350001), (130, 0.350001)):
        out.append((p[i][0] + k * v[0], p[i][1] + k * v[1]))
    assert len(out) == POINTS
    return out


def triangulate(pts):
    ids = list(range(POINTS))
    local = {i: pts[i] for i in ids}
    tris = face.delaunay(local, ids)
    mesh = face.Mesh(local, [t if face.orient(*(local[v] for v in t)) > 0 else
                             (t[0], t[2], t[1]) for t in tris])
    for a, b in face.cycle(BOUNDARY):
        mesh.insert_constraint(a, b)
    mesh.insert_constraint(FIRST_TRIANGLE[0], FIRST_TRIANGLE[1])
    mesh.insert_constraint(FIRST_TRIANGLE[1], FIRST_TRIANGLE[2])
    kept = []
    for t in mesh.triangles():
        centre = tuple(sum(local[v][k] for v in t) / 3.0 for k in range(2))
        if face.inside(BOUNDARY, centre, local):
            kept.append(t)
    sign = 1.0 if face.orient(*(local[v] for v in FIRST_TRIANGLE)) > 0 else -1.0

    def oriented(t):
        return t if face.orient(*(local[v] for v in t)) * sign > 0 else (t[0], t[2], t[1])

    kept = [oriented(t) for t in kept]
    first = [t for t in kept if set(t) == set(FIRST_TRIANGLE)]
    if not first:
        raise SystemExit(f"the triangulation lacks {FIRST_TRIANGLE}")
    # Rotate it so it reads exactly FIRST_TRIANGLE (same turning direction by construction).
    rest = sorted((t for t in kept if set(t) != set(FIRST_TRIANGLE)),
                  key=lambda t: (min(t), sorted(t)))
    return [FIRST_TRIANGLE] + rest


def check(tris, variants):
    if len(tris) != TRIANGLES or tris[0] != FIRST_TRIANGLE:
        raise SystemExit(f"{len(tris)} triangles, or the wrong first one")
    if {v for t in tris for v in t} != set(range(POINTS)):
        raise SystemExit("the triangles do not use every neck point")
    count = {}
    for t in tris:
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            key = (min(a, b), max(a, b))
            count[key] = count.get(key, 0) + 1
    boundary = {(min(a, b), max(a, b)) for a, b in face.cycle(BOUNDARY)}
    for e, n in count.items():
        if n != (1 if e in boundary else 2):
            raise SystemExit(f"edge {e} lies in {n} triangles")
    for mode, pts in variants.items():
        polygon = abs(sum(face.orient(pts[BOUNDARY[0]], pts[a], pts[b])
                          for a, b in face.cycle(BOUNDARY)) / 2)
        signs, total = set(), 0.0
        for t in tris:
            area = face.orient(*(pts[v] for v in t)) / 2
            if abs(area) < 1.0:
                raise SystemExit(f"mode {mode}: triangle {t} has area {area}")
            signs.add(area > 0)
            total += abs(area)
        if len(signs) != 1 or abs(total - polygon) > 1e-6 * polygon:
            raise SystemExit(f"mode {mode}: triangles overlap ({total} vs {polygon})")


def write(target, tris):
    lines = ["// Generated by tools/gen_neck_mesh.py; do not edit.",
             "// The face-and-neck mesh: the landmarks copied into neck points 0-148, and the",
             f"// {TRIANGLES} triangles over the {POINTS} neck points.",
             "",
             f"constexpr int kFaceNeckLandmarkIds[{len(NECK_LANDMARKS)}] = {{"]
    for k in range(0, len(NECK_LANDMARKS), 16):
        lines.append("    " + " ".join(f"{i}," for i in NECK_LANDMARKS[k:k + 16]))
    lines += ["};", "", f"constexpr uint16_t kFaceNeckTriangles[{TRIANGLES}][3] = {{"]
    for k in range(0, len(tris), 6):
        lines.append("    " + " ".join(f"{{{a}, {b}, {c}}}," for a, b, c in tris[k:k + 6]))
    lines.append("};")
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", default=os.path.join(root, "service", "face",
                                                           "ModelFace2DTables.inc"))
    parser.add_argument("--output", default=os.path.join(root, "service", "face",
                                                         "FaceNeckMeshTables.inc"))
    args = parser.parse_args()
    landmarks = template_landmarks(args.template)
    variants = {mode: neck_points(landmarks[mode]) for mode in (1, 2)}
    tris = triangulate(variants[1])
    check(tris, variants)
    write(args.output, tris)
    print(f"{args.output}: {len(tris)} triangles, bounded by {len(BOUNDARY)} points; "
          f"smallest angle {min_angle(tris, variants[1]):.2f} degrees")


def min_angle(tris, pts):
    worst = 180.0
    for t in tris:
        for k in range(3):
            a, b, c = (pts[t[k]], pts[t[(k + 1) % 3]], pts[t[(k + 2) % 3]])
            u = (b[0] - a[0], b[1] - a[1])
            w = (c[0] - a[0], c[1] - a[1])
            cos = (u[0] * w[0] + u[1] * w[1]) / (math.hypot(*u) * math.hypot(*w))
            worst = min(worst, math.degrees(math.acos(max(-1.0, min(1.0, cos)))))
    return worst


if __name__ == "__main__":
    main()
