"""The lower-face grids: philtrum (94 points), middle court (92), lower court (90) and chin
(105), laid on the template face as their generators lay them with the default spread 0.3
and ring weights 1.0 and 2.0.

Each grid's Delaunay triangulation has its flattest border triangles carved away down to
the grid's count, as the nose's is; a carved triangle only ever filled a concave part of
the border, outside the moved region.
"""

SPREAD = 0.3
RING_WEIGHTS = (1.0, 2.0)


def along(a, b, t):
    return (a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]))


def push(p, centre, amount):
    return (p[0] + (p[0] - centre[0]) * amount, p[1] + (p[1] - centre[1]) * amount)


def lay_philtrum(g, L, spread=SPREAD, weights=RING_WEIGHTS):
    P = [along(L[125], L[137], k / 10.0) for k in range(1, 10)]
    P += g.catmull_rom([L[i] for i in (125, 190, 78, 80, 210, 137)], 11)
    centre = g.mid(L[131], L[58])
    P += [push(L[m], centre, 0.4 * spread) for m in range(122, 141)]
    for w in weights:
        P += [push(L[m], L[79], spread * w) for m in range(121, 142)]
    guide = [L[i] for i in (121, 187, 188, 59, 208, 207, 141)]
    guide[3] = along(L[59], L[111], 0.200001)
    P += g.catmull_rom(guide, 13)
    assert len(P) == 94
    return P


ATRIUM_MOVED = [58, 59, 63, 64, 66, 70, 71, 73] + list(range(74, 108))
ATRIUM_HELD = [142, 143, 144, 62, 69,
               117, 176, 179, 180, 182, 183, 185, 186, 188, 190,
               145, 196, 199, 200, 202, 203, 205, 206, 208, 210]


def lay_atrium(g, L):
    P = [L[m] for m in range(118, 142)] + [L[57]]
    P += [L[m] for m in ATRIUM_MOVED]
    P += [L[m] for m in ATRIUM_HELD]
    assert len(P) == 92, len(P)
    return P


def lay_lower_court(g, L, spread=SPREAD, weights=RING_WEIGHTS):
    P = [L[m] for m in range(121, 142)]
    P += [push(L[m], L[79], spread * weights[0]) for m in range(124, 139)]
    P += [along(L[m], L[90], 0.35) for m in range(122, 141)]
    P += [push(L[m], L[79], spread * weights[1]) for m in range(121, 142)]
    guide = g.catmull_rom([L[i] for i in (121, 187, 188, 59, 208, 207, 141)], 13)
    P += guide[1:-1] + [L[119], L[57], L[143]]
    assert len(P) == 90, len(P)
    return P


CHIN_UPPER = [189, 218, 219, 220, 221, 222, 223, 224, 209]
CHIN_HELD = [74] + list(range(84, 96)) + [79, 119, 120, 142, 143, 185, 186, 187, 188, 205,
                                           206, 207, 208]


def lay_chin(g, L, spread=SPREAD, weights=RING_WEIGHTS):
    P = [L[m] for m in CHIN_UPPER] + [L[m] for m in range(121, 142)]
    P += [L[m] for m in range(211, 218)]
    for w in weights:
        P += [push(L[m], L[79], spread * w) for m in range(121, 142)]
    P += [L[m] for m in CHIN_HELD]
    assert len(P) == 105, len(P)
    return P


def carved(g, pts, count):
    return sorted(g.canonical(t) for t in g.carve(pts, g.delaunay(pts), count))


def tables(g):
    L = g.template_points()

    def grid(lay, count):
        return lambda: (lambda pts: (pts, carved(g, pts, count)))(lay(g, L))

    return [
        ("philtrum", "kPhiltrumTransGridIndices", grid(lay_philtrum, 152), 152),
        ("middle court", "kAtriumGridIndices", grid(lay_atrium, 153), 153),
        ("lower court", "kLowerCourtGridIndices", grid(lay_lower_court, 141), 141),
        ("chin", "kChinGridIndices", grid(lay_chin, 170), 170),
    ]
