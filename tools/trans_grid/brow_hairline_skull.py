"""The eyebrow, hairline and skull grids, laid on the template face as their generators lay
them:

  - eyebrow:  per brow a 4 x 7 lattice (upper margin, the brow's upper and lower rows, lower
              margin; the extended inner end, five brow columns, the extended outer end), two
              triangles a cell: 72 triangles (216 indices);
  - hairline: 27 columns of five rows toward dense point 54 and that point; the strips
              between spatially neighbouring rows, a fan from point 54 to the innermost row,
              and one triangle closing the fan's gap below point 54 between the two outer
              columns (on whose lines the columns' points slide): 235 triangles (705 indices);
  - skull:    three pulled forehead points, 26 forehead points, five 31-point rings and the
              forehead top: a strip between each ring and the next, one between the forehead
              outline and the first ring, and a fan from the middle pulled point over the
              fixed forehead: 317 triangles (951 indices).
"""

import math

# Eyebrow
BROWS = (
    dict(upper=(14, 13, 12, 11, 10), lower=(15, 16, 17, 18, 19), guide=(39, 41, 43)),
    dict(upper=(4, 3, 2, 1, 0), lower=(5, 6, 7, 8, 9), guide=(22, 24, 26)),
)
BROW_ROW = 7
BROW_ROWS = 4


def unit(v):
    length = math.hypot(v[0], v[1])
    return (v[0] / length, v[1] / length) if length > 0 else (0.0, 0.0)


def add(a, b, s=1.0):
    return (a[0] + s * b[0], a[1] + s * b[1])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1])


def lay_brow(L, brow, up):
    centre = [((L[u][0] + L[l][0]) / 2, (L[u][1] + L[l][1]) / 2)
              for u, l in zip(brow["upper"], brow["lower"])]
    height = sum(math.dist(L[u], L[l]) for u, l in zip(brow["upper"], brow["lower"])) / 5
    column = [add(centre[1], sub(centre[0], centre[1]), 1.400001)] + centre + \
        [add(centre[3], sub(centre[4], centre[3]), 1.600001)]
    P = [None] * (BROW_ROW * BROW_ROWS)
    for j, c in enumerate(column):
        P[BROW_ROW + j] = add(c, up, 0.5 * height)
        P[2 * BROW_ROW + j] = add(c, up, -0.5 * height)
    along = unit(sub(centre[4], centre[0]))
    normal = (along[1], -along[0])
    if normal[0] * up[0] + normal[1] * up[1] < 0:
        normal = (-normal[0], -normal[1])
    size = math.dist(column[6], column[0])
    guide = tuple(sum(L[g][k] for g in brow["guide"]) / 3 for k in range(2))
    lower = tuple(sum(P[2 * BROW_ROW + j][k] for j in range(1, 6)) / 5 for k in range(2))
    to_eye = math.dist(guide, lower)
    for j in range(BROW_ROW):
        offset = 0.23333368 * size * (0.900001 + 0.015001 * j)
        lean = -0.300001 * (1 - j / 3)
        up_dir = add(normal, along, lean)
        down_dir = add((-normal[0], -normal[1]), along, lean)
        P[j] = add(P[BROW_ROW + j], up_dir, min(offset, 1.500001 * to_eye))
        P[3 * BROW_ROW + j] = add(P[2 * BROW_ROW + j], down_dir, min(offset, 0.800001 * to_eye))
    return P


def lay_eyebrow(L):
    up = unit(sub(add(L[159], L[233]), (2 * L[54][0], 2 * L[54][1])))
    return lay_brow(L, BROWS[0], up) + lay_brow(L, BROWS[1], up)


def lattice(g, P, rows, offset=0):
    """Two triangles a cell between consecutive rows (lists of grid indices of equal length),
    each wound as the template's orientation wants."""
    tris = []
    for a, b in zip(rows, rows[1:]):
        for j in range(len(a) - 1):
            for t in ((a[j], a[j + 1], b[j + 1]), (a[j], b[j + 1], b[j])):
                tris.append(oriented(g, P, t))
    return tris


def oriented(g, P, t):
    return t if g.orient(P[t[0]], P[t[1]], P[t[2]]) > 0 else (t[0], t[2], t[1])


def eyebrow_grid(g):
    P = lay_eyebrow(g.template_points())
    tris = []
    for b in range(2):
        base = b * BROW_ROW * BROW_ROWS
        rows = [[base + r * BROW_ROW + j for j in range(BROW_ROW)] for r in range(BROW_ROWS)]
        tris += lattice(g, P, rows)
    return P, sorted(g.canonical(t) for t in tris)


