#!/usr/bin/env python3
"""Authors the pseudo-3D relighting mesh tables into service/face/PanoLightPseudo3DTables.inc.

The mesh has 283 builder points made from a face's 194 landmarks (P n is landmark n, B n
builder point n), in ten stages:
  0-32     P109-P141, the jaw line;
  33-105   copies in COPY_ORDER: brows, eye contours, eye and iris centres (59, 60, 69, 70),
           the nose with both nostrils (79, 81), the inner lip, mouth corners and lip centres;
  106-128  the forehead row: 0.6667 P(142 + k) + 0.3333 P190;
  129-149  the image-left cheek: (P109 + P18) / 2, then four rows from the jaw to the nose
           and mouth corner, each the inner 5 of 7 chord samples;
  150-170  the image-right cheek, mirrored;
  171-186  the chin: thirds between eight jaw points and the lower-lip centre P89;
  187-210  the outer lip: the inner 3 of 5 chord samples of each lip quarter (187-198), then
           their midpoints with the nose tip P58 (upper quarters) or the chin P108 (lower);
  211-226  four eye-lid groups of four: samples 1, 2, 4, 5 of 7 chord samples through the
           lid's corner, middle and corner when the group's openness flag is set, else
           straight points 0.5 A + 0.5 M, 0.7499 M + 0.2501 B, 0.4998 M + 0.5002 B and
           0.2497 M + 0.7503 B;
  227-234  midpoints between the lower brow edges and the upper lids;
  235-258  the outer ring: seven forehead-row points pushed out from P54 and the jaw points
           P109, P111, ..., P141 scaled out from (P55 + P56) / 2 by 1 + 0.41 e (e = 3);
  259-282  the outer ring again (in no triangle).
Mesh vertex i is builder point REMAP(i). The texture coordinates are the mesh vertices of
the mode-1 template face of ModelFace2DTables.inc mapped into [0.001, 0.999]. The 487
triangles are two layers: the face, a constrained Delaunay triangulation of every used
point except the inner lip, bounded by the outer ring (456 triangles), then the mouth, a
triangulation of the inner lip inside a nine-point outer-lip polygon (31 triangles) drawn
over it. Vertices 59, 60, 69, 70, 79, 81 and 259-282 are in no triangle. The script
refuses to write tables that break any of these properties.

Usage: tools/gen_pseudo3d_mesh.py [--output service/face/PanoLightPseudo3DTables.inc]
"""

import argparse
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_face_template as face  # noqa: E402  (the triangulation helpers)
import gen_neck_mesh as neck  # noqa: E402  (the template reader)

POINTS, TEXTURED, TRIANGLES = 283, 259, 487
EXPANSION = 3.0
UNUSED = (59, 60, 69, 70, 79, 81)
BUILDER = 256  # a source index at or above this is builder point (index - BUILDER)

COPY_ORDER = (list(range(0, 18)) + list(range(18, 26)) + [26, 35] + list(range(36, 44)) +
              [44, 53] + [54, 55, 56, 57, 58, 59, 60, 61, 65, 62, 72, 63, 64, 66, 67, 68, 69,
                          70, 71] + list(range(95, 107)) + [73, 83, 78, 89])
INNER_LIP = list(range(90, 102))  # builder points of P95-P106

# (out, a, b, wa, wb): B out = wa A + wb B; a source below BUILDER is a landmark.
BLENDS = []
for k in range(23):
    BLENDS.append((106 + k, 142 + k, 190, 0.6667, 0.3333))
BLENDS.append((129, 109, 18, 0.5, 0.5))
BLENDS.append((150, 141, 36, 0.5, 0.5))
for k, jaw in enumerate((118, 120, 122, 124, 126, 128, 130, 132)):
    BLENDS.append((171 + 2 * k, jaw, 89, 0.6667, 0.3333))
    BLENDS.append((172 + 2 * k, jaw, 89, 0.3334, 0.6666))
for k in range(12):
    BLENDS.append((199 + k, BUILDER + 187 + k, 58 if k < 6 else 108, 0.5, 0.5))
for k, (brow, lid) in enumerate(((8, 19), (7, 20), (6, 21), (5, 22),
                                 (17, 37), (16, 38), (15, 39), (14, 40))):
    BLENDS.append((227 + k, brow, lid, 0.5, 0.5))

# (out, controls, samples, picks): the picked chord samples of the Lagrange curve.
CHORDS = []
for r, (jaw, inner) in enumerate(((112, 61), (115, 63), (118, 64), (121, 73))):
    CHORDS.append((130 + 5 * r, (jaw, inner), 7, (1, 2, 3, 4, 5)))
for r, (jaw, inner) in enumerate(((138, 68), (135, 70), (132, 71), (129, 83))):
    CHORDS.append((151 + 5 * r, (jaw, inner), 7, (1, 2, 3, 4, 5)))
