#!/usr/bin/python3
"""The accelerator landmark network's row of adapters.json, built by lvonnx.py and run on
OpenCV DNN (LVONNX_RUN): NHWC in through a Transpose, the 130 points as offsets from the
mean face in the unit square, the two face-flag logits and the feature; also the transpose
block and per-point offsets on their own. Uses the converted mesh of $LV_MODEL_CACHE when
there is one, its stand-in otherwise (LVONNX_REQUIRE_REAL=1 makes it required).
"""

import json
import os
import re
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_lvonnx as t  # noqa: E402
from test_lvonnx import lvonnx  # noqa: E402

REFERENCE_SHAPE = os.path.join(t.ROOT, "face", "geometry", "ReferenceFaceShape.inc")


def row_of(model_id):
    with open(t.ADAPTERS, "rb") as f:
        rows = json.loads(f.read().decode("utf-8"))["models"]
    found = [r for r in rows if r.get("model_id") == model_id]
    if len(found) != 1:
        raise AssertionError("adapters.json holds %d rows of model %d" % (len(found), model_id))
    return found[0]


def unit_reference():
    """The 142-point mean face fitted into the 1 x 1 square with margins 3/14, in float32."""
    with open(REFERENCE_SHAPE) as f:
        text = re.sub(r"//[^\n]*", "", f.read())
    v = [float(x) for x in re.findall(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?", text)]
    p = np.array(v, np.float32).reshape(142, 2)
    m = np.float32(3.0 / 14.0)
    lo, hi = p.min(0), p.max(0)
    size = hi - lo
    k = (m + np.float32(1)) + m
    scale = min(np.float32(1) / (size[1] * k), np.float32(1) / (size[0] * k))
    return scale * (p - (lo + size * np.float32(0.5))) + np.float32(0.5)


def face_crop():
    photo = os.path.join(t.SAMPLES, "grace_hopper_512x512.jpg")
    if os.path.isfile(photo):
        return (t.crop_of(photo, 192, (128, 96, 400, 368)) / 255.0).astype(np.float32)
    return np.random.default_rng(3).uniform(0, 1, (1, 3, 192, 192)).astype(np.float32)


class Model38RowTest(unittest.TestCase):
    def test_envelope_takes_nhwc_and_gives_offsets_logits_and_feature(self):
        row = row_of(38)
        with tempfile.TemporaryDirectory() as cache:
            real = t.real_or_standin(cache, "face_landmark.onnx", t.standin_mesh)
            maps = lvonnx.load_mesh_maps(t.MESH_MAP)
            entry, data = lvonnx.build_row(row, cache, maps)
            kind, payload = lvonnx.tfl3_unpack(data)
            self.assertEqual(kind, lvonnx.PAYLOAD_KINDS["onnx"])
            model = lvonnx.onnx.load_from_string(bytes(payload))
            (inp,) = model.graph.input
            self.assertEqual([d.dim_value for d in inp.type.tensor_type.shape.dim], [1, 192, 192, 3])
            first = model.graph.node[0]
            self.assertEqual((first.op_type, list(first.input)), ("Transpose", [inp.name]))
            self.assertEqual([list(a.ints) for a in first.attribute if a.name == "perm"], [[0, 3, 1, 2]])
            names = [o["name"] for o in entry["outputs"]]
            self.assertEqual([o["shape"] for o in entry["outputs"]], [[1, 260], [1, 2], [1, 64]])
            path = os.path.join(cache, "m38.onnx")
            with open(path, "wb") as f:
                f.write(bytes(payload))

            x = face_crop()
            # The mesh sees the crop padded by (top, left, bottom, right) and scaled to 192.
            (zoom,) = [b for b in row["blocks"] if b.get("block") == "zoom"]
            top, left, bottom, right = zoom["pad"]
            window = 192 + left + right
            mesh, flag = t.run(os.path.join(cache, "onnx", "face_landmark.onnx"), "t0",
                               t.mesh_window(cache, zoom, x), ["t213", "t210"])
            # The envelope takes the crop's bytes in their order, B, G, R, channel-last.
            bgr = x[:, ::-1].transpose(0, 2, 3, 1).copy()
            points, scores, feature = t.run(path, inp.name, bgr, names)
            rows = lvonnx.map_weights(maps["face130"], 468, "face130")
            self.assertEqual(len(rows), 130)
            want = (lvonnx.apply_map(rows, mesh.reshape(-1)) * (window / 192.0) - [left, top]) / 192.0
            got = points.reshape(130, 2) + unit_reference()[:130]
            self.assertLessEqual(float(np.abs(got - want).max()), 1e-5)
            if real:  # decoded, the points lie on the face in the middle of the crop
                self.assertTrue(np.all((got > 0.05) & (got < 0.95)))
                self.assertLess(float(np.abs(got.mean(0) - 0.5).max()), 0.15)
            # (0, l): the two-class softmax of the logits is the face flag's probability.
            l = float(flag.reshape(-1)[0])
            self.assertLessEqual(float(np.abs(scores.reshape(-1) - [0.0, l]).max()), 1e-5)
            s = scores.reshape(-1).astype(np.float64)
            p = 1.0 / (1.0 + np.exp(s[0] - s[1]))  # the softmax, written so large logits stay finite
            self.assertAlmostEqual(p, 1.0 / (1.0 + np.exp(-l)), places=6)
            self.assertEqual(feature.size, 64)
            self.assertFalse(np.any(feature))

    def test_row_offsets_are_the_unit_mean_face(self):
        # The mesh sees the crop padded by (top, left, bottom, right): its points come back
        # shifted by the padding, so the offsets are the mean face plus that shift.
        blocks = row_of(38)["blocks"]
        (points,) = [b for b in blocks if b.get("block") == "points"]
        (zoom,) = [b for b in blocks if b.get("block") == "zoom"]
        top, left = zoom["pad"][0], zoom["pad"][1]
        offset = np.array(points["offset"], np.float64).reshape(130, 2)
        shift = np.array([left, top]) / 192.0
        self.assertLessEqual(float(np.abs(offset + unit_reference()[:130] + shift).max()), 1e-6)


class TransposeAndOffsetBlocksTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.cache = self.tmp.name
        t.real_or_standin(self.cache, "face_landmark.onnx", t.standin_mesh)
        self.maps = {"two": [{"index": 1}, {"mean": [33, 133]}]}

    def tearDown(self):
        self.tmp.cleanup()

    def row(self, blocks, shape=(1, 192, 192, 3)):
        return {"source": "onnx/face_landmark.onnx", "inputs": [{"id": 1, "shape": list(shape)}],
                "outputs": [{"id": 2, "shape": [1, 4]}], "blocks": blocks + [{"block": "rename"}]}

    def test_per_point_offsets_add_to_each_point(self):
        offset = [0.5, -1.0, 2.0, 3.25]
        pts = {"block": "points", "from": "t213", "map": "two", "offset": offset}
        plain, _ = t.adapt_row(self.row([dict(pts, offset=0.0)], (1, 3, 192, 192)), self.cache, self.maps)
        moved, _ = t.adapt_row(self.row([{"block": "transpose"}, pts]), self.cache, self.maps)
        a, b = os.path.join(self.cache, "a.onnx"), os.path.join(self.cache, "b.onnx")
        t.save(plain, a)
        t.save(moved, b)
        x = np.random.default_rng(5).uniform(0, 1, (1, 3, 192, 192)).astype(np.float32)
        want = t.run(a, "1", x, ["2"])[0].reshape(-1) + offset
        got = t.run(b, "1", x.transpose(0, 2, 3, 1).copy(), ["2"])[0].reshape(-1)
        self.assertLessEqual(float(np.abs(got - want).max()), 1e-4)

    def test_bad_perms_and_offsets_are_refused(self):
        pts = {"block": "points", "from": "t213", "map": "two"}
        cases = [[{"block": "transpose", "perm": [0, 1, 2]}, pts],
                 [{"block": "transpose", "perm": [0, 3, 3, 1]}, pts],
                 [{"block": "transpose", "perm": [0, 3, 1, True]}, pts],
                 [{"block": "transpose", "perm": "0312"}, pts],
                 [{"block": "transpose"}, dict(pts, offset=[1.0, 2.0, 3.0])],
                 [{"block": "transpose"}, dict(pts, offset=[1.0] * 6)]]
        self.assertTrue(cases)
        for blocks in cases:
            with self.assertRaises(lvonnx.ToolError, msg=str(blocks)):
                t.adapt_row(self.row(blocks), self.cache, self.maps)


if __name__ == "__main__":
    unittest.main()
