#!/usr/bin/env python3
"""Authors the face refine V2 mesh tables into service/face/FacialRefineV2Tables.inc.

  - The reference face: the mode-1 template landmarks (service/face/ModelFace2DTables.inc)
    scaled by 1.18 into an 1800 x 1800 canvas, placed so that landmark 0 lands on
    (587.98, 714.60); every coordinate lies within 100 to 1360.
  - The 994 triangles over the 526-point wide mesh set, bounded by its outermost ring: the
    five outer bands as quad strips (560 triangles) and the face inside the outline as a
    constrained Delaunay triangulation of all 246 inner points (434 triangles) that keeps the
    outline, brow, eye and lip contours as edges and fills the mouth.
  - Each triangle is rotated (its winding kept) so that every vertex is the first vertex of
    at least one triangle: the per-vertex size values of the point info accumulate at a
    triangle's first vertex.
The wide sets are made by the library's own FacePointExtender through the helper program
tools/refine_mesh/wide_points.cpp, on the template and on the reference face; the triangles
must be valid (same winding, no overlap, area above 1 square pixel) on both. The script
refuses to write tables that break any of these properties.

Usage:
  tools/gen_refine_mesh.py --wide-points BUILD/tools/refine_mesh/lv_refine_mesh_wide_points
                           [--output service/face/FacialRefineV2Tables.inc]
"""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_face_template import Mesh, cycle, delaunay, f32, inside, literal, orient  # noqa: E402

LANDMARKS, WIDE, TRIANGLES = 194, 526, 994
INNER = 246
OUTLINE = list(range(115, 171))                      # wide points of landmarks 109-164
RINGS = [list(range(INNER + 56 * k, INNER + 56 * (k + 1))) for k in range(5)]
CONTOURS = [OUTLINE, list(range(96, 108)), list(range(74, 96)), list(range(0, 10)),
            list(range(10, 20)), list(range(20, 36)), list(range(37, 53))]
REFERENCE_SIZE = 1800.0
REFERENCE_SCALE = 1.18
REFERENCE_FIRST = (587.98, 714.60)
REFERENCE_RANGE = (100.0, 1360.0)


def template_landmarks(root):
    """Mode 1's 194 landmarks in template pixels, as ModelFace2D::LoadTemplate makes them."""
    path = os.path.join(root, "service", "face", "ModelFace2DTables.inc")
    with open(path) as f:
        text = f.read()
    body = text.split("kTemplateLandmarks", 1)[1]
    pairs = re.findall(r"\{(-?[0-9.e+-]+)f, (-?[0-9.e+-]+)f\}", body)
    if len(pairs) < LANDMARKS:
        raise SystemExit(f"{path}: fewer than {LANDMARKS} landmark rows")
    return [(f32(f32(float(x)) * 1000.0), f32(f32(float(y)) * 1500.0))
            for x, y in pairs[:LANDMARKS]]


def reference_face(template):
    x0, y0 = template[0]
    tx = REFERENCE_FIRST[0] - REFERENCE_SCALE * x0
    ty = REFERENCE_FIRST[1] - REFERENCE_SCALE * y0
    face = [(f32(REFERENCE_SCALE * x + tx), f32(REFERENCE_SCALE * y + ty)) for x, y in template]
    face[0] = (f32(REFERENCE_FIRST[0]), f32(REFERENCE_FIRST[1]))
    lo, hi = REFERENCE_RANGE
    for i, (x, y) in enumerate(face):
        if not (lo <= x <= hi and lo <= y <= hi):
            raise SystemExit(f"reference landmark {i} ({x}, {y}) outside {REFERENCE_RANGE}")
    return face


def run_wide_points(tool, landmarks):
    text = "".join(f"{literal(x)[:-1]} {literal(y)[:-1]}\n" for x, y in landmarks)
    result = subprocess.run([tool], input=text, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"{tool}: {result.stderr.strip()}")
    points = [tuple(f32(float(v)) for v in line.split()) for line in result.stdout.splitlines()]
    if len(points) != WIDE:
        raise SystemExit(f"{tool}: {len(points)} wide points, expected {WIDE}")
    return points


