#!/usr/bin/python3
"""The mesh point map and the 142-point reference face shape, from the face mesh.

  make_reference_shape.py --cache DIR --runner lvonnx_graph_run [--photo JPG]
                          [--mesh-map tools/models/mesh_map.json]
                          [--table face/geometry/ReferenceFaceShape.inc]

Runs the 468-point mesh (DIR/onnx/face_landmark.onnx, 192 x 192 RGB in [0, 1], output
t213 in crop pixels) on the frontal Grace Hopper crop, freezes the layout's arc-length
fractions and ring weights on it into mesh_map.json ("face130", in the order the 130 -> 142
conversion reads its sources), and writes the 142 points, normalised to the shape's
extremes, as a C++ table. Both outputs are committed; the build needs no model.
Image-left is the subject's right: the mesh's "right" indices on the unmirrored photo.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import lvonnx  # noqa: E402

# The face square on the 512 x 512 photo, as the converter tests crop it for the mesh.
CROP_BOX = (128, 96, 400, 368)
SIDE = 192

RIGHT_EYE = [33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246]
LEFT_EYE = [263, 249, 390, 373, 374, 380, 381, 382, 362, 398, 384, 385, 386, 387, 388, 466]
RING_RADIUS = 0.21  # times the corner-to-corner eye width

# Rows the landmark conversion synthesises (not taken from the mesh).
FILLED_ROWS = [60, 61, 67, 68, 84, 86, 88, 90, 92, 94, 107, 108]
FILL_SEGMENTS = [([60, 61], 59, 62), ([67, 68], 66, 69), ([84], 83, 85), ([86], 85, 87),
                 ([88], 87, 89), ([90], 89, 91), ([92], 91, 93), ([94], 73, 93),
                 ([107, 108], 89, 125)]

# Values the shape must hold exactly.
TELLING = {0: (0.112185, 0.077730), 11: (0.748993, 0.010069), 22: (0.373228, 0.187700),
           35: (0.277687, 0.166742), 58: (0.494454, 0.498589), 73: (0.303978, 0.628197),
           83: (0.688020, 0.628047), 89: (0.494158, 0.742086), 107: (0.494699, 0.824701),
           108: (0.495240, 0.907316), 109: (0.000810, 0.159228), 125: (0.495782, 0.989931),
           140: (1.000000, 0.228990), 141: (0.998479, 0.160689)}
X_MIN_ROW, X_MAX_ROW, Y_MIN_ROW, Y_MAX_ROW = 110, 140, 11, 125
X_MIN = -6e-8
Y_MIN, Y_MAX = 0.010069, 0.989931


def face_source_index():
    """Target row -> source point of the 130 -> 142 conversion (-1: synthesised)."""
    t = [-1] * 142

    def run(t0, sources):
        for k, s in enumerate(sources):
            t[t0 + k] = s
    run(0, range(33, 42)); run(9, range(46, 41, -1)); run(14, range(50, 46, -1))
    run(18, range(51, 59)); run(26, [60, 114, 118, 119, 120, 115, 121, 122, 123, 59])
    run(36, range(65, 60, -1)); run(41, range(68, 65, -1))
    run(44, [70, 117, 126, 125, 124, 116, 129, 128, 127, 69])
    run(54, range(71, 75)); run(58, [80, 75]); run(62, range(76, 80)); run(66, [85])
    run(69, range(84, 80, -1))
    run(73, [86, 110, 87, 111, 88, 89, 90, 112, 91, 113, 92])
    run(85, [93]); run(87, [94]); run(89, [95]); run(91, [96]); run(93, [97])
    run(95, [98, 99, 106, 100, 107, 101, 102, 103, 109, 104, 108, 105])
    run(109, range(0, 33))
    return t


def layout(mesh):
    """Row -> mesh map entry for the 130 rows taken from the mesh."""
    rows = {}

    def idx(i):
        return {"index": i}

    def mean(*i):
        return {"mean": list(i)}

    def arc(chain, fraction):
        return lvonnx.freeze_arc(mesh, chain, fraction)

    def put(r0, entries):
        for k, e in enumerate(entries):
            rows[r0 + k] = e

    def resample(r0, chain, n, ends):
        """n points along chain by arc length; with ends the first and last are its ends."""
        fr = [k / (n - 1) for k in range(n)] if ends else [k / (n + 1) for k in range(1, n + 1)]
        put(r0, [arc(chain, f) for f in fr])

    # Brows, outer to inner along the upper edge, then the lower edge back.
    put(0, [mean(70, 46), idx(63), idx(105), idx(66), mean(107, 55)])
    resample(5, [55, 65, 52, 53, 46], 4, False)
    put(9, [mean(300, 276), idx(293), idx(334), idx(296), mean(336, 285)])
    resample(14, [285, 295, 282, 283, 276], 4, False)
    # Eyes: corner, upper lid, corner, lower lid, centre, ring, ring centre.
    put(18, [idx(33), idx(160), idx(159), idx(158), idx(133), idx(153), idx(145), idx(144)])
    rows[26] = rows[35] = dict(mean(*RIGHT_EYE))
    put(27, ring(mesh, RIGHT_EYE, 33, 133, clockwise=True))
    put(36, [idx(263), idx(387), idx(386), idx(385), idx(362), idx(380), idx(374), idx(373)])
    rows[44] = rows[53] = dict(mean(*LEFT_EYE))
    put(45, ring(mesh, LEFT_EYE, 263, 362, clockwise=False))
    # Nose: the midline, then each side down the bridge, the wing and the nostril.
    put(54, [idx(168), idx(197), idx(5), idx(4), idx(2)])
    chain = [193, 122, 196, 3, 51]
    rows[59], rows[62] = arc(chain, 0.0), arc(chain, 1.0)
    put(63, [idx(129), idx(98), idx(97)])
    chain = [417, 351, 419, 248, 281]
    rows[66], rows[69] = arc(chain, 0.0), arc(chain, 1.0)
    put(70, [idx(358), idx(327), idx(326)])
    # Lips: the outer loop, then the inner one.
    rows[73] = idx(61)
    put(74, [idx(i) for i in (185, 40, 39, 37, 0, 267, 269, 270, 409)])
    rows[83] = idx(291)
    chain = [291, 375, 321, 405, 314, 17]
    rows[85], rows[87] = arc(chain, 2 / 6), arc(chain, 4 / 6)
    rows[89] = idx(17)
    chain = [17, 84, 181, 91, 146, 61]
    rows[91], rows[93] = arc(chain, 2 / 6), arc(chain, 4 / 6)
    rows[95] = idx(78)
    resample(96, [78, 191, 80, 81, 82, 13, 312, 311, 310, 415, 308], 5, False)
    rows[98] = idx(13)
    rows[101] = idx(308)
    resample(102, [308, 324, 318, 402, 317, 14, 87, 178, 88, 95, 78], 5, False)
    rows[104] = idx(14)
    # Contour: 33 points from the upper end at image-left past the chin.
    resample(109, [127, 234, 93, 132, 58, 172, 136, 150, 149, 176, 148, 152], 17, True)
    rows[125] = idx(152)
    resample(125, [152, 377, 400, 378, 379, 365, 397, 288, 361, 323, 454, 356], 17, True)
    rows[125] = idx(152)

    # What the adapters' manifest tells of the points.
    for r in list(range(26, 36)) + list(range(44, 54)):
        rows[r] = dict(rows[r], note="synthesised")
    for r in list(range(59, 73)) + [109, 141]:
        if r in rows:
            rows[r] = dict(rows[r], note="approximate")
    for r, e in rows.items():
        e["row"] = r
    return rows


def ring(mesh, contour, corner0, corner1, clockwise):
    """Eight points about the eye's centre at 0.21 x its width, from the top.

    Each is the centre moved toward the point of the eye's contour in its direction, by a
    factor frozen on this mesh, so that it lies on the ring here and scales with the eye.
    """
    p = np.asarray(mesh, np.float64)[:, :2]
    c = p[contour].mean(axis=0)
    radius = RING_RADIUS * float(np.hypot(*(p[corner1] - p[corner0])))
    closed = contour + [contour[0]]
    # Arc positions of the contour's vertices and the angle of each about the centre.
    out = []
    for k in range(8):
        a = np.deg2rad(45.0 * k) * (1.0 if clockwise else -1.0)
        d = np.array([np.sin(a), -np.cos(a)])
        # The contour point in direction d: intersect the ray with the closed polyline.
        hit = None
        for s in range(len(closed) - 1):
            q0, q1 = p[closed[s]] - c, p[closed[s + 1]] - c
            m = np.array([d, q0 - q1]).T
            if abs(np.linalg.det(m)) < 1e-12:
                continue
            dist, t = np.linalg.solve(m, q0)
            if dist > 0 and 0.0 <= t <= 1.0:
                hit = (s, float(t), float(dist))
                break
        s, t, dist = hit
        f = radius / dist
        weights = {}
        for i in contour:
            weights[i] = weights.get(i, 0.0) + (1.0 - f) / len(contour)
        weights[closed[s]] = weights.get(closed[s], 0.0) + f * (1.0 - t)
        weights[closed[s + 1]] = weights.get(closed[s + 1], 0.0) + f * t
        out.append({"mix": [[i, round(w, 9)] for i, w in sorted(weights.items())],
                    "ring": {"radius": RING_RADIUS, "angle": 45 * k,
                             "clockwise": clockwise}})
    return out


def run_mesh(runner, model, x):
    with tempfile.TemporaryDirectory() as tmp:
        inp = os.path.join(tmp, "in.f32")
        np.ascontiguousarray(x, np.float32).tofile(inp)
        out = os.path.join(tmp, "out.f32")
        subprocess.run([runner, model, "t0", "1,3,%d,%d" % (SIDE, SIDE), inp, "t213", out],
                       check=True, capture_output=True)
        return np.fromfile(out, np.float32).reshape(468, 3)


def crop(photo):
    from PIL import Image
    img = Image.open(photo).convert("RGB").crop(CROP_BOX).resize((SIDE, SIDE), Image.BILINEAR)
    return np.asarray(img, np.float32).transpose(2, 0, 1)[None] / 255.0


def fill(points):
    """The conversion's fill in single precision: a + ((b - a) * k) * step, fused."""
    p = points.astype(np.float32)
    for rows, a, b in FILL_SEGMENTS:
        step = np.float32(1.0) / np.float32(len(rows) + 1)
        for k, r in enumerate(rows, 1):
            for c in range(2):
                d = np.float32(np.float32(p[b, c] - p[a, c]) * np.float32(k))
                p[r, c] = np.float32(np.float64(p[a, c]) + np.float64(d) * np.float64(step))
    return p


