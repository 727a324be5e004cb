#!/usr/bin/python3
"""Authors the stored tone curves into service/image/PSContrastBrightnessTables.inc.

447 curves of 256 bytes, in store order: brightening k = 1 .. 150, darkening k = -1 .. -150,
raising contrast c = 3 .. 100, the identity, lowering contrast c = -3 .. -50.

Only a few rows of each family are fixed (ANCHORS_*: the entry at the inputs of INPUTS).
Each fixed row becomes a smooth monotone curve (monotone cubic Hermite interpolation through
its entries); the curves between two fixed rows are the linear blend of their neighbours,
entry by entry, rounded. So every curve is monotone in its input, every entry is monotone in
the setting, and the fixed rows come out exactly. Contrast curves are built on 0 .. 127 and
completed by the point symmetry about 127.5; a lowering curve is 2 * i minus the raising
curve of the same size. The script checks every property the library relies on and refuses
to write a table that breaks one.

  /usr/bin/python3 tools/gen_contrast_brightness.py [--output FILE]
"""

import argparse
import os
import sys

INPUTS = [16, 32, 64, 96, 128, 160, 192, 224, 240]

ANCHORS_BRIGHTNESS = {
    1: [16, 32, 64, 97, 129, 161, 194, 225, 241],
    15: [18, 35, 70, 106, 141, 176, 209, 236, 247],
    75: [26, 51, 103, 152, 191, 219, 238, 249, 253],
    150: [41, 82, 162, 214, 239, 249, 253, 254, 255],
    -1: [16, 32, 64, 95, 127, 159, 190, 223, 239],
    -15: [15, 29, 58, 87, 116, 145, 175, 209, 229],
    -75: [10, 20, 40, 60, 80, 102, 129, 168, 197],
    -150: [6, 12, 25, 37, 50, 63, 79, 106, 131],
}
# The strongest darkening curve keeps its steep last step: 214 at input 254.
EXTRA_BRIGHTNESS = {-150: [(254, 214)]}

ANCHORS_CONTRAST = {
    3: [16, 31, 63, 95, 128, 161, 193, 225, 240],
    10: [15, 30, 62, 94, 128, 162, 194, 226, 241],
    25: [13, 27, 58, 91, 128, 165, 198, 228, 243],
    50: [11, 23, 52, 87, 128, 169, 204, 233, 245],
    100: [5, 14, 40, 78, 128, 178, 216, 242, 250],
}

SIZE = 256


