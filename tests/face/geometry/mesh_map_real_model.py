#!/usr/bin/python3
"""The mesh point map on the real face mesh of the model cache.

The frozen arc-length fractions reproduce on the frontal Grace Hopper crop, the ring weights
put the rings at 0.21 x the eye width there, and the map on the flipped crop gives the
mirrored rows. Needs LV_MODEL_MANIFEST (the cache) and LVONNX_RUN (lvonnx_graph_run).
"""

import json
import os
import re
import sys
import unittest

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tools", "models"))
import lvonnx  # noqa: E402
import make_reference_shape as shape  # noqa: E402

MESH_MAP = os.path.join(ROOT, "tools", "models", "mesh_map.json")
PHOTO = os.path.join(ROOT, "build", "sample", "grace_hopper_512x512.jpg")


def remap(rows, mesh):
    """The 130 mapped points in the 142-point layout, synthesised rows filled."""
    p130 = lvonnx.apply_map(rows, np.asarray(mesh).reshape(-1))
    out = np.zeros((142, 2))
    for t, s in enumerate(shape.face_source_index()):
        if s >= 0:
            out[t] = p130[s]
    return shape.fill(out).astype(np.float64)


class MeshMapRealModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        manifest = os.environ.get("LV_MODEL_MANIFEST", "")
        cls.runner = os.environ.get("LVONNX_RUN", "")
        assert os.path.isfile(manifest), "LV_MODEL_MANIFEST does not name the cache's manifest"
        assert os.path.isfile(cls.runner), "LVONNX_RUN does not name lvonnx_graph_run"
        assert os.path.isfile(PHOTO), "the sample photo is missing (scripts/sample.sh)"
        cls.model = os.path.join(os.path.dirname(manifest), "onnx", "face_landmark.onnx")
        with open(MESH_MAP) as f:
            cls.doc = json.load(f)
        cls.entries = cls.doc["maps"]["face130"]
        cls.rows = lvonnx.map_weights(cls.entries, 468, "face130")
        cls.crop = shape.crop(PHOTO)
        cls.mesh = shape.run_mesh(cls.runner, cls.model, cls.crop)

    def test_map_covers_the_130_mesh_rows_in_source_order(self):
        self.assertEqual(len(self.entries), 130)
        source = shape.face_source_index()
        self.assertEqual([e["row"] for e in self.entries],
                         [source.index(s) for s in range(130)])
        self.assertEqual(self.doc["crop"]["box"], list(shape.CROP_BOX))
        notes = {e["row"]: e.get("note") for e in self.entries}
        synthesised = set(range(26, 36)) | set(range(44, 54))
        approximate = (set(range(59, 73)) | {109, 141}) - set(shape.FILLED_ROWS)
        self.assertEqual({r for r, n in notes.items() if n == "synthesised"}, synthesised)
        self.assertEqual({r for r, n in notes.items() if n == "approximate"}, approximate)

    def test_committed_table_is_the_shape_of_this_mesh(self):
        table = os.path.join(ROOT, "face", "geometry", "ReferenceFaceShape.inc")
        with open(table) as f:
            text = f.read()
        values = [float(v) for v in re.findall(r"(-?\d[0-9.]*(?:e-?\d+)?)f,", text)]
        self.assertEqual(len(values), 284)
        made = shape.shape_from({e["row"]: e for e in self.entries}, self.mesh)
        self.assertLessEqual(float(np.abs(made.reshape(-1) - np.float32(values)).max()), 1e-6)

    def test_frozen_fractions_and_rings_reproduce_on_the_frontal_crop(self):
        arcs = [e for e in self.entries if "arc" in e]
        self.assertGreater(len(arcs), 40)
        for e in arcs:
            again = lvonnx.freeze_arc(self.mesh, e["arc"], e["fraction"])
            self.assertEqual((again["segment"], again["t"]), (e["segment"], e["t"]), e["row"])
        p = remap(self.rows, self.mesh)
        rings = [(27, 35, 18, 22), (45, 53, 36, 40)]
        for first, centre, c0, c1 in rings:
            radius = 0.21 * np.hypot(*(p[c1] - p[c0]))
            for k in range(8):
                self.assertAlmostEqual(np.hypot(*(p[first + k] - p[centre])), radius, delta=1e-3)
        # From the top, clockwise on the image-left eye and mirrored on the other.
        self.assertLess(p[27, 1], p[35, 1])
        self.assertGreater(p[29, 0], p[35, 0])
        self.assertLess(p[47, 0], p[53, 0])

    def test_flipped_crop_gives_the_mirrored_rows(self):
        a = remap(self.rows, self.mesh)
        flipped = np.ascontiguousarray(self.crop[:, :, :, ::-1])
        b = remap(self.rows, shape.run_mesh(self.runner, self.model, flipped))
        mirrored = a[shape.mirror_rows()].copy()
        mirrored[:, 0] = shape.SIDE - mirrored[:, 0]
        eye = float(np.hypot(*(a[35] - a[53])))
        self.assertGreater(eye, 20.0)
        # The network itself moves the whole face a little under flipping; that common
        # shift is not the map's.
        diff = b - mirrored
        shift = diff.mean(axis=0)
        self.assertLess(float(np.hypot(*shift)) / eye, 0.02)
        error = np.hypot(*(diff - shift).T) / eye
        self.assertLessEqual(float(error.mean()), 0.02, "mean over rows")
        self.assertLessEqual(float(error.max()), 0.05, "row %d" % int(error.argmax()))
        # A mismatched pair (the eyes' order swapped) would be far off.
        swapped = mirrored.copy()
        swapped[[19, 21]] = swapped[[21, 19]]
        self.assertGreater(float((np.hypot(*(b - swapped).T) / eye)[19]), 0.1)


if __name__ == "__main__":
    unittest.main()