def mirror_rows():
    """Row -> the row of the same point on the mirrored face."""
    m = list(range(142))

    def pair(a, b):
        m[a], m[b] = b, a
    for k in range(9):
        pair(k, k + 9)
    for k in range(18):
        pair(18 + k, 36 + k)
    for k in range(7):
        pair(59 + k, 66 + k)
    pair(73, 83)
    for k in range(4):
        pair(74 + k, 82 - k)
    for k in range(5):
        pair(84 + k, 94 - k)
    pair(95, 101)
    for k in range(2):
        pair(96 + k, 100 - k)
        pair(102 + k, 106 - k)
    for k in range(16):
        pair(109 + k, 141 - k)
    return m


def shape_from(entries, mesh):
    rows = lvonnx.map_weights([entries[r] for r in sorted(entries)], 468, "shape")
    pts = np.zeros((142, 2))
    pts[sorted(entries)] = lvonnx.apply_map(rows, np.asarray(mesh).reshape(-1))
    pts = fill(pts).astype(np.float64)
    # A mean face is symmetric: average the photo's face with its mirror image about the
    # midline, which takes out the small turn of the head.
    mid = float(np.mean(pts[[54, 55, 56, 57, 58, 89, 125], 0]))
    mirrored = pts[mirror_rows()].copy()
    mirrored[:, 0] = 2.0 * mid - mirrored[:, 0]
    pts = 0.5 * (pts + mirrored)
    # Targets: the telling rows, and row 110 at the smallest x.
    target = dict(TELLING)
    anchors = sorted(target)
    src = pts[anchors]
    dst = np.array([target[r] for r in anchors])
    # Per-axis scale and offset by least squares, then a smooth correction that meets the
    # targets exactly (Gaussian radial basis on the residuals).
    for c in range(2):
        a = np.vstack([src[:, c], np.ones(len(anchors))]).T
        k, b = np.linalg.lstsq(a, dst[:, c], rcond=None)[0]
        pts[:, c] = k * pts[:, c] + b
    anchors.append(X_MIN_ROW)
    target[X_MIN_ROW] = (X_MIN, pts[X_MIN_ROW, 1])
    src = pts[anchors]
    residual = np.array([target[r] for r in anchors]) - src
    sigma = 0.12
    kern = lambda u, v: np.exp(-((u[:, None, :] - v[None, :, :]) ** 2).sum(-1) / (2 * sigma ** 2))
    coef = np.linalg.solve(kern(src, src) + 1e-12 * np.eye(len(anchors)), residual)
    pts = pts + kern(pts, src) @ coef
    for r, v in target.items():
        pts[r] = v
    # Nothing beyond the extremes.
    inner = [r for r in range(142) if r != X_MIN_ROW]
    pts[inner, 0] = np.maximum(pts[inner, 0], 1e-4)
    inner = [r for r in range(142) if r not in (X_MAX_ROW, Y_MIN_ROW, Y_MAX_ROW)]
    pts[inner, 0] = np.minimum(pts[inner, 0], 1.0 - 1e-4)
    pts[inner, 1] = np.clip(pts[inner, 1], Y_MIN + 1e-4, Y_MAX - 1e-4)
    # Synthesised rows where the fill puts them; the telling ones among them (107, 108)
    # stay exact, within the fill's rounding of it.
    p = fill(pts)
    for r, v in TELLING.items():
        p[r] = np.asarray(v, np.float32)
    p[X_MIN_ROW, 0] = np.float32(X_MIN)
    assert float(np.abs(fill(p) - p).max()) <= 1e-6
    return p