def triangulate(pts):
    """The 994 triangles over the wide set (template pixels), counter-clockwise in orient()."""
    def ccw(t):
        return t if orient(*(pts[v] for v in t)) > 0 else (t[0], t[2], t[1])

    inner_ids = list(range(INNER))
    local = {i: pts[i] for i in inner_ids}
    mesh = Mesh(local, [ccw(t) for t in delaunay(local, inner_ids)])
    for contour in CONTOURS:
        for a, b in cycle(contour):
            mesh.insert_constraint(a, b)
    face = []
    for t in mesh.triangles():
        centre = tuple(sum(local[v][k] for v in t) / 3.0 for k in range(2))
        if inside(OUTLINE, centre, local):
            face.append(ccw(t))
    face.sort(key=lambda t: (min(t), sorted(t)))

    bands = []
    for inner, outer in zip([OUTLINE] + RINGS[:-1], RINGS):
        for i in range(56):
            j = (i + 1) % 56
            bands += [ccw((inner[i], outer[i], outer[j])), ccw((inner[i], outer[j], inner[j]))]
    return face + bands


def rotate_first_vertices(tris):
    """Turns triangles cyclically so that every vertex leads at least one of them."""
    incident = {v: [] for v in range(WIDE)}
    for k, t in enumerate(tris):
        for v in t:
            incident[v].append(k)
    owner = {}  # triangle -> the vertex it leads

    def augment(v, seen):
        for k in incident[v]:
            if k in seen:
                continue
            seen.add(k)
            if k not in owner or augment(owner[k], seen):
                owner[k] = v
                return True
        return False

    sys.setrecursionlimit(10000)
    for v in range(WIDE):
        if not augment(v, set()):
            raise SystemExit(f"vertex {v} cannot lead a triangle of its own")
    out = []
    for k, t in enumerate(tris):
        lead = owner.get(k, t[0])
        while t[0] != lead:
            t = (t[1], t[2], t[0])
        out.append(t)
    return out


def check_triangles(tris, faces):
    if len(tris) != TRIANGLES:
        raise SystemExit(f"{len(tris)} triangles, expected {TRIANGLES}")
    if {v for t in tris for v in t} != set(range(WIDE)) or {t[0] for t in tris} != set(range(WIDE)):
        raise SystemExit("triangles do not use, and lead with, every wide point")
    count = {}
    for t in tris:
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            key = (min(a, b), max(a, b))
            count[key] = count.get(key, 0) + 1
    boundary = {(min(a, b), max(a, b)) for a, b in cycle(RINGS[-1])}
    for e, n in count.items():
        if n != (1 if e in boundary else 2):
            raise SystemExit(f"edge {e} lies in {n} triangles")
    for name, pts in faces.items():
        polygon = abs(sum(orient(pts[RINGS[-1][0]], pts[a], pts[b])
                          for a, b in cycle(RINGS[-1])) / 2)
        total = 0.0
        for t in tris:
            area = orient(*(pts[v] for v in t)) / 2
            if area < 1.0:
                raise SystemExit(f"{name}: triangle {t} has signed area {area}")
            total += area
        if abs(total - polygon) > 1e-6 * polygon:
            raise SystemExit(f"{name}: triangles overlap ({total} vs {polygon})")


def write(target, reference, tris):
    lines = ["// Generated by tools/gen_refine_mesh.py; do not edit.",
             "// The reference face of the face refine mesh in its 1800 x 1800 canvas (pixels),",
             "// and the triangles over the 526-point wide mesh set.",
             "",
             f"constexpr float kRefineReferenceFace[{LANDMARKS}][2] = {{"]
    lines += [f"    {{{literal(x)}, {literal(y)}}}," for x, y in reference]
    lines += ["};", "", f"constexpr uint16_t kRefineTriangles[{TRIANGLES}][3] = {{"]
    for k in range(0, len(tris), 6):
        lines.append("    " + " ".join(f"{{{a}, {b}, {c}}}," for a, b, c in tris[k:k + 6]))
    lines.append("};")
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wide-points", required=True,
                        help="the built lv_refine_mesh_wide_points program")
    parser.add_argument("--output", default=os.path.join(root, "service", "face",
                                                         "FacialRefineV2Tables.inc"))
    args = parser.parse_args()

    template = template_landmarks(root)
    reference = reference_face(template)
    faces = {"template": run_wide_points(args.wide_points, template),
             "reference": run_wide_points(args.wide_points, reference)}
    tris = rotate_first_vertices(triangulate(faces["template"]))
    check_triangles(tris, faces)
    write(args.output, reference, tris)


if __name__ == "__main__":
    main()
