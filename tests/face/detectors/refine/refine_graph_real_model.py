#!/usr/bin/python3
"""The eye and forehead refiner networks of the model cache on the sample photos.

The 142 points come from the cache's alignment network 33 on a square crop about dlib's
face box; each refiner network then runs on the crop its refiner cuts (the same similarity
onto the same template, the same pixel-centre convention) through lvonnx_graph_run, and its
points go back through the crop's inverse. Needs LV_MODEL_MANIFEST, LVONNX_RUN and
LV_TESTDATA_REF_DIR (dlib's points); exit 77 without the manifest unless
LV_REQUIRE_REAL_MODELS is set.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))))
SAMPLES = os.path.join(ROOT, "build", "sample")
PHOTOS = ["grace_hopper_512x512.jpg", "astronaut.png"]

EYE_ROWS = [list(range(18, 26)) + [35] + list(range(27, 35)),
            list(range(36, 44)) + [53] + list(range(45, 53))]
EYE_ANCHORS = [[18, 19, 20, 21, 22, 23, 24, 25, 35, 27, 31],
               [36, 37, 38, 39, 40, 41, 42, 43, 53, 45, 49]]
EYE_MARGIN = np.float32(0.15499896)
# dlib's eye points: (corner, corner, lid points) of the eye at the smaller x, then the other.
DLIB_EYES = [((36, 18), (39, 22), [37, 38, 40, 41]), ((45, 36), (42, 40), [43, 44, 46, 47])]
CONTOUR_TEMPLATE = np.array([
    (34.02304, 65.647354), (34.20806, 69.6429), (34.30507, 73.6353), (34.434853, 77.63062),
    (34.805428, 81.631516), (35.516388, 85.582306), (36.59124, 89.43962), (38.084366, 93.14198),
    (39.99932, 96.634), (42.269722, 99.889366), (44.82341, 102.92441), (47.61001, 105.75305),
    (50.52192, 108.416794), (53.497128, 110.943405), (56.64359, 113.14938), (60.171165, 114.67125),
    (64.000015, 115.2), (67.828865, 114.67137), (71.3564, 113.149414), (74.50295, 110.94337),
    (77.47804, 108.416916), (80.390015, 105.753), (83.17655, 102.92438), (85.73039, 99.88937),
    (88.00068, 96.63393), (89.91583, 93.14212), (91.40877, 89.439674), (92.48375, 85.58235),
    (93.19445, 81.631546), (93.56534, 77.630615), (93.69507, 73.635284), (93.79209, 69.642876),
    (93.9769, 65.64733)], np.float32)


def reference_shape():
    with open(os.path.join(ROOT, "face", "geometry", "ReferenceFaceShape.inc")) as f:
        values = [float(v) for v in re.findall(r"(-?\d[0-9.]*(?:e-?\d+)?)f,", f.read())]
    return np.array(values, np.float32).reshape(142, 2)


def points_to_crop(points, side, margin):
    """The refiners' template: the points' box fitted into side x side with the margins."""
    p = points.astype(np.float32)
    x0, y0 = p.min(0)
    w, h = p.max(0) - p.min(0)
    k = (margin + np.float32(1)) + margin
    s = min(np.float32(side) / (h * k), np.float32(side) / (w * k))
    centre = np.array([w * 0.5 + x0, h * 0.5 + y0], np.float32)
    return (s * (p - centre) + np.float32(side) * 0.5).astype(np.float64)


def similarity(src, dst):
    """Least-squares rotation, uniform scale and translation from src onto dst (2 x 3)."""
    src, dst = np.asarray(src, np.float64), np.asarray(dst, np.float64)
    ms, md = src.mean(0), dst.mean(0)
    a, b = src - ms, dst - md
    u, d, vt = np.linalg.svd(b.T @ a / len(src))
    sign = np.eye(2)
    if np.linalg.det(u) * np.linalg.det(vt) < 0:
        sign[1, 1] = -1
    r = u @ sign @ vt
    s = np.trace(np.diag(d) @ sign) / ((a ** 2).sum() / len(src))
    return np.hstack([s * r, (md - s * r @ ms)[:, None]])


def invert(m):
    ai = np.linalg.inv(m[:, :2])
    return np.hstack([ai, (-ai @ m[:, 2])[:, None]])


def apply(m, p):
    return np.asarray(p, np.float64) @ m[:, :2].T + m[:, 2]


def warp(img, m, side):
    """The crop through frame -> crop m, sampled bilinearly at pixel centres, zeros outside."""
    jj, ii = np.meshgrid(np.arange(side) + 0.5, np.arange(side) + 0.5)
    src = apply(invert(m), np.stack([jj.ravel(), ii.ravel()], 1)) - 0.5
    h, w = img.shape[:2]
    x0, y0 = np.floor(src[:, 0]).astype(int), np.floor(src[:, 1]).astype(int)
    fx, fy = src[:, 0] - x0, src[:, 1] - y0
    out = np.zeros((len(src), img.shape[2]))
    for dy in (0, 1):
        for dx in (0, 1):
            xi, yi = x0 + dx, y0 + dy
            ok = (xi >= 0) & (xi < w) & (yi >= 0) & (yi < h)
            wt = (fx if dx else 1 - fx) * (fy if dy else 1 - fy)
            v = np.zeros_like(out)
            v[ok] = img[yi[ok], xi[ok]]
            out += wt[:, None] * v
    return out.reshape(side, side, -1)


def bgr_planes(crop):
    return np.ascontiguousarray(crop[:, :, ::-1].transpose(2, 0, 1)[None], np.float32)


def point_in_polygon(p, poly):
    inside = False
    for a, b in zip(poly, np.roll(poly, -1, axis=0)):
        if (a[1] > p[1]) != (b[1] > p[1]):
            x = a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1])
            if p[0] < x:
                inside = not inside
    return inside


def distance_to_polyline(p, poly):
    best = np.inf
    for a, b in zip(poly, np.roll(poly, -1, axis=0)):
        ab = b - a
        t = np.clip(np.dot(p - a, ab) / max(np.dot(ab, ab), 1e-12), 0.0, 1.0)
        best = min(best, float(np.hypot(*(a + t * ab - p))))
    return best


def eye_error(points, dlib):
    """Mean over dlib's 12 eye points, over the outer eye-corner distance: corners to the
    corner rows, lid points to the eye's contour (rows 18-25, 36-43) as a closed line."""
    iod = float(np.hypot(*(dlib[36] - dlib[45])))
    errors = []
    for (c0, r0), (c1, r1), lids in DLIB_EYES:
        contour = points[r0:r0 + 8] if r0 == 18 else points[36:44]
        errors.append(np.hypot(*(points[r0] - dlib[c0])))
        errors.append(np.hypot(*(points[r1] - dlib[c1])))
        errors += [distance_to_polyline(dlib[i], contour) for i in lids]
    return float(np.mean(errors)) / iod