# Hairline
HAIR_COLUMNS = [116, 115] + list(range(170, 145, -1))
HAIR_FRACTIONS = (0.0, 0.36, 0.72, -0.24, -0.48)
HAIR_CENTRE = 135


def lay_hairline(L, width=1000.0, height=1500.0):
    c = L[54]
    P = []
    for t in HAIR_FRACTIONS:
        for k in HAIR_COLUMNS:
            p = L[k]
            P.append((p[0] + (c[0] - p[0]) * t, p[1] + (c[1] - p[1]) * t))
    P.append(c)
    return [(min(max(x, 0.0), width), min(max(y, 0.0), height)) for x, y in P]


def hairline_grid(g):
    P = lay_hairline(g.template_points())
    n = len(HAIR_COLUMNS)
    # Rows from the innermost (nearest point 54) outward.
    order = sorted(range(len(HAIR_FRACTIONS)), key=lambda r: -HAIR_FRACTIONS[r])
    rows = [[r * n + c for c in range(n)] for r in order]
    tris = lattice(g, P, rows)
    inner = rows[0]
    tris += [oriented(g, P, (HAIR_CENTRE, inner[c], inner[c + 1])) for c in range(n - 1)]
    outer = rows[-1]
    tris.append(oriented(g, P, (outer[0], HAIR_CENTRE, outer[-1])))
    return P, sorted(g.canonical(t) for t in tris)


# Skull
SKULL_PULLED = (242, 233, 240)
SKULL_DIRECT = (150, 151, 152, 153, 154, 155, 156, 157, 158,
                160, 161, 162, 163, 164, 165, 166, 167, 168,
                245, 244, 243, 242, 240, 239, 238, 237)
SKULL_RING_ROW = list(range(144, 171)) + [115, 116, 117, 118]
SKULL_RING_FACTORS = (1.2, 1.35, 1.5, 1.65, 1.8)
SKULL_FIRST_RING = 29
SKULL_LAST = 184


def lay_skull(L):
    b = L[54]
    P = [(L[k][0] + (b[0] - L[k][0]) * 0.15, L[k][1] + (b[1] - L[k][1]) * 0.15)
         for k in SKULL_PULLED]
    P += [L[k] for k in SKULL_DIRECT]
    c = L[233]
    for f in SKULL_RING_FACTORS:
        P += [(c[0] + (L[k][0] - c[0]) * f, c[1] + (L[k][1] - c[1]) * f) for k in SKULL_RING_ROW]
    P.append(L[159])
    return P


def open_strip(g, P, a, b):
    """Triangles between two open polylines running the same way, from the edge joining their
    first points to the one joining their last points; each step takes the shorter diagonal."""
    tris, i, j = [], 0, 0
    while i < len(a) - 1 or j < len(b) - 1:
        advance_a = j == len(b) - 1 or (i < len(a) - 1 and
                                        math.dist(P[a[i + 1]], P[b[j]]) <=
                                        math.dist(P[a[i]], P[b[j + 1]]))
        if advance_a:
            tris.append(oriented(g, P, (a[i], a[i + 1], b[j])))
            i += 1
        else:
            tris.append(oriented(g, P, (a[i], b[j + 1], b[j])))
            j += 1
    return tris


def skull_grid(g):
    P = lay_skull(g.template_points())
    rings = [[SKULL_FIRST_RING + 31 * k + i for i in range(31)] for k in range(5)]
    tris = lattice(g, P, rings)
    # The forehead outline, image-right to image-left, its top being the last point.
    outline = list(range(3, 12)) + [SKULL_LAST] + list(range(12, 21))
    tris += open_strip(g, P, outline, rings[0])
    # The fixed forehead: the outline, then the lower row back with the two side pulled points.
    lower = [28, 27, 26, 25, 2, 0, 24, 23, 22, 21]
    loop = outline + lower
    tris += [oriented(g, P, (1, loop[k], loop[(k + 1) % len(loop)])) for k in range(len(loop))]
    return P, sorted(g.canonical(t) for t in tris)


def tables(g):
    return [
        ("eyebrow", "kEyeBrowTransGridIndices", lambda: eyebrow_grid(g), 72),
        ("hairline", "kHairLineTransGridIndices", lambda: hairline_grid(g), 235),
        ("skull", "kSkullGridIndices", lambda: skull_grid(g), 317),
    ]
