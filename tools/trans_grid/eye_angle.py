"""The eye angle polygon: 20 points per eye, cut into 27 triangles (81 indices) that serve
both eyes.

Point 0 is the eye centre, points 1-8 every second eye contour point pushed out from the
centre by 1.2 times its distance, points 9-19 dense points round the eye, in turn round it
from the outer corner's side; the right eye's are the left eye's mirrored, so one table
indexes both (wound the other way on the right eye). The table is the Delaunay triangulation
of the left eye's polygon on the template; the eleven outer points are its hull.
"""

import math

CONTOUR = {"left": (36, 20), "right": (53, 37)}
PUSH = 1.2
SURROUND = {
    "left": [301, 169, 238, 240, 54, 67, 57, 63, 182, 177, 248],
    "right": [279, 150, 244, 242, 54, 60, 57, 70, 202, 197, 276],
}


def lay_angle(dense, eye):
    centre_index, contour = CONTOUR[eye]
    c = dense[centre_index]
    pts = [c]
    for k in range(8):
        p = dense[contour + 2 * k]
        pts.append((c[0] + (p[0] - c[0]) * PUSH, c[1] + (p[1] - c[1]) * PUSH))
    pts += [dense[i] for i in SURROUND[eye]]
    assert len(pts) == 20
    return pts


def angle_grid(g):
    dense = g.template_points()
    left = lay_angle(dense, "left")
    right = lay_angle(dense, "right")
    tris = sorted(g.canonical(t) for t in g.delaunay(left))
    # One table for both eyes: on the mirrored right eye every triangle turns the other way.
    for t in tris:
        if g.orient(right[t[0]], right[t[1]], right[t[2]]) >= -g.MIN_AREA:
            raise SystemExit(f"eye angle: triangle {t} does not mirror onto the right eye")
    return left, tris


def tables(g):
    return [("eye angle", "kEyeAngleTransGridIndices", lambda: angle_grid(g), 27)]