for q, controls in enumerate(((73, 75, 78), (78, 81, 83), (83, 86, 89), (89, 92, 73))):
    CHORDS.append((187 + 3 * q, controls, 5, (1, 2, 3)))

# (out, a, m, b, flag): the eye-lid groups of builder points 211-226.
EYE_GROUPS = [(211, 18, 20, 22, 0), (215, 22, 24, 18, 1), (219, 36, 38, 40, 2),
              (223, 40, 42, 36, 3)]
EYE_CURVE_PICKS = (1, 2, 4, 5)
EYE_STRAIGHT = ((0.5, 0.5), (0.7499, 0.2501), (0.4998, 0.5002), (0.2497, 0.7503))

# (forehead-row builder point, k): pushed out from P54 by 1 + k e.
FOREHEAD_RING = [(109, 0.701), (112, 0.751), (115, 0.5), (117, 0.501), (119, 0.5),
                 (122, 0.751), (125, 0.701)]
JAW_RING_K = 0.41

ALWAYS_FIX = [(18, 20, 19), (20, 22, 21), (40, 38, 39), (38, 36, 37)]
OPENNESS_FIX = [(95, 98, 96), (98, 101, 100), (101, 104, 102), (104, 95, 106),
                (73, 77, 75), (79, 83, 81), (83, 87, 85), (91, 73, 93)]
FIX_RATIO = 0.12

# The outer ring, in order around the face, and the mouth layer's polygon (builder points).
RING = list(range(242, 259)) + list(range(235, 242))
MOUTH_POLYGON = [102, 188, 104, 191, 103, 194, 195, 196, 197]


def remap(i):
    for first, last, target in ((106, 121, 171), (122, 144, 106), (145, 165, 150),
                                (166, 186, 129), (187, 202, 211), (203, 226, 187)):
        if first <= i <= last:
            return target + i - first
    return i


f = face.f32


def fix_landmarks(p):
    p = list(p)
    xs = [q[0] for q in p[:142]]
    ys = [q[1] for q in p[:142]]
    side = f(max(max(xs) - min(xs), max(ys) - min(ys)))
    flags = []

    def fix(a, b, m):
        if not (p[a][0] <= p[m][0] <= p[b][0]):
            p[m] = (f(f(p[a][0] + p[b][0]) / 2), f(f(0.6 * p[a][1]) + f(0.4 * p[b][1])))

    for a, b, m in ALWAYS_FIX:
        fix(a, b, m)
    for a, b, m in OPENNESS_FIX:
        ratio = math.hypot(p[a][0] - p[b][0], p[a][1] - p[b][1]) / side
        if ratio <= FIX_RATIO:
            flags.append(0)
            fix(a, b, m)
        else:
            flags.append(1)
    return p, flags


def chord_samples(controls, count):
    """LagrangeChordSample of the library, in single precision."""
    p0 = controls[0]
    dx, dy = f(controls[-1][0] - p0[0]), f(controls[-1][1] - p0[1])
    d = max(f(math.sqrt(f(dx * dx + dy * dy))), f(0.001))
    c, s = f(dx / d), f(dy / d)
    frame = [(f(f((q[0] - p0[0]) * c) + f((q[1] - p0[1]) * s)),
              f(f((q[1] - p0[1]) * c) - f((q[0] - p0[0]) * s))) for q in controls]
    out = []
    for i in range(count):
        t = f(i / (count - 1))
        pos = f(frame[0][0] + f((frame[-1][0] - frame[0][0]) * t))
        off = 0.0
        for l, fl in enumerate(frame):
            term = fl[1]
            for m, fm in enumerate(frame):
                if m != l:
                    den = f(fl[0] - fm[0])
                    if abs(den) < 0.0001:
                        den = f(0.0001)
                    term = f(term * f(f(pos - fm[0]) / den))
            off = f(off + term)
        out.append((f(p0[0] + f(pos * c) - f(off * s)), f(p0[1] + f(pos * s) + f(off * c))))
    return out