def pchip(xs, ys, x):
    """Monotone cubic Hermite interpolation (Fritsch-Carlson) at x, for increasing xs."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    for i in range(1, n - 1):
        if d[i - 1] * d[i] <= 0:
            m[i] = 0.0
        else:
            w1 = 2 * h[i] + h[i - 1]
            w2 = h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])
    m[0] = end_slope(h[0], h[1], d[0], d[1]) if n > 2 else d[0]
    m[-1] = end_slope(h[-1], h[-2], d[-1], d[-2]) if n > 2 else d[-1]
    out = []
    for v in x:
        i = 0
        while i < n - 2 and v > xs[i + 1]:
            i += 1
        t = (v - xs[i]) / h[i]
        t2, t3 = t * t, t * t * t
        out.append((2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * h[i] * m[i] +
                   (-2 * t3 + 3 * t2) * ys[i + 1] + (t3 - t2) * h[i] * m[i + 1])
    return out


def end_slope(h0, h1, d0, d1):
    m = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1)
    if m * d0 <= 0:
        return 0.0
    if d0 * d1 <= 0 and abs(m) > abs(3 * d0):
        return 3 * d0
    return m


def brightness_curve(k):
    points = {0: 0.0, 255: 255.0}
    for x, y in zip(INPUTS, ANCHORS_BRIGHTNESS[k]):
        points[x] = float(y)
    for x, y in EXTRA_BRIGHTNESS.get(k, []):
        points[x] = float(y)
    xs = sorted(points)
    curve = pchip(xs, [points[x] for x in xs], range(SIZE))
    # Stay on the side of the identity the direction asks for.
    if k > 0:
        return [max(v, float(i)) for i, v in enumerate(curve)]
    return [min(v, float(i)) for i, v in enumerate(curve)]


def contrast_half(c):
    """The raising curve on inputs 0 .. 127; the upper half follows by symmetry."""
    points = {0: 0.0, 127: 127.0}
    for x, y in zip(INPUTS, ANCHORS_CONTRAST[c]):
        if x < 128:
            points[x] = float(y)
        else:
            points[255 - x] = 255.0 - y
    xs = sorted(points)
    ys = [points[x] for x in xs]
    # One knot past the centre (128 -> 128) so the slope at 127 is an inner one.
    curve = pchip(xs + [128], ys + [128.0], range(128))
    return [min(v, float(i)) for i, v in enumerate(curve)]


def blend_family(anchors, values, build, stronger):
    """Curves for every value, blending the built curves of the anchors around it.

    stronger(side, a, b) is the entry of the stronger of two curves (side: sign of the
    setting)."""
    built = {a: build(a) for a in anchors}
    keys = sorted(anchors)
    # Between their knots two smooth anchor curves may cross; clip each to its weaker
    # neighbour (from the centre outwards) so every blend stays ordered at every entry.
    for side in (1, -1):
        chain = sorted((a for a in keys if a * side > 0), key=abs)
        for weak, strong in zip(chain, chain[1:]):
            built[strong] = [stronger(side, w, s) for w, s in zip(built[weak], built[strong])]
    out = {}
    for v in values:
        if v in built:
            out[v] = [round_half_up(x) for x in built[v]]
            continue
        lo = max(a for a in keys if a < v)
        hi = min(a for a in keys if a > v)
        t = (v - lo) / (hi - lo)
        out[v] = [round_half_up((1 - t) * a + t * b) for a, b in zip(built[lo], built[hi])]
    return out


def round_half_up(v):
    return int(v + 0.5 + 1e-9)


def build_tables():
    identity = list(range(SIZE))
    bright = blend_family(
        list(ANCHORS_BRIGHTNESS) + [0], list(range(1, 151)) + list(range(-1, -151, -1)),
        lambda k: [float(i) for i in identity] if k == 0 else brightness_curve(k),
        lambda side, a, b: max(a, b) if side > 0 else min(a, b))
    # Raising contrast lowers the lower half.
    half = blend_family(list(ANCHORS_CONTRAST), range(3, 101), contrast_half,
                        lambda side, a, b: min(a, b))
    raise_c = {}
    for c, lower in half.items():
        raise_c[c] = lower + [255 - lower[255 - i] for i in range(128, SIZE)]
    lower_c = {c: [2 * i - raise_c[c][i] for i in range(SIZE)] for c in range(3, 51)}

    rows = []
    rows += [("brightness k = %d" % k, bright[k]) for k in range(1, 151)]
    rows += [("brightness k = %d" % k, bright[k]) for k in range(-1, -151, -1)]
    rows += [("contrast c = %d" % c, raise_c[c]) for c in range(3, 101)]
    rows += [("identity", identity)]
    rows += [("contrast c = %d" % -c, lower_c[c]) for c in range(3, 51)]
    check(bright, raise_c, lower_c, identity)
    return rows


def fail(msg):
    sys.exit("gen_contrast_brightness: " + msg)


def check(bright, raise_c, lower_c, identity):
    curves = dict(("b%d" % k, v) for k, v in bright.items())
    curves.update(("c%d" % c, v) for c, v in raise_c.items())
    curves.update(("c%d" % -c, v) for c, v in lower_c.items())
    for name, t in curves.items():
        if len(t) != SIZE or t[0] != 0 or t[255] != 255:
            fail("%s: end points" % name)
        if any(t[i + 1] < t[i] for i in range(SIZE - 1)) or min(t) < 0 or max(t) > 255:
            fail("%s: not monotone or out of range" % name)
    for k, t in bright.items():
        if any((v < i) if k > 0 else (v > i) for i, v in enumerate(t)):
            fail("brightness %d: wrong side of the identity" % k)
    ks = list(range(-150, 0)) + [0] + list(range(1, 151))
    full = dict(bright)
    full[0] = identity
    for a, b in zip(ks, ks[1:]):
        if any(x > y for x, y in zip(full[a], full[b])):
            fail("brightness %d -> %d: an entry falls" % (a, b))
        if full[a] == full[b]:
            fail("brightness %d -> %d: no entry changes" % (a, b))
    for c, t in list(raise_c.items()) + list(lower_c.items()):
        if any(t[255 - i] != 255 - t[i] for i in range(SIZE)) or t[127] != 127 or t[128] != 128:
            fail("contrast %d: not symmetric about the centre" % c)
    cs = list(range(3, 101))
    prev = identity
    for c in cs:
        t = raise_c[c]
        if any(t[i] > prev[i] for i in range(128)) or any(t[i] < prev[i] for i in range(128, SIZE)):
            fail("contrast %d: weaker than the one before" % c)
        prev = t
    for k, anchors in ANCHORS_BRIGHTNESS.items():
        if [bright[k][x] for x in INPUTS] != anchors:
            fail("brightness %d: fixed row not met" % k)
    if bright[-150][254] != 214:
        fail("brightness -150: last step")
    for c, anchors in ANCHORS_CONTRAST.items():
        if [raise_c[c][x] for x in INPUTS] != anchors:
            fail("contrast %d: fixed row not met" % c)


def render(rows):
    lines = [
        "// Written by tools/gen_contrast_brightness.py; edit the script, not this file.",
        "// The stored tone curves in store order, one brace-enclosed row of 256 bytes each.",
    ]
    for name, t in rows:
        lines.append("// " + name)
        body = [", ".join("%3d" % v for v in t[i:i + 16]) for i in range(0, SIZE, 16)]
        lines.append("{" + ",\n ".join(body) + "},")
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "service", "image", "PSContrastBrightnessTables.inc")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=default)
    args = parser.parse_args()
    rows = build_tables()
    if len(rows) != 447:
        fail("%d curves" % len(rows))
    with open(args.output, "w") as f:
        f.write(render(rows))


if __name__ == "__main__":
    main()