class Runner:
    def __init__(self, cache, exe):
        self.cache, self.exe = cache, exe

    def run(self, number, x, out_name, in_name="3597708705"):
        with tempfile.TemporaryDirectory() as tmp:
            np.ascontiguousarray(x, np.float32).tofile(os.path.join(tmp, "in"))
            r = subprocess.run([self.exe, os.path.join(self.cache, "resources", "model", str(number)),
                                in_name, ",".join(str(d) for d in x.shape), os.path.join(tmp, "in"),
                                out_name, os.path.join(tmp, "out")], capture_output=True, text=True)
            if r.returncode != 0:
                raise AssertionError("model %s: %s" % (number, r.stderr.strip()))
            return np.fromfile(os.path.join(tmp, "out"), np.float32)


class Face:
    """One photo (optionally flipped) with the 142 points of network 33."""

    def __init__(self, runner, photo, box, flip):
        img = Image.open(os.path.join(SAMPLES, photo)).convert("RGB")
        if flip:
            img = img.transpose(Image.FLIP_LEFT_RIGHT)
            box = (img.width - box[2], box[1], img.width - box[0], box[3])
        self.img = np.asarray(img, np.float64)
        crop = np.asarray(img.crop(box).resize((192, 192), Image.BILINEAR), np.float32)
        out = runner.run(33, bgr_planes(crop), "2297057593")
        self.points = out.reshape(142, 2).astype(np.float64) * (box[2] - box[0]) + [box[0], box[1]]


def square_box(ref):
    b = ref["box"]
    cx, cy = (b["left"] + b["right"]) / 2.0, (b["top"] + b["bottom"]) / 2.0
    half = 0.65 * max(b["right"] - b["left"], b["bottom"] - b["top"])
    return (int(round(cx - half)), int(round(cy - half)), int(round(cx + half)), int(round(cy + half)))


class RefineGraphRealModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        manifest = os.environ["LV_MODEL_MANIFEST"]
        cls.cache = os.path.dirname(manifest)
        cls.runner = Runner(cls.cache, os.environ["LVONNX_RUN"])
        with open(manifest) as f:
            cls.models = {m["model_id"]: m for m in json.load(f)["models"]}
        cls.mean = reference_shape()
        cls.refs, cls.faces, cls.flipped = {}, {}, {}
        for photo in PHOTOS:
            stem = os.path.splitext(photo)[0]
            with open(os.path.join(os.environ["LV_TESTDATA_REF_DIR"], stem + ".json")) as f:
                ref = json.load(f)
            cls.refs[photo] = np.array(ref["points"], np.float64)
            cls.faces[photo] = Face(cls.runner, photo, square_box(ref), False)
            cls.flipped[photo] = Face(cls.runner, photo, square_box(ref), True)

    # -- eyes ---------------------------------------------------------------------------

    def refine_eyes(self, face):
        """The 17 rows of each eye from network 66, side 1 (mirrored) first."""
        side = self.models[66]["inputs"][0]["shape"][2]
        points = face.points.copy()
        for s in (1, 0):
            template = points_to_crop(self.mean[EYE_ANCHORS[s]], side, EYE_MARGIN)
            m = similarity(face.points[EYE_ANCHORS[s]], template)
            if s == 1:
                m[0, :] = -m[0, :]
                m[0, 2] += side
            crop = warp(face.img, m, side)
            out = self.runner.run(66, bgr_planes(crop), "2297057593")
            self.assertEqual(out.size, 34)
            p = out.reshape(17, 2).astype(np.float64) * side
            points[EYE_ROWS[s]] = apply(invert(m), p)
        return points

    def test_eye_rows_are_no_worse_than_the_mesh(self):
        for photo in PHOTOS:
            face, dlib = self.faces[photo], self.refs[photo]
            refined = self.refine_eyes(face)
            before, after = eye_error(face.points, dlib), eye_error(refined, dlib)
            print("%s: eye NME alignment %.4f, refined %.4f" % (photo, before, after))
            self.assertLessEqual(after, before + 0.005, photo)

    def test_pupils_lie_inside_their_eye_contour(self):
        for photo in PHOTOS:
            refined = self.refine_eyes(self.faces[photo])
            self.assertTrue(point_in_polygon(refined[35], refined[18:26]), photo)
            self.assertTrue(point_in_polygon(refined[53], refined[36:44]), photo)

    def test_mirrored_side_matches_the_flipped_photo(self):
        for photo in PHOTOS:
            refined = self.refine_eyes(self.faces[photo])
            flipped = self.refine_eyes(self.flipped[photo])
            width = self.faces[photo].img.shape[1]
            iod = float(np.hypot(*(self.refs[photo][36] - self.refs[photo][45])))
            # The second eye here is the first eye of the flipped photo, mirrored back.
            back = flipped[EYE_ROWS[0]] * [-1, 1] + [width, 0]
            err = np.hypot(*(refined[EYE_ROWS[1]] - back).T) / iod
            print("%s: mirrored eye mean %.4f, largest %.4f IOD" % (photo, err.mean(), err.max()))
            self.assertLessEqual(float(err.mean()), 0.02, photo)

    # -- forehead -----------------------------------------------------------------------

    def forehead(self, face):
        """The 52 points of network 68 in the frame, from the crop on the 33 contour rows."""
        side = self.models[68]["inputs"][0]["shape"][2]
        m = similarity(face.points[109:142], CONTOUR_TEMPLATE)
        out = self.runner.run(68, bgr_planes(warp(face.img, m, side)), "2294125226")
        self.assertEqual(out.size, 104)
        return apply(invert(m), out.reshape(52, 2).astype(np.float64))

    def test_forehead_points_lie_above_the_brows(self):
        for photo in PHOTOS:
            face = self.faces[photo]
            points = self.forehead(face)
            brow = face.points[[0, 1, 2, 3, 4, 13, 12, 11, 10, 9]]
            brow = brow[np.argsort(brow[:, 0])]
            lowest = []
            for p in points:
                if brow[0, 0] <= p[0] <= brow[-1, 0]:
                    limit = np.interp(p[0], brow[:, 0], brow[:, 1])
                else:
                    # Beside the brows the points stay above the outer eye corner on that side.
                    limit = face.points[18 if p[0] < brow[0, 0] else 36, 1]
                lowest.append(limit - p[1])
            print("%s: forehead points at least %.1f px above the brows" % (photo, min(lowest)))
            self.assertGreater(min(lowest), 0.0, photo)

    def test_outer_arc_lies_above_the_inner_at_every_column(self):
        for photo in PHOTOS:
            points = self.forehead(self.faces[photo])
            inner, outer = points[22::-1], points[23:48]
            self.assertTrue(np.all(np.diff(inner[:, 0]) > 0) and np.all(np.diff(outer[:, 0]) > 0),
                            "%s: the arcs do not run across the face" % photo)
            gaps = [np.interp(p[0], outer[:, 0], outer[:, 1]) - p[1] for p in inner
                    if outer[0, 0] <= p[0] <= outer[-1, 0]]
            gaps += [p[1] - np.interp(p[0], inner[:, 0], inner[:, 1]) for p in outer
                     if inner[0, 0] <= p[0] <= inner[-1, 0]]
            self.assertGreater(len(gaps), 20, photo)
            print("%s: outer arc at least %.1f px above the inner" % (photo, -max(gaps)))
            self.assertLess(max(gaps), 0.0, photo)
            # Rows 48-51 climb the centre line from between the brows to the inner arc, whose
            # middle lies on row 50's mesh point (so 51 may sit a fraction below 50).
            self.assertTrue(points[48, 1] > points[49, 1] > points[50, 1] > points[51, 1] - 0.5,
                            photo)

    def person_mask(self, face):
        """The segmentation network's person plane (0..1) over the photo, 256 x 256."""
        img = Image.fromarray(face.img.astype(np.uint8)).resize((256, 256), Image.BILINEAR)
        x = np.asarray(img, np.float32).transpose(2, 0, 1)[None] / 127.5 - 1.0
        out = self.runner.run(2722133617, x, "1228729426", in_name="2987570319")
        self.assertEqual(out.size, 256 * 256)
        return out.reshape(256, 256)

    def test_forehead_points_lie_inside_the_person_mask(self):
        for photo in PHOTOS:
            face = self.faces[photo]
            points = self.forehead(face)
            mask = self.person_mask(face)
            h, w = face.img.shape[:2]
            cols = np.clip(np.floor(points[:, 0] * 256.0 / w).astype(int), 0, 255)
            rows = np.clip(np.floor(points[:, 1] * 256.0 / h).astype(int), 0, 255)
            inside = mask[rows, cols]
            self.assertEqual(inside.size, 52)
            # The plane tells the person from the background, so lying inside it says something.
            self.assertLess(float(mask.min()), 0.5, photo)
            self.assertGreater(float(mask.max()), 0.5, photo)
            print("%s: forehead points' person mask at least %.3f" % (photo, inside.min()))
            self.assertTrue(np.all(inside > 0.5), "%s: rows %s outside the person mask" %
                            (photo, np.nonzero(inside <= 0.5)[0].tolist()))
            overlay = Image.fromarray(face.img.astype(np.uint8))
            shade = Image.fromarray((mask * 255).astype(np.uint8)).resize(overlay.size)
            overlay = Image.composite(overlay, Image.new("RGB", overlay.size, (0, 0, 96)), shade)
            draw = ImageDraw.Draw(overlay)
            for x, y in points:
                draw.ellipse([x - 2, y - 2, x + 2, y + 2], fill=(255, 0, 0))
            # Kept for review beside the build's other overlays (the runner lives in the build).
            out_dir = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
                os.path.abspath(os.environ["LVONNX_RUN"])))), "refine_overlays")
            os.makedirs(out_dir, exist_ok=True)
            overlay.save(os.path.join(out_dir, os.path.splitext(photo)[0] + "_forehead_mask.png"))


def main():
    manifest = os.environ.get("LV_MODEL_MANIFEST", "")
    require = os.environ.get("LV_REQUIRE_REAL_MODELS", "") in ("1", "ON", "on", "true", "TRUE")
    if not os.path.isfile(manifest):
        print("no model manifest (LV_MODEL_MANIFEST)")
        return 1 if require else 77
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