def build(landmarks):
    p, flags = fix_landmarks(landmarks)
    b = [None] * POINTS
    for i in range(33):
        b[i] = p[109 + i]
    for i, n in enumerate(COPY_ORDER):
        b[33 + i] = p[n]

    def src(n):
        return b[n - BUILDER] if n >= BUILDER else p[n]

    def blend(out, a, c, wa, wc):
        pa, pc = src(a), src(c)
        b[out] = (f(f(wa * pa[0]) + f(wc * pc[0])), f(f(wa * pa[1]) + f(wc * pc[1])))

    stage = {out: row for row in BLENDS for out in [row[0]]}
    chords = {row[0]: row for row in CHORDS}
    for out in range(106, 211):
        if out in stage:
            blend(*stage[out])
        elif out in chords:
            _, controls, count, picks = chords[out]
            samples = chord_samples([p[n] for n in controls], count)
            for k, pick in enumerate(picks):
                b[out + k] = samples[pick]
    for out, a, m, c, flag in EYE_GROUPS:
        if flags[flag]:
            samples = chord_samples([p[a], p[m], p[c]], 7)
            for k, pick in enumerate(EYE_CURVE_PICKS):
                b[out + k] = samples[pick]
        else:
            pairs = ((a, m),) + ((m, c),) * 3
            for k, ((wa, wc), (u, v)) in enumerate(zip(EYE_STRAIGHT, pairs)):
                blend(out + k, u, v, wa, wc)
    for out in range(227, 235):
        blend(*stage[out])
    centre = p[54]
    for k, (row, w) in enumerate(FOREHEAD_RING):
        s = f(1.0 + f(w * EXPANSION))
        q = b[row]
        b[235 + k] = (f(centre[0] + f(s * f(q[0] - centre[0]))),
                      f(centre[1] + f(s * f(q[1] - centre[1]))))
    mid = (f(f(p[55][0] + p[56][0]) * 0.5), f(f(p[55][1] + p[56][1]) * 0.5))
    s = f(1.0 + f(JAW_RING_K * EXPANSION))
    for k in range(17):
        q = p[109 + 2 * k]
        b[242 + k] = (f(mid[0] + f(s * f(q[0] - mid[0]))), f(mid[1] + f(s * f(q[1] - mid[1]))))
    for k in range(24):
        b[259 + k] = b[235 + k]
    assert all(q is not None for q in b)
    return b, flags


def constrained(pts, ids, polygon, keep):
    local = {i: pts[i] for i in ids}
    tris = face.delaunay(local, ids)
    mesh = face.Mesh(local, [t if face.orient(*(local[v] for v in t)) > 0 else
                             (t[0], t[2], t[1]) for t in tris])
    for a, c in face.cycle(polygon):
        mesh.insert_constraint(a, c)
    out = []
    for t in mesh.triangles():
        centre = tuple(sum(local[v][k] for v in t) / 3.0 for k in range(2))
        if keep(centre):
            out.append(t)
    return sorted(out, key=lambda t: (min(t), sorted(t)))


def triangulate(b):
    """Both layers over builder points; the face layer first."""
    used = [i for i in range(TEXTURED) if i not in UNUSED]
    face_ids = [i for i in used if i not in INNER_LIP]
    mouth_ids = MOUTH_POLYGON + INNER_LIP
    for i in face_ids:
        if i not in RING and not face.inside(RING, b[i], b):
            raise SystemExit(f"builder point {i} lies outside the outer ring")
    for i in INNER_LIP:
        if not face.inside(MOUTH_POLYGON, b[i], b):
            raise SystemExit(f"inner-lip point {i} lies outside the mouth polygon")
    layer = constrained(b, face_ids, RING, lambda c: face.inside(RING, c, b))
    mouth = constrained(b, mouth_ids, MOUTH_POLYGON, lambda c: face.inside(MOUTH_POLYGON, c, b))
    if len(layer) != 2 * len(face_ids) - len(RING) - 2:
        raise SystemExit(f"face layer has {len(layer)} triangles")
    if len(mouth) != len(MOUTH_POLYGON) + 2 * len(INNER_LIP) - 2:
        raise SystemExit(f"mouth layer has {len(mouth)} triangles")
    return layer + mouth


def check(tris_mesh, texcoords, b):
    if len(tris_mesh) != TRIANGLES:
        raise SystemExit(f"{len(tris_mesh)} triangles, expected {TRIANGLES}")
    used = {v for t in tris_mesh for v in t}
    if used != {i for i in range(TEXTURED) if i not in UNUSED}:
        raise SystemExit("the triangles do not use exactly the textured, used vertices")
    for t in tris_mesh:
        if len(set(t)) != 3:
            raise SystemExit(f"degenerate triangle {t}")
        area = face.orient(*(texcoords[v] for v in t))
        if area <= 0:
            raise SystemExit(f"triangle {t} is not counter-clockwise in texture space")
    for u, v in texcoords:
        if not (0.0 <= u < 1.0 and 0.0 <= v < 1.0):
            raise SystemExit(f"texture coordinate ({u}, {v}) outside [0, 1)")
    perm = sorted(remap(i) for i in range(POINTS))
    if perm != list(range(POINTS)):
        raise SystemExit("the remap is not a permutation")
    for i in sorted(used):
        for j in sorted(used):
            if i < j and b[remap(i)] == b[remap(j)]:
                raise SystemExit(f"mesh vertices {i} and {j} coincide on the template")


