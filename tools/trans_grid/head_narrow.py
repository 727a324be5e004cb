"""The head-narrow mesh: 125 vertices over the face, cut into 224 triangles (672 indices).

Vertices 0-100 follow the face (the first contour, the brows, the nose and mouth, every
second outline point, the last outline point and seven head-top points); vertices 101-124
are the outline ring 77-100 pushed out from the face centre by 1.3. The head-top points are
built from the outline and the nose as the cell builds them without detected ones, for a
frontal face. The table is the Delaunay triangulation of the mesh on the template face with
the filling of the ring's concave bends carved away, so that the border is the pushed ring
and nothing else: 2 * 125 - 2 - 24 triangles.
"""

import re
import sys

RING_FACTOR = 1.3
HEAD_TOP = [(0, 0.3500001), (1, 0.700001), (2, 0.8500001), (3, 0.8500001), (4, 0.8500001),
            (5, 0.700001), (6, 0.3500001)]


def template_landmarks(g):
    text = open(g.TEMPLATE, encoding="utf-8").read()
    body = text[text.index("kTemplateLandmarks"):]
    body = body[:body.index("};")]
    pairs = re.findall(r"\{(-?[0-9.e+-]+)f, (-?[0-9.e+-]+)f\}", body)
    if len(pairs) != 2 * 194:
        sys.exit(f"template: {len(pairs)} landmarks, expected 388")
    return [(float(x), float(y)) for x, y in pairs[:194]]


def lay_head_narrow(g):
    p = template_landmarks(g)
    v = list(p[0:27]) + list(p[36:45]) + list(p[54:95])
    v += [p[i] for i in range(109, 140, 2)] + [p[141]]
    r, l = p[141], p[109]
    w = (0.1700001 * (r[0] - l[0]), 0.1700001 * (r[1] - l[1]))
    u = (p[54][0] - p[125][0], p[54][1] - p[125][1])
    e = (0.5 * (r[0] + l[0]) + 0.51000035 * (r[0] - l[0]),
         0.5 * (r[1] + l[1]) + 0.51000035 * (r[1] - l[1]))
    top = [(e[0] - k * w[0] + s * u[0], e[1] - k * w[1] + s * u[1]) for k, s in HEAD_TOP]
    v += top
    f = (0.5 * r[0] + 0.5 * l[0], 0.5 * p[125][1] + 0.5 * top[3][1])
    v += [(f[0] + (v[77 + i][0] - f[0]) * RING_FACTOR, f[1] + (v[77 + i][1] - f[1]) * RING_FACTOR)
          for i in range(24)]
    assert len(v) == 125
    return [(x * g.W, y * g.H) for x, y in v]


def head_narrow_grid(g):
    pts = lay_head_narrow(g)
    tris = g.carve(pts, g.delaunay(pts), 224)
    count = {}
    for t in tris:
        for e in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            count[frozenset(e)] = count.get(frozenset(e), 0) + 1
    border = set().union(*[e for e, n in count.items() if n == 1])
    if border != set(range(101, 125)):
        sys.exit(f"head narrow: border {sorted(border)} is not the ring 101-124")
    return pts, sorted(g.canonical(t) for t in tris)


def tables(g):
    return [("head narrow", "kHeadNarrowTransGridIndices", lambda: head_narrow_grid(g), 224)]