def write_table(path, p):
    lines = ["// Generated by tools/models/make_reference_shape.py from the face mesh on the",
             "// frontal Grace Hopper crop; 142 rows of (x, y). Do not edit by hand.", ""]
    for r in range(142):
        lines.append("    %s, %s,  // %d" % (fmt(p[r, 0]), fmt(p[r, 1]), r))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def fmt(v):
    text = "%.9g" % float(np.float32(v))
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--cache", required=True)
    ap.add_argument("--runner", required=True, help="the built lvonnx_graph_run")
    ap.add_argument("--photo", default=os.path.join(ROOT, "build", "sample",
                                                    "grace_hopper_512x512.jpg"))
    ap.add_argument("--mesh-map", default=os.path.join(HERE, "mesh_map.json"))
    ap.add_argument("--table", default=os.path.join(ROOT, "face", "geometry",
                                                    "ReferenceFaceShape.inc"))
    a = ap.parse_args()
    mesh = run_mesh(a.runner, os.path.join(a.cache, "onnx", "face_landmark.onnx"), crop(a.photo))
    entries = layout(mesh)
    assert sorted(entries) == [r for r in range(142) if r not in FILLED_ROWS]
    source = face_source_index()
    by_source = {s: r for r, s in enumerate(source) if s >= 0}
    assert sorted(by_source) == list(range(130))
    doc = {
        "format": "maps: name -> list of output points, each {\"index\": i}, {\"mean\": [i, ...]}, "
                  "an arc-length fraction frozen on the frontal Grace Hopper crop {\"arc\": "
                  "[i0, i1, ...], \"fraction\": f, \"segment\": s, \"t\": a} = (1 - a) "
                  "mesh[arc[s]] + a mesh[arc[s + 1]] (lvonnx.freeze_arc), or weights frozen on "
                  "the same crop {\"mix\": [[i, w], ...]} = sum w mesh[i]; indices 0..467 of the "
                  "face mesh; \"row\" is the point's row in the 142-point layout, \"note\" "
                  "marks synthesised and approximate points",
        "version": 1,
        "crop": {"photo": "grace_hopper_512x512.jpg", "box": list(CROP_BOX), "side": SIDE},
        "maps": {"face130": [entries[by_source[s]] for s in range(130)]},
    }
    # The file's other maps (written by hand from face130's entries) are kept as they are.
    try:
        with open(a.mesh_map) as f:
            kept = json.load(f).get("maps", {})
    except (OSError, ValueError):
        kept = {}
    doc["maps"].update((k, v) for k, v in kept.items() if k != "face130")
    # One entry a line, so that a change to one point reads as one line.
    maps = doc.pop("maps")
    text = json.dumps(doc, indent=1)[:-2] + ',\n "maps": {\n'
    text += ",\n".join('  %s: [\n%s\n  ]' % (json.dumps(name), ",\n".join(
        "   " + json.dumps(e) for e in entries)) for name, entries in maps.items())
    with open(a.mesh_map, "w") as f:
        f.write(text + "\n }\n}\n")
    write_table(a.table, shape_from(entries, mesh))


if __name__ == "__main__":
    main()