def literal(v):
    return face.literal(v)


def write(target, tris, texcoords):
    blends = sorted(BLENDS)
    lines = ["// Generated by tools/gen_pseudo3d_mesh.py; do not edit.",
             "// The pseudo-3D relighting mesh: the builder's copy order for points 33-105,",
             "// its blend, chord-sample and eye-lid stages, the outer ring, the 487",
             "// triangles over mesh vertices and the 259 texture coordinates.",
             "",
             f"constexpr int kPseudo3DBuilderSource = {BUILDER};",
             "",
             f"constexpr uint8_t kPseudo3DCopyOrder[{len(COPY_ORDER)}] = {{"]
    for k in range(0, len(COPY_ORDER), 16):
        lines.append("    " + " ".join(f"{n}," for n in COPY_ORDER[k:k + 16]))
    lines += ["};", "", f"constexpr Pseudo3DBlend kPseudo3DBlends[{len(blends)}] = {{"]
    for out, a, c, wa, wc in blends:
        lines.append(f"    {{{out}, {a}, {c}, {literal(wa)}, {literal(wc)}}},")
    lines += ["};", "", f"constexpr Pseudo3DChord kPseudo3DChords[{len(CHORDS)}] = {{"]
    for out, controls, count, picks in CHORDS:
        c = list(controls) + [0] * (3 - len(controls))
        pk = list(picks) + [0] * (5 - len(picks))
        lines.append(f"    {{{out}, {len(controls)}, {{{c[0]}, {c[1]}, {c[2]}}}, {count}, "
                     f"{len(picks)}, {{{', '.join(str(v) for v in pk)}}}}},")
    lines += ["};", "", f"constexpr Pseudo3DEyeGroup kPseudo3DEyeGroups[{len(EYE_GROUPS)}] = {{"]
    for out, a, m, c, flag in EYE_GROUPS:
        lines.append(f"    {{{out}, {a}, {m}, {c}, {flag}}},")
    lines += ["};", "",
              f"constexpr uint8_t kPseudo3DEyeCurvePicks[4] = "
              f"{{{', '.join(str(v) for v in EYE_CURVE_PICKS)}}};",
              "constexpr float kPseudo3DEyeStraight[4][2] = {" +
              ", ".join(f"{{{literal(a)}, {literal(c)}}}" for a, c in EYE_STRAIGHT) + "};",
              "",
              f"constexpr Pseudo3DRingPoint kPseudo3DForeheadRing[{len(FOREHEAD_RING)}] = {{"]
    for row, w in FOREHEAD_RING:
        lines.append(f"    {{{row}, {literal(w)}}},")
    lines += ["};", f"constexpr float kPseudo3DJawRingFactor = {literal(JAW_RING_K)};", "",
              f"constexpr uint16_t kPseudo3DIndices[{3 * TRIANGLES}] = {{"]
    flat = [v for t in tris for v in t]
    for k in range(0, len(flat), 18):
        lines.append("    " + " ".join(f"{v}," for v in flat[k:k + 18]))
    lines += ["};", "", f"constexpr float kPseudo3DTexCoords[{TEXTURED}][2] = {{"]
    for u, v in texcoords:
        lines.append(f"    {{{literal(u)}, {literal(v)}}},")
    lines.append("};")
    with open(target, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", default=os.path.join(root, "service", "face",
                                                           "ModelFace2DTables.inc"))
    parser.add_argument("--output", default=os.path.join(root, "service", "face",
                                                         "PanoLightPseudo3DTables.inc"))
    args = parser.parse_args()
    landmarks = neck.template_landmarks(args.template)[1]
    b, flags = build(landmarks)
    tris_builder = triangulate(b)
    inverse = {remap(i): i for i in range(POINTS)}
    xs = [b[i][0] for i in range(TEXTURED)]
    ys = [b[i][1] for i in range(TEXTURED)]
    lo_x, hi_x, lo_y, hi_y = min(xs), max(xs), min(ys), max(ys)
    texcoords = []
    for i in range(TEXTURED):
        x, y = b[remap(i)]
        texcoords.append((f(0.001 + 0.998 * (x - lo_x) / (hi_x - lo_x)),
                          f(0.001 + 0.998 * (y - lo_y) / (hi_y - lo_y))))
    # Counter-clockwise in texture space, as mesh vertices.
    tris = []
    for t in tris_builder:
        m = tuple(inverse[v] for v in t)
        if face.orient(*(texcoords[v] for v in m)) < 0:
            m = (m[0], m[2], m[1])
        tris.append(m)
    check(tris, texcoords, b)
    write(args.output, tris, texcoords)
    print(f"{args.output}: {len(tris)} triangles, openness flags on the template {flags}")


if __name__ == "__main__":
    main()
