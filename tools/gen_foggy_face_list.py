#!/usr/bin/env python3
"""Authors the face triangle list of the advanced foggy retouch into
effect/retouch/EffectRetouchFoggyFaceTriangles.inc.

The list covers the face region of a face's dense point set (the 414 mesh points of the 2D
face template, of which it uses points 0-301): a disc over all 302 points bounded by the
first outer ring 246-301, so 2 x 302 - 56 - 2 = 546 triangles (1638 indices).
  - the band between the face outline (mesh points 115-170) and the ring 246-301 is a strip
    of 112 triangles, (ring[k], ring[k - 1], outline[k]) then (ring[k], outline[k],
    outline[k + 1]) for k = 4, 5, ... around the face, so the list begins
    (250, 249, 119), (250, 119, 120), (251, 250, 120), (251, 120, 121), (252, 251, 121);
  - the face inside the outline is a constrained Delaunay triangulation of the 246 points
    0-245 on the mode-1 template that keeps the outline and the edges of the three chin
    triangles LAST as edges; those three close the list.
Every triangle turns the same way as the first. The script refuses to write a list that
breaks any of these properties: the count, the first and last triangles, every index in
0-301 and each used, every ring edge in exactly one triangle and every other edge in two,
no triangle of zero area and no overlap on the template's mode-1 points.

Usage: tools/gen_foggy_face_list.py [--template service/face/ModelFace2DTables.inc]
                                    [--output effect/retouch/EffectRetouchFoggyFaceTriangles.inc]
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_face_template as face  # noqa: E402  (the template's triangulation helpers)

POINTS, TRIANGLES = 302, 546
OUTLINE = list(range(115, 171))
RING = list(range(246, 302))
INNER = list(range(0, 246))
FIRST = [(250, 249, 119), (250, 119, 120), (251, 250, 120), (251, 120, 121), (252, 251, 121)]
LAST = [(210, 217, 224), (224, 84, 210), (210, 84, 83)]
MIN_AREA = 1.0  # template pixels squared


def template_mesh_points(inc_path):
    """Both variants' mesh points in template pixels, as ModelFace2D computes them."""
    with open(inc_path) as f:
        text = f.read()
    block = text.split("kTemplateMeshPoints")[1].split("};")[0]
    values = [float(v[:-1]) for v in re.findall(r"-?\d+(?:\.\d*)?(?:e-?\d+)?f", block)]
    if len(values) != 2 * face.MESH * 2:
        raise SystemExit(f"{inc_path}: {len(values)} mesh point values, expected "
                         f"{2 * face.MESH * 2}")
    out = {}
    for mode in (1, 2):
        base = (mode - 1) * face.MESH * 2
        out[mode] = [(face.f32(face.f32(values[base + 2 * i]) * face.W),
                      face.f32(face.f32(values[base + 2 * i + 1]) * face.H))
                     for i in range(face.MESH)]
    return out


def band():
    n = len(RING)
    tris = []
    for step in range(n):
        k = (4 + step) % n
        tris.append((RING[k], RING[k - 1], OUTLINE[k]))
        tris.append((RING[k], OUTLINE[k], OUTLINE[(k + 1) % n]))
    return tris


def interior(pts):
    local = {i: pts[i] for i in INNER}
    tris = face.delaunay(local, INNER)
    mesh = face.Mesh(local, [t if face.orient(*(local[v] for v in t)) > 0 else
                             (t[0], t[2], t[1]) for t in tris])
    for a, b in face.cycle(OUTLINE):
        mesh.insert_constraint(a, b)
    for t in LAST:
        for a, b in face.cycle(list(t)):
            mesh.insert_constraint(a, b)
    kept = []
    for t in mesh.triangles():
        centre = tuple(sum(local[v][k] for v in t) / 3.0 for k in range(2))
        if face.inside(OUTLINE, centre, local):
            kept.append(t)
    return kept


def triangulate(pts):
    sign = 1.0 if face.orient(*(pts[v] for v in FIRST[0])) > 0 else -1.0

    def oriented(t):
        return t if face.orient(*(pts[v] for v in t)) * sign > 0 else (t[0], t[2], t[1])

    inner = [oriented(t) for t in interior(pts)]
    last_sets = [set(t) for t in LAST]
    for t in LAST:
        if not any(set(u) == set(t) for u in inner):
            raise SystemExit(f"the triangulation lacks {t}")
    rest = sorted((t for t in inner if set(t) not in last_sets),
                  key=lambda t: (min(t), sorted(t)))
    return band() + rest + LAST


def check(tris, pts):
    if len(tris) != TRIANGLES or len(tris) * 3 != 1638:
        raise SystemExit(f"{len(tris)} triangles, expected {TRIANGLES}")
    if tris[:len(FIRST)] != FIRST or tris[-len(LAST):] != LAST:
        raise SystemExit("the list does not begin and end with the fixed triangles")
    if {v for t in tris for v in t} != set(range(POINTS)):
        raise SystemExit(f"the triangles do not use exactly the points 0-{POINTS - 1}")
    count = {}
    for t in tris:
        for a, b in face.cycle(list(t)):
            key = (min(a, b), max(a, b))
            count[key] = count.get(key, 0) + 1
    ring = {(min(a, b), max(a, b)) for a, b in face.cycle(RING)}
    for e in ring:
        if count.get(e, 0) != 1:
            raise SystemExit(f"ring edge {e} lies in {count.get(e, 0)} triangles")
    for e, n in count.items():
        if n != (1 if e in ring else 2):
            raise SystemExit(f"edge {e} lies in {n} triangles")
    polygon = abs(sum(face.orient(pts[RING[0]], pts[a], pts[b])
                      for a, b in face.cycle(RING)) / 2)
    signs, total = set(), 0.0
    for t in tris:
        area = face.orient(*(pts[v] for v in t)) / 2
        if abs(area) < MIN_AREA:
            raise SystemExit(f"triangle {t} has area {area}")
        signs.add(area > 0)
        total += abs(area)
    if len(signs) != 1 or abs(total - polygon) > 1e-6 * polygon:
        raise SystemExit(f"triangles overlap or turn both ways ({total} vs {polygon})")


def write(target, tris):
    lines = ["// Generated by tools/gen_foggy_face_list.py; do not edit.",
             f"// The face region of the dense points 0-{POINTS - 1} as {TRIANGLES} triangles:",
             "// the band between the face outline and the first outer ring, then the face.",
             "",
             f"constexpr uint16_t kFoggyFaceTriangles[{TRIANGLES * 3}] = {{"]
    for k in range(0, len(tris), 6):
        lines.append("    " + " ".join(f"{a}, {b}, {c}," for a, b, c in tris[k:k + 6]))
    lines.append("};")
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", default=os.path.join(root, "service", "face",
                                                           "ModelFace2DTables.inc"))
    parser.add_argument("--output", default=os.path.join(
        root, "effect", "retouch", "EffectRetouchFoggyFaceTriangles.inc"))
    args = parser.parse_args()
    variants = template_mesh_points(args.template)
    tris = triangulate(variants[1])
    check(tris, variants[1])
    write(args.output, tris)
    print(f"{args.output}: {len(tris)} triangles over {POINTS} points")


if __name__ == "__main__":
    main()
