#!/usr/bin/python3
"""Tests of tools/models/lvonnx.py: blocks, synthetic models, containers, manifest, checks.

Graphs run on OpenCV 4.6 DNN through lvonnx_graph_run (LVONNX_RUN) and model_smoke
(LV_MODEL_SMOKE). The converted networks are read from $LV_MODEL_CACHE/onnx when a
cache holds them; without them small stand-ins with the same names and shapes are used
(the test prints which; LVONNX_REQUIRE_REAL=1 makes them required). Photos come from
$LV_SAMPLE_DIR when present.
"""

import copy
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "models"))
import lvonnx  # noqa: E402

RUNNER = os.environ.get("LVONNX_RUN", "")
SMOKE = os.environ.get("LV_MODEL_SMOKE", "")
REAL_CACHE = os.environ.get("LV_MODEL_CACHE", "")
SAMPLES = os.environ.get("LV_SAMPLE_DIR", os.path.join(ROOT, "build", "sample"))
ADAPTERS = os.path.join(ROOT, "tools", "models", "adapters.json")
MESH_MAP = os.path.join(ROOT, "tools", "models", "mesh_map.json")


def save(model, path):
    onnx.checker.check_model(model)
    with open(path, "wb") as f:
        f.write(model.SerializeToString())


def plain_model(nodes, inputs, outputs, inits):
    g = helper.make_graph(nodes, "standin",
                          [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in inputs],
                          [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in outputs],
                          initializer=[numpy_helper.from_array(v, k) for k, v in inits.items()])
    m = helper.make_model(g, opset_imports=[helper.make_opsetid("", 9)])
    m.ir_version = 4
    return m


def standin_selfie(path):
    """RGB [0, 1] 256 x 256 -> one logistic plane, names as the converter gives them."""
    rng = np.random.default_rng(7)
    inits = {"w1": rng.uniform(-1, 1, (4, 3, 3, 3)).astype(np.float32),
             "b1": rng.uniform(-1, 1, 4).astype(np.float32),
             "w2": rng.uniform(-1, 1, (1, 4, 1, 1)).astype(np.float32),
             "b2": np.array([0.2], np.float32)}
    nodes = [helper.make_node("Conv", ["t0", "w1", "b1"], ["t1"], kernel_shape=[3, 3], pads=[1, 1, 1, 1]),
             helper.make_node("Relu", ["t1"], ["t2"]),
             helper.make_node("Conv", ["t2", "w2", "b2"], ["t3"], kernel_shape=[1, 1]),
             helper.make_node("Sigmoid", ["t3"], ["t249"])]
    save(plain_model(nodes, [("t0", [1, 3, 256, 256])], [("t249", [1, 1, 256, 256])], inits), path)


def standin_mesh(path):
    """192 x 192 RGB -> t213 [1, 1404, 1, 1] of crop pixels (0..192) and the logit t210."""
    rng = np.random.default_rng(11)
    inits = {"w": rng.uniform(-1, 1, (8, 3, 8, 8)).astype(np.float32) / 64,
             "b": np.zeros(8, np.float32),
             "g": rng.uniform(-200, 200, (1404, 8 * 24 * 24)).astype(np.float32) / 4608,
             "gb": rng.uniform(0, 192, 1404).astype(np.float32),
             "s": np.array([1, 1404, 1, 1], np.int64),
             "lw": rng.uniform(-1, 1, (1, 1404)).astype(np.float32),
             "lb": np.array([0.5], np.float32),
             "ls": np.array([1, 1, 1, 1], np.int64)}
    nodes = [helper.make_node("Conv", ["t0", "w", "b"], ["t1"], kernel_shape=[8, 8], strides=[8, 8]),
             helper.make_node("Flatten", ["t1"], ["t2"], axis=1),
             helper.make_node("Gemm", ["t2", "g", "gb"], ["t3"], transB=1),
             helper.make_node("Reshape", ["t3", "s"], ["t213"]),
             helper.make_node("Gemm", ["t3", "lw", "lb"], ["t4"], transB=1),
             helper.make_node("Reshape", ["t4", "ls"], ["t210"])]
    save(plain_model(nodes, [("t0", [1, 3, 192, 192])],
                     [("t213", [1, 1404, 1, 1]), ("t210", [1, 1, 1, 1])], inits), path)


def standin_iris(path):
    """64 x 64 RGB -> Identity [1, 228, 1, 1]: the 71 eye contour and 5 iris points (x, y, z)."""
    rng = np.random.default_rng(13)
    inits = {"g": rng.uniform(-8, 8, (228, 3)).astype(np.float32),
             "gb": rng.uniform(0, 64, 228).astype(np.float32),
             "s": np.array([1, 228, 1, 1], np.int64)}
    nodes = [helper.make_node("GlobalAveragePool", ["input_1"], ["t1"]),
             helper.make_node("Flatten", ["t1"], ["t2"], axis=1),
             helper.make_node("Gemm", ["t2", "g", "gb"], ["t3"], transB=1),
             helper.make_node("Reshape", ["t3", "s"], ["Identity"])]
    save(plain_model(nodes, [("input_1", [1, 3, 64, 64])], [("Identity", [1, 228, 1, 1])], inits), path)


def standin_faceres(path):
    """224 x 224 RGB -> age_pred/Softmax [1, 100], gender_pred/Sigmoid [1, 1] and
    global_pooling/Mean [1, 1024], each a seeded map of the channel means."""
    rng = np.random.default_rng(17)
    inits = {"a": rng.uniform(-1, 1, (100, 3)).astype(np.float32), "ab": np.zeros(100, np.float32),
             "g": rng.uniform(-1, 1, (1, 3)).astype(np.float32), "gb": np.zeros(1, np.float32),
             "f": rng.uniform(0, 1, (1024, 3)).astype(np.float32), "fb": np.zeros(1024, np.float32)}
    nodes = [helper.make_node("GlobalAveragePool", ["input_1"], ["t1"]),
             helper.make_node("Flatten", ["t1"], ["t2"], axis=1),
             helper.make_node("Gemm", ["t2", "a", "ab"], ["t3"], transB=1),
             helper.make_node("Softmax", ["t3"], ["age_pred/Softmax"], axis=1),
             helper.make_node("Gemm", ["t2", "g", "gb"], ["t4"], transB=1),
             helper.make_node("Sigmoid", ["t4"], ["gender_pred/Sigmoid"]),
             helper.make_node("Gemm", ["t2", "f", "fb"], ["global_pooling/Mean"], transB=1)]
    save(plain_model(nodes, [("input_1", [1, 3, 224, 224])],
                     [("age_pred/Softmax", [1, 100]), ("gender_pred/Sigmoid", [1, 1]),
                      ("global_pooling/Mean", [1, 1024])], inits), path)


def blaze_source(folder, name, side):
    """The BlazeFace network under src/ of the real cache, or a stand-in of its interface:
    NHWC side x side in, scores [1, 512, 1] and [1, 384, 1], boxes [1, 512, 16] and [1, 384, 16]."""
    dst = os.path.join(folder, "src", name)
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    src = os.path.join(REAL_CACHE, "src", name) if REAL_CACHE else ""
    if src and os.path.isfile(src):
        shutil.copyfile(src, dst)
        return
    shapes = [[1, 512, 1], [1, 384, 1], [1, 512, 16], [1, 384, 16]]
    inits = {"z%d" % k: np.zeros(sh, np.float32) for k, sh in enumerate(shapes)}
    nodes = [helper.make_node("ReduceMean", ["t0"], ["m"], axes=[1, 2, 3], keepdims=0)]
    nodes += [helper.make_node("Add", ["z%d" % k, "m"], ["o%d" % k]) for k in range(4)]
    save(plain_model(nodes, [("t0", [1, side, side, 3])], [("o%d" % k, sh) for k, sh in enumerate(shapes)],
                     inits), dst)


def face3d_sources(folder):
    """The 3D face model and its arrays graph (make_face3d.py) of the real cache, or stand-ins
    of their layout: a seeded model of the mesh's 468 vertices, 6 and 4 basis columns."""
    out = os.path.join(folder, "face3d")
    os.makedirs(out, exist_ok=True)
    names = ("face3d_model.bin", "face3d_arrays.onnx")
    src = os.path.join(REAL_CACHE, "face3d") if REAL_CACHE else ""
    if src and all(os.path.isfile(os.path.join(src, n)) for n in names):
        for n in names:
            shutil.copyfile(os.path.join(src, n), os.path.join(out, n))
        return
    if os.environ.get("LVONNX_REQUIRE_REAL") == "1":
        raise AssertionError("no face3d/ of make_face3d.py in LV_MODEL_CACHE %r" % REAL_CACHE)
    import make_face3d
    rng = np.random.default_rng(75)
    mean = rng.uniform(-80, 80, 1404)
    identity, expression = rng.uniform(-1, 1, (1404, 6)), rng.uniform(-1, 1, (1404, 4))
    tri = np.array([[0, 1, 2], [1, 2, 3]])
    with open(os.path.join(out, names[0]), "wb") as f:
        f.write(make_face3d.archive(identity, expression, mean, tri, np.array([1, 2], np.uint16),
                                    np.array([0], np.uint16)))
    with open(os.path.join(out, names[1]), "wb") as f:
        f.write(make_face3d.arrays_graph(identity, expression, mean))


def real_or_standin(folder, name, make):
    """Copies the converted network from the real cache, or makes its stand-in."""
    dst = os.path.join(folder, "onnx", name)
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    src = os.path.join(REAL_CACHE, "onnx", name) if REAL_CACHE else ""
    if src and os.path.isfile(src):
        shutil.copyfile(src, dst)
        print("using the converted %s of %s" % (name, REAL_CACHE), file=sys.stderr)
        return True
    if os.environ.get("LVONNX_REQUIRE_REAL") == "1":
        raise AssertionError("no converted %s in LV_MODEL_CACHE %r" % (name, REAL_CACHE))
    make(dst)
    print("using a stand-in %s (no converted one in LV_MODEL_CACHE)" % name, file=sys.stderr)
    return False


def run(model_path, in_name, x, out_names):
    """Outputs of one OpenCV DNN run, each reshaped to the shape OpenCV reports."""
    if not RUNNER or not os.path.isfile(RUNNER):
        raise AssertionError("LVONNX_RUN does not name the built lvonnx_graph_run")
    with tempfile.TemporaryDirectory() as tmp:
        inp = os.path.join(tmp, "in.f32")
        np.ascontiguousarray(x, np.float32).tofile(inp)
        args = [RUNNER, model_path, in_name, ",".join(str(d) for d in x.shape), inp]
        for k, n in enumerate(out_names):
            args += [n, os.path.join(tmp, "out%d.f32" % k)]
        p = subprocess.run(args, capture_output=True, text=True)
        if p.returncode != 0:
            raise AssertionError("OpenCV run of %s failed: %s" % (model_path, p.stderr.strip()))
        outs = []
        for k, line in enumerate(p.stdout.split("\n")[:len(out_names)]):
            shape = [int(d) for d in line.split(" ")[1].split(",")]
            outs.append(np.fromfile(os.path.join(tmp, "out%d.f32" % k), np.float32).reshape(shape))
        return outs


def crop_of(photo, size, box):
    """An RGB crop (box = left, top, right, bottom) resized to size x size, NCHW floats 0..255."""
    from PIL import Image
    img = Image.open(photo).convert("RGB").crop(box).resize((size, size), Image.BILINEAR)
    return np.asarray(img, np.float32).transpose(2, 0, 1)[None].copy()


def mesh_window(tmp, zoom, x):
    """A row's zoom block on its own, on an identity graph in tmp: the 192 x 192 input the
    mesh sees, the crop padded or cut and scaled."""
    src = os.path.join(tmp, "identity192.onnx")
    if not os.path.isfile(src):
        save(plain_model([helper.make_node("Identity", ["t0"], ["t5"])],
                         [("t0", [1, 3, 192, 192])], [("t5", [1, 3, 192, 192])], {}), src)
    row = {"source": "identity192.onnx", "inputs": [{"id": 10, "shape": list(x.shape)}],
           "outputs": [{"id": 11, "shape": [1, 3, 192, 192]}],
           "blocks": [dict(zoom, input=0), {"block": "rename"}]}
    model, _ = adapt_row(row, tmp, {})
    path = os.path.join(tmp, "window.onnx")
    save(model, path)
    return run(path, "10", x, ["11"])[0]


def adapt_row(row, cache, maps):
    m, points, _ = lvonnx.adapt_graph(row, cache, maps, "test row")
    return m, points


class NamesTest(unittest.TestCase):
    def test_ids_become_unsigned_decimal_text(self):
        cases = [(-1223701883, "3071265413"), (-2000842070, "2294125226"),
                 (0xD670ADA1, "3597708705"), (2722133617, "2722133617"), (0, "0"),
                 (-1, "4294967295"), (-(1 << 31), "2147483648")]
        self.assertTrue(cases)
        for model_id, text in cases:
            self.assertEqual(lvonnx.tensor_name(model_id), text)
        self.assertEqual(np.uint32(np.int64(-1223701883) & 0xFFFFFFFF), 3071265413)

    def test_ids_outside_32_bits_are_refused(self):
        for bad in [1 << 32, -(1 << 31) - 1, 1.5, True, "12"]:
            with self.assertRaises(lvonnx.ToolError):
                lvonnx.tensor_name(bad)


class BuiltCacheTest(unittest.TestCase):
    """The shipped rows built into a fresh cache."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="lvonnx-test-")
        # Removed after the class, also when the set-up below fails.
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.cache = os.path.join(cls.tmp, "cache")
        cls.real_selfie = real_or_standin(cls.cache, "selfie_segmentation.onnx", standin_selfie)
        cls.real_mesh = real_or_standin(cls.cache, "face_landmark.onnx", standin_mesh)
        real_or_standin(cls.cache, "iris.onnx", standin_iris)
        real_or_standin(cls.cache, "faceres.onnx", standin_faceres)
        blaze_source(cls.cache, "face_detection_back_256x256_barracuda.onnx", 256)
        blaze_source(cls.cache, "face_detection_front_128x128_barracuda.onnx", 128)
        face3d_sources(cls.cache)
        cls.manifest = lvonnx.build(cls.cache, ADAPTERS, MESH_MAP)
        cls.by_number = {e["file_number"]: e for e in cls.manifest["models"]}


    def path(self, entry):
        return os.path.join(self.cache, entry["file"])

    def graph_file(self, entry, graph=None):
        """A plain ONNX file of a model, its payload, or one of its sub-graphs."""
        with open(self.path(entry), "rb") as f:
            data = f.read()
        if entry["container"] == "tfl3":
            _, data = lvonnx.tfl3_unpack(data)
        if graph is not None:
            header, subs = lvonnx.lvcm_unpack(data)
            data = subs[[g["name"] for g in header["graphs"]].index(graph)]
        out = os.path.join(self.tmp, "%s-%s.onnx" % (entry["file_number"], graph))
        with open(out, "wb") as f:
            f.write(data)
        return out

    def test_rows_have_contract_names(self):
        capture = self.by_number["2722133617"]
        self.assertEqual(capture["inputs"], [{"name": "2987570319", "shape": [1, 3, 256, 256]}])
        self.assertEqual(capture["outputs"], [{"name": "1228729426", "shape": [1, 1, 256, 256]}])
        self.assertEqual(capture["sources"][0]["file"], "onnx/selfie_segmentation.onnx")
        attr = self.by_number["116"]
        self.assertEqual(attr["inputs"], [{"name": "3071265413", "shape": [1, 3, 224, 224]}])
        self.assertEqual(attr["outputs"][0]["name"], "2294125226")
        for e in self.manifest["models"]:
            self.assertTrue(os.path.isfile(self.path(e)), e["file"])
            self.assertEqual(e["file"], "resources/model/" + e["file_number"])

    def test_capture_adapter_on_signed_range_equals_selfie_on_unit_range(self):
        rng = np.random.default_rng(3)
        photo = os.path.join(SAMPLES, "grace_hopper_512x512.jpg")
        v = crop_of(photo, 256, (0, 0, 512, 512)) if os.path.isfile(photo) else \
            rng.integers(0, 256, (1, 3, 256, 256)).astype(np.float32)
        signed = ((v - 127.5) / 127.5).astype(np.float32)
        unit = (v / 255.0).astype(np.float32)
        adapted = run(self.path(self.by_number["2722133617"]), "2987570319", signed, ["1228729426"])[0]
        selfie_path = os.path.join(self.cache, "onnx", "selfie_segmentation.onnx")
        selfie = onnx.load(selfie_path)
        sin, sout = selfie.graph.input[0].name, selfie.graph.output[0].name
        plain = run(selfie_path, sin, unit, [sout])[0]
        self.assertEqual(adapted.shape, (1, 1, 256, 256))
        self.assertEqual(plain.shape, adapted.shape)
        self.assertGreater(float(plain.max() - plain.min()), 0.01)  # not a flat plane
        # The adapter's one 1x1 Conv gives 0.5 x + 0.5, which is v / 255 to the last bit
        # or one unit of the last place; past it the network is the selfie network itself.
        undone = (signed * np.float32(0.5) + np.float32(0.5)).astype(np.float32)
        self.assertLessEqual(float(np.abs(undone - unit).max()), 1e-6)
        same = run(selfie_path, sin, undone, [sout])[0]
        np.testing.assert_array_equal(adapted, same)
        # The network magnifies that last-place difference of its input to about 1e-5 at
        # a few pixels of its output; on the mean it stays below 1e-6.
        diff = np.abs(adapted.astype(np.float64) - plain)
        self.assertLessEqual(float(diff.mean()), 1e-6)
        self.assertLessEqual(float(diff.max()), 5e-5)

    def test_probes_return_channel_means(self):
        rng = np.random.default_rng(5)
        cases = [(self.by_number["9001"], None), (self.by_number["9002"], None),
                 (self.by_number["9003"], "means"), (self.by_number["9004"], "means")]
        self.assertTrue(cases)
        for entry, graph in cases:
            first_input = entry["inputs"][0]
            x = rng.uniform(-50, 200, first_input["shape"]).astype(np.float32)
            out = run(self.graph_file(entry, graph), first_input["name"], x, [entry["outputs"][0]["name"]])[0]
            want = x.astype(np.float64).mean(axis=(2, 3)).reshape(entry["outputs"][0]["shape"])
            self.assertEqual(list(out.shape), entry["outputs"][0]["shape"], entry["file"])
            np.testing.assert_allclose(out, want, atol=1e-4, rtol=1e-6, err_msg=entry["file"])

    def test_constant_sub_graph_gives_its_values_for_any_input(self):
        entry = self.by_number["9003"]
        first_input = entry["inputs"][0]
        for fill in (0.0, 1000.0, -3.5):
            x = np.full(first_input["shape"], fill, np.float32)
            out = run(self.graph_file(entry, "values"), first_input["name"], x, ["1129270868"])[0]
            np.testing.assert_array_equal(out.reshape(-1), np.float32([0.25, -1.5, 3.0, 96.0]))

    def test_seeded_attribute_network_is_its_recorded_linear_map(self):
        entry = self.by_number["116"]
        params = entry["parameters"]["synthesised"]["2294125226"]
        x = np.random.default_rng(9).uniform(-1, 1, (1, 3, 224, 224)).astype(np.float32)
        out = run(self.path(entry), "3071265413", x, ["2294125226"])[0]
        want = np.array(params["weight"]) @ x.astype(np.float64).mean(axis=(2, 3))[0] + params["bias"]
        self.assertEqual(out.shape, (1, 1))
        self.assertAlmostEqual(float(out[0, 0]), float(want[0]), delta=1e-5)

    def test_alignment_rows_are_the_mesh_in_the_142_point_layout(self):
        """BGR 0..255 in; the mesh framed by the row's zoom; the 130 mapped points at their
        rows in units of the input side, the rest filled; (1 - p, p)."""
        maps = lvonnx.load_mesh_maps(MESH_MAP)
        entries = maps["face130"]
        mix = lvonnx.map_weights(entries, 468, "face130")
        fill = [([60, 61], 59, 62), ([67, 68], 66, 69), ([84], 83, 85), ([86], 85, 87),
                ([88], 87, 89), ([90], 89, 91), ([92], 91, 93), ([94], 73, 93),
                ([107, 108], 89, 125)]
        mesh_path = os.path.join(self.cache, "onnx", "face_landmark.onnx")
        rng = np.random.default_rng(5)
        bgr = rng.uniform(0, 255, (1, 3, 288, 288)).astype(np.float32)
        # The mesh's window of the input (x0, y0, side): the 192 crop with 16 more at the
        # sides, 26 above and 6 below, the centre 192 of the 288 input framed the same way.
        cases = [(33, 192, (-16, -26, 224)), (34, 192, (-16, -26, 224)),
                 (35, 192, (-16, -26, 224)), (36, 288, (32, 22, 224)), (37, 288, (32, 22, 224))]
        self.assertTrue(cases)
        for model_id, side, (x0, y0, window) in cases:
            entry = self.by_number[str(model_id)]
            x = np.ascontiguousarray(bgr[:, :, 48:240, 48:240]) if side == 192 else bgr
            pts, score, vis = run(self.path(entry), "3597708705", x,
                                  ["2297057593", "2297057596", "781171859"])
            (zoom,) = [b for b in entry["blocks"] if b.get("block") == "zoom"]
            if "pad" in zoom:
                self.assertEqual(zoom["pad"], [-y0, -x0, window - 192 + y0, window - 192 + x0])
            else:
                self.assertEqual(zoom["slice"], [y0, x0, y0 + window, x0 + window])
            self.assertAlmostEqual(zoom["scale"][0], 192.0 / window, places=9)
            mesh_in = mesh_window(self.tmp, zoom, x)[:, ::-1] / 255.0
            mesh, logit = run(mesh_path, "t0", np.ascontiguousarray(mesh_in, np.float32),
                              ["t213", "t210"])
            want = np.zeros((142, 2))
            want[[e["row"] for e in entries]] = lvonnx.apply_map(mix, mesh.reshape(-1))
            for rows, a, b in fill:
                for k, r in enumerate(rows, 1):
                    want[r] = want[a] + k / (len(rows) + 1.0) * (want[b] - want[a])
            want = want * (window / 192.0) + [x0, y0]
            got = pts.reshape(142, 2) * side
            self.assertLess(float(np.abs(got - want).max()), 2e-3, model_id)
            p = 1.0 / (1.0 + np.exp(-float(logit.reshape(-1)[0])))
            np.testing.assert_allclose(score.reshape(-1), [1.0 - p, p], atol=1e-5)
            self.assertEqual(vis.reshape(-1).tolist(), [1.0] * 142)

    def test_every_file_passes_the_first_bytes_tests_and_check(self):
        lines = lvonnx.check(self.cache)
        # + a line for each network of onnx/ and src/ (the converted ones and the two BlazeFace)
        nets = [n for d in ("onnx", "src") for n in os.listdir(os.path.join(self.cache, d))
                if n.endswith(".onnx")]
        self.assertGreaterEqual(len(nets), 5)
        self.assertEqual(len(lines), len(self.manifest["models"]) + len(nets))
        self.assertIn("ok onnx/iris.onnx onnx", lines)
        self.assertIn("ok onnx/selfie_segmentation.onnx onnx", lines)
        self.assertIn("ok onnx/face_landmark.onnx onnx", lines)
        self.assertIn("ok src/face_detection_back_256x256_barracuda.onnx onnx", lines)
        self.assertIn("ok src/face_detection_front_128x128_barracuda.onnx onnx", lines)
        kinds = set()
        for e in self.manifest["models"]:
            with open(self.path(e), "rb") as f:
                data = f.read()
            kinds.add(e["container"])
            if e["container"] == "tfl3":
                self.assertEqual(lvonnx.probe_kind(data), 4, e["file"])
                _, data = lvonnx.tfl3_unpack(data)
            self.assertEqual(lvonnx.runner_format(data), 0, e["file"])
            if data[:4] == b"LVCM":
                for sub in lvonnx.lvcm_unpack(data)[1]:
                    self.assertEqual(lvonnx.runner_format(sub), 0, e["file"])
        self.assertEqual(kinds, {"onnx", "lvcm", "tfl3", "data"})

    def test_check_names_a_changed_file(self):
        broken = os.path.join(self.tmp, "broken")
        shutil.copytree(self.cache, broken)
        target = os.path.join(broken, "resources", "model", "9003")
        with open(target, "r+b") as f:
            f.seek(40)
            b = f.read(1)
            f.seek(40)
            f.write(bytes([b[0] ^ 1]))
        with self.assertRaisesRegex(lvonnx.ToolError, "9003: digest"):
            lvonnx.check(broken)
        p = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "models", "lvonnx.py"),
                            "check", "--cache", broken], capture_output=True, text=True)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(len(p.stderr.strip().split("\n")), 1)
        self.assertIn("9003", p.stderr)
        shutil.copyfile(os.path.join(self.cache, "resources", "model", "9003"), target)
        lvonnx.check(broken)
        refused = os.path.join(broken, "onnx", "refused.onnx")
        with open(refused, "wb") as f:
            f.write(struct.pack("<IIII", 0, 0, 0x9591BC81, 0) + bytes(16))
        with self.assertRaisesRegex(lvonnx.ToolError, "refused.onnx: .* format 3"):
            lvonnx.check(broken)
        os.remove(refused)

    def test_two_builds_give_identical_bytes(self):
        again = os.path.join(self.tmp, "again")
        shutil.copytree(os.path.join(self.cache, "onnx"), os.path.join(again, "onnx"))
        shutil.copytree(os.path.join(self.cache, "src"), os.path.join(again, "src"))
        shutil.copytree(os.path.join(self.cache, "face3d"), os.path.join(again, "face3d"))
        p = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "models", "lvonnx.py"),
                            "build", "--cache", again], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        names = ["manifest.json"] + [e["file"] for e in self.manifest["models"]]
        for n in names:
            with open(os.path.join(self.cache, n), "rb") as a, open(os.path.join(again, n), "rb") as b:
                self.assertEqual(a.read(), b.read(), n)
        leftovers = [f for f in os.listdir(os.path.join(again, "resources", "model")) if ".tmp" in f]
        self.assertEqual(leftovers, [])

    def test_model_smoke_runs_every_model_and_fails_on_a_wrong_shape(self):
        if not SMOKE or not os.path.isfile(SMOKE):
            raise AssertionError("LV_MODEL_SMOKE does not name the built model_smoke")
        p = subprocess.run([SMOKE, os.path.join(self.cache, "manifest.json")],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(p.stdout.count("ok "), len(self.manifest["models"]))
        cases = [("116", lambda e: e["outputs"][0].update(shape=[1, 2]), "manifest says [1,2]"),
                 ("2722133617", lambda e: e["inputs"][0].update(name="2987570318"), "no input"),
                 ("9003", lambda e: e["graphs"][1]["outputs"][0].update(name="1"), "differs"),
                 ("9002", lambda e: e.update(payload="lvcm"), "payload kind"),
                 ("9001", lambda e: e.pop("inputs"), "inputs is not a non-empty list"),
                 ("9004", lambda e: e.pop("graphs"), "number of sub-graphs"),
                 ("9003", lambda e: e.update(file="../9003"), "inside the cache"),
                 ("116", lambda e: e["inputs"][0].update(shape=[1, 1 << 20, 1 << 20]), "2^28")]
        self.assertTrue(cases)
        for number, change, message in cases:
            bad = copy.deepcopy(self.manifest)
            change(next(e for e in bad["models"] if e["file_number"] == number))
            path = os.path.join(self.cache, "bad-manifest.json")
            with open(path, "w") as f:
                json.dump(bad, f)
            p = subprocess.run([SMOKE, path], capture_output=True, text=True)
            self.assertEqual(p.returncode, 1, number)
            self.assertIn(message, p.stdout, number)
            self.assertEqual(p.stdout.count("FAIL"), 1, p.stdout)
        missing = os.path.join(self.tmp, "nowhere", "manifest.json")
        self.assertEqual(subprocess.run([SMOKE, missing], capture_output=True).returncode, 1)
        self.assertEqual(subprocess.run([SMOKE, "--skip-missing", missing],
                                        capture_output=True).returncode, 77)


class PointsTest(unittest.TestCase):
    """A points adapter over a three-row map against the same map on the plain mesh output."""

    def test_points_adapter_equals_mapping_of_plain_mesh(self):
        with tempfile.TemporaryDirectory() as cache:
            real = real_or_standin(cache, "face_landmark.onnx", standin_mesh)
            mesh_path = os.path.join(cache, "onnx", "face_landmark.onnx")
            photo = os.path.join(SAMPLES, "grace_hopper_512x512.jpg")
            if os.path.isfile(photo):
                x = crop_of(photo, 192, (96, 40, 416, 360)) / 255.0  # the face, RGB in [0, 1]
            else:
                x = np.random.default_rng(1).uniform(0, 1, (1, 3, 192, 192))
            x = x.astype(np.float32)
            plain = run(mesh_path, "t0", x, ["t213"])[0].reshape(-1)
            self.assertEqual(plain.size, 1404)
            pts = plain.reshape(468, 3)
            if real:  # the mesh lies on the face crop
                self.assertTrue(0 < pts[:, 0].mean() < 192 and 0 < pts[:, 1].mean() < 192)
            maps = {"three": [{"index": 1}, {"mean": [33, 133, 263, 362]},
                              lvonnx.freeze_arc(pts, [61, 146, 91, 181, 84, 17], 0.4)]}
            row = {"source": "onnx/face_landmark.onnx",
                   "inputs": [{"id": 1, "shape": [1, 3, 192, 192]}],
                   "outputs": [{"id": 2, "shape": [1, 6]}],
                   "blocks": [{"block": "points", "from": "t213", "map": "three"}, {"block": "rename"}]}
            model, points = adapt_row(row, cache, maps)
            self.assertEqual(points[0]["rows"], maps["three"])
            gemms = [n for n in model.graph.node if n.op_type == "Gemm" and n.output[0] == "2"]
            self.assertEqual(len(gemms), 1)
            self.assertEqual([a.i for a in gemms[0].attribute if a.name == "transB"], [1])
            weight = next(t for t in model.graph.initializer if t.name == gemms[0].input[1])
            self.assertEqual(list(weight.dims), [6, 1404])
            path = os.path.join(cache, "points.onnx")
            save(model, path)
            got = run(path, "1", x, ["2"])[0].reshape(3, 2)
            want = lvonnx.apply_map(lvonnx.map_weights(maps["three"], 468, "three"), plain)
            self.assertLessEqual(float(np.abs(got - want).max()), 1e-5)
            # the frozen arc point is where the arc-length walk puts it on this mesh
            arc = pts[[61, 146, 91, 181, 84, 17], :2].astype(np.float64)
            seg = np.hypot(*(arc[1:] - arc[:-1]).T)
            walk, target, s = 0.0, 0.4 * seg.sum(), 0
            while walk + seg[s] < target:
                walk, s = walk + seg[s], s + 1
            at = arc[s] + (arc[s + 1] - arc[s]) * (target - walk) / seg[s]
            self.assertLessEqual(float(np.abs(want[2] - at).max()), 1e-6 + seg[s] / 65536)  # t's grid

    def test_map_entries_are_checked(self):
        cases = [[], [{"index": 468}], [{"index": -1}], [{"mean": []}], [{"arc": [1], "segment": 0, "t": 0}],
                 [{"arc": [1, 2], "segment": 1, "t": 0.5}], [{"arc": [1, 2], "segment": 0, "t": 1.5}],
                 [{"nearest": 3}], ["3"]]
        self.assertTrue(cases)
        for entries in cases:
            with self.assertRaises(lvonnx.ToolError, msg=str(entries)):
                lvonnx.map_weights(entries, 468, "map")

    def test_layouts_place_rows_and_fill_the_rest(self):
        entries = [{"index": 5, "row": 0}, {"index": 7, "row": 3}]
        rows = lvonnx.map_weights(entries, 468, "map")
        out = lvonnx.layout_rows(entries, rows, 4, [[[1, 2], 0, 3]], "layout")
        self.assertEqual(out[0], {5: 1.0})
        self.assertEqual(out[3], {7: 1.0})
        self.assertAlmostEqual(out[1][5], 2.0 / 3.0)
        self.assertAlmostEqual(out[1][7], 1.0 / 3.0)
        self.assertAlmostEqual(out[2][7], 2.0 / 3.0)
        bad = [(4, []),                               # rows 1 and 2 have no point
               (3, [[[1, 2], 0, 3]]),                 # row 3 outside the layout
               (4, [[[1, 2], 0, 1]]),                 # an end row not filled from the map
               (4, [[[1, 3], 0, 3]]),                 # a filled row taken by the map
               (4, [[[], 0, 3]]), (4, [[1, 0, 3]]), (4, "fill"), (0, [])]
        self.assertTrue(bad)
        for count, fill in bad:
            with self.assertRaises(lvonnx.ToolError, msg=str((count, fill))):
                lvonnx.layout_rows(entries, rows, count, fill, "layout")
        twice = [{"index": 5, "row": 0}, {"index": 7, "row": 0}]
        with self.assertRaises(lvonnx.ToolError):
            lvonnx.layout_rows(twice, lvonnx.map_weights(twice, 468, "map"), 4, [], "layout")


class BlocksTest(unittest.TestCase):
    """The other blocks, on a small source graph, as OpenCV runs them."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="lvonnx-blocks-")
        # Removed after the class, also when the set-up below fails.
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        nodes = [helper.make_node("Identity", ["t0"], ["t5"]),
                 helper.make_node("GlobalAveragePool", ["t0"], ["t6"])]
        save(plain_model(nodes, [("t0", [1, 3, 32, 32])], [("t5", [1, 3, 32, 32]), ("t6", [1, 3, 1, 1])],
                         {}), os.path.join(cls.tmp, "src.onnx"))


    def build_and_run(self, row, x, outs):
        model, _ = adapt_row(row, self.tmp, {})
        path = os.path.join(self.tmp, "m.onnx")
        save(model, path)
        return run(path, lvonnx.interface_name(row["inputs"][0]), x, outs)

    def test_pre_reorders_and_scales_channels(self):
        row = {"source": "src.onnx", "inputs": [{"id": 10, "shape": [1, 3, 32, 32]}],
               "outputs": [{"id": 11, "shape": [1, 3, 32, 32]}],
               "blocks": [{"block": "pre", "order": [2, 1, 0], "scale": [2.0, 1.0, 0.5],
                           "bias": [1.0, 0.0, -1.0]}, {"block": "rename"}]}
        x = np.random.default_rng(2).uniform(0, 255, (1, 3, 32, 32)).astype(np.float32)
        out = self.build_and_run(row, x, ["11"])[0]
        want = np.stack([2 * x[0, 2] + 1, x[0, 1], 0.5 * x[0, 0] - 1])[None]
        np.testing.assert_allclose(out, want, rtol=1e-6, atol=1e-4)

    def test_zoom_pads_then_upsamples_bilinear(self):
        row = {"source": "src.onnx", "inputs": [{"id": 10, "shape": [1, 3, 12, 16]}],
               "outputs": [{"id": 11, "shape": [1, 3, 32, 32]}],
               "blocks": [{"block": "zoom", "pad": [2, 0, 2, 0], "scale": [2.0, 2.0]},
                          {"block": "rename"}]}
        x = np.full((1, 3, 12, 16), 7.0, np.float32)
        out = self.build_and_run(row, x, ["11"])[0]
        self.assertEqual(out.shape, (1, 3, 32, 32))
        np.testing.assert_allclose(out[:, :, 8:24, :], 7.0, atol=1e-5)  # inside the padding
        self.assertEqual(float(out[0, 0, 0, 0]), 0.0)
        model, _ = adapt_row(row, self.tmp, {})
        ups = [n for n in model.graph.node if n.op_type == "Upsample"]
        self.assertEqual([a.s for a in ups[0].attribute if a.name == "mode"], [b"bilinear"])

    def test_zoom_edge_pad_repeats_the_border(self):
        row = {"source": "src.onnx", "inputs": [{"id": 10, "shape": [1, 3, 12, 16]}],
               "outputs": [{"id": 11, "shape": [1, 3, 32, 32]}],
               "blocks": [{"block": "zoom", "pad": [2, 0, 2, 0], "mode": "edge", "scale": [2.0, 2.0]},
                          {"block": "rename"}]}
        x = np.zeros((1, 3, 12, 16), np.float32)
        x[:, :, 0, :], x[:, :, 11, :] = 3.0, 9.0
        out = self.build_and_run(row, x, ["11"])[0]
        # The two rows above are the first row again, the two below the last.
        np.testing.assert_allclose(out[:, :, 0:4, :], 3.0, atol=1e-5)
        np.testing.assert_allclose(out[:, :, 28:32, :], 9.0, atol=1e-5)
        bad = dict(row, blocks=[dict(row["blocks"][0], mode="reflect"), row["blocks"][1]])
        with self.assertRaisesRegex(lvonnx.ToolError, "mode"):
            adapt_row(bad, self.tmp, {})

    def test_zoom_slice_keeps_the_window(self):
        row = {"source": "src.onnx", "inputs": [{"id": 10, "shape": [1, 3, 20, 20]}],
               "outputs": [{"id": 11, "shape": [1, 3, 32, 32]}],
               "blocks": [{"block": "zoom", "slice": [2, 2, 18, 18], "scale": [2.0, 2.0]},
                          {"block": "rename"}]}
        x = np.zeros((1, 3, 20, 20), np.float32)
        x[:, :, 2:18, 2:18] = 5.0
        out = self.build_and_run(row, x, ["11"])[0]
        np.testing.assert_allclose(out, 5.0, atol=1e-5)

    def test_score_and_const_outputs(self):
        row = {"source": "src.onnx", "inputs": [{"id": 10, "shape": [1, 3, 32, 32]}],
               "outputs": [{"id": 11, "shape": [1, 3]}, {"id": 12, "shape": [1, 2, 1, 1]}],
               "blocks": [{"block": "score", "from": "t6", "output": 0, "scale": [1.0, 2.0, -1.0],
                           "offset": 0.5},
                          {"block": "const", "output": 1, "values": [4.0, -2.0]},
                          {"block": "rename"}]}
        x = np.random.default_rng(4).uniform(-1, 1, (1, 3, 32, 32)).astype(np.float32)
        score, const = self.build_and_run(row, x, ["11", "12"])
        m = x.astype(np.float64).mean(axis=(2, 3))[0]
        want = 1 / (1 + np.exp(-(np.array([1.0, 2.0, -1.0]) * m + 0.5)))
        np.testing.assert_allclose(score.reshape(-1), want, atol=1e-6)
        np.testing.assert_array_equal(const.reshape(-1), np.float32([4.0, -2.0]))

    def test_take_passes_a_tensor_on_or_maps_it_by_fixed_rows(self):
        row = {"source": "src.onnx", "inputs": [{"id": 10, "shape": [1, 3, 32, 32]}],
               "outputs": [{"id": 11, "shape": [1, 3]}, {"id": 12, "shape": [1, 2]}],
               "blocks": [{"block": "take", "from": "t6", "output": 0},
                          {"block": "take", "from": "t6", "output": 1,
                           "weight": [[1.0, 2.0, 3.0], [0.0, 0.0, -1.0]], "bias": [0.5, 0.0]},
                          {"block": "rename"}]}
        x = np.random.default_rng(6).uniform(-1, 1, (1, 3, 32, 32)).astype(np.float32)
        same, mapped = self.build_and_run(row, x, ["11", "12"])
        m = x.astype(np.float64).mean(axis=(2, 3))[0]
        np.testing.assert_allclose(same.reshape(-1), m, atol=1e-6)
        np.testing.assert_allclose(mapped.reshape(-1), [m[0] + 2 * m[1] + 3 * m[2] + 0.5, -m[2]],
                                   atol=1e-5)
        bad = [({"from": "t9"}, "tensor of the network"),
               ({"weight": [[1.0, 2.0, 3.0]]}, "2 rows"),
               ({"weight": [[1.0, 2.0, 3.0], [1.0]]}, "equal length")]
        self.assertTrue(bad)
        for change, message in bad:
            broken = copy.deepcopy(row)
            broken["blocks"][1].update(change)
            with self.assertRaisesRegex(lvonnx.ToolError, message, msg=str(change)):
                adapt_row(broken, self.tmp, {})

    def test_rows_that_break_the_contract_are_refused_naming_what(self):
        good = {"source": "src.onnx", "inputs": [{"id": 10, "shape": [1, 3, 32, 32]}],
                "outputs": [{"id": 11, "shape": [1, 3, 32, 32]}],
                "blocks": [{"block": "pre", "scale": 2.0}, {"block": "rename"}]}
        adapt_row(good, self.tmp, {})
        cases = [
            ({"outputs": [{"id": 11, "shape": [1, 1, 32, 32]}]}, "shape"),
            ({"inputs": [{"id": 10, "shape": [1, 3, 16, 16]}]}, "check failed"),
            ({"source": "missing.onnx"}, "missing.onnx"),
            ({"source": "../src.onnx"}, "inside the cache"),
            ({"blocks": [{"block": "pre"}]}, "end with rename"),
            ({"blocks": [{"block": "warp"}, {"block": "rename"}]}, "unknown block"),
            ({"blocks": [{"block": "pre", "order": [0, 0, 3]}, {"block": "rename"}]}, "channel order"),
            ({"blocks": [{"block": "points", "map": "none"}, {"block": "rename"}]}, "not in mesh_map"),
            ({"inputs": [{"id": 1 << 32, "shape": [1, 3, 32, 32]}]}, "outside 32 bits"),
        ]
        self.assertTrue(cases)
        for change, message in cases:
            row = dict(copy.deepcopy(good), **change)
            with self.assertRaisesRegex(lvonnx.ToolError, message, msg=str(change)):
                adapt_row(row, self.tmp, {})


class SynthTest(unittest.TestCase):
    def test_head_generator_is_a_strided_convolution(self):
        row = {"synth": "head", "seed": 3, "inputs": [{"id": 1, "shape": [1, 2, 8, 12]}],
               "outputs": [{"id": 3, "shape": [1, 5, 2, 3]}, {"id": 4, "shape": [1, 1, 4, 6]}]}
        model, _ = lvonnx.synth_graph(row, "head")
        inits = {t.name: numpy_helper.to_array(t) for t in model.graph.initializer}
        x = np.random.default_rng(8).uniform(-1, 1, (1, 2, 8, 12)).astype(np.float32)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "head.onnx")
            save(model, path)
            outs = run(path, "1", x, ["3", "4"])
        convs = {n.output[0]: n for n in model.graph.node if n.op_type == "Conv"}
        self.assertEqual(sorted(convs), ["3", "4"])
        for name, got in zip(["3", "4"], outs):
            w, b = inits[convs[name].input[1]], inits[convs[name].input[2]]
            k, s = w.shape[0], w.shape[2]
            h, wd = x.shape[2] // s, x.shape[3] // s
            tiles = x[0].reshape(2, h, s, wd, s).astype(np.float64)
            want = np.einsum("kcyx,ciyjx->kij", w.astype(np.float64), tiles) + b[:, None, None]
            np.testing.assert_allclose(got[0], want, atol=1e-5)
            self.assertEqual(got.shape, (1, k, h, wd))

    def test_synthetic_rows_that_do_not_fit_are_refused(self):
        probe_in = [{"id": 1, "shape": [1, 3, 8, 8]}]
        cases = [({"synth": "probe", "outputs": [{"id": 2, "shape": [1, 4]}]}, "channel means"),
                 ({"synth": "head", "outputs": [{"id": 2, "shape": [1, 4, 3, 3]}]}, "stride"),
                 ({"synth": "const", "outputs": [{"id": 2, "shape": [1, 3]}]}, "needs values"),
                 ({"synth": "const", "outputs": [{"id": 2, "shape": [1, 3], "values": [1, 2]}]},
                  "2 values"),
                 ({"synth": "noise", "outputs": [{"id": 2, "shape": [1, 3]}]}, "unknown synthetic"),
                 ({"synth": "probe", "outputs": [{"id": 2, "shape": [1, 0]}]}, "positive")]
        self.assertTrue(cases)
        for row, message in cases:
            with self.assertRaisesRegex(lvonnx.ToolError, message, msg=str(row)):
                lvonnx.synth_graph(dict(row, inputs=probe_in), "row")


class ContainerTest(unittest.TestCase):
    def graphs(self):
        a = lvonnx.synth_graph({"synth": "probe", "inputs": [{"id": 1, "shape": [1, 2, 4, 4]}],
                                "outputs": [{"id": 2, "shape": [1, 2, 1, 1]}]}, "a")[0]
        b = lvonnx.synth_graph({"synth": "head", "seed": 3, "inputs": [{"id": 1, "shape": [1, 2, 8, 8]}],
                                "outputs": [{"id": 3, "shape": [1, 5, 2, 2]}]}, "b")[0]
        io = lambda n, s: [{"name": n, "shape": s}]
        return [("a", a.SerializeToString(), io("1", [1, 2, 4, 4]), io("2", [1, 2, 1, 1])),
                ("b", b.SerializeToString(), io("1", [1, 2, 8, 8]), io("3", [1, 5, 2, 2]))]

    def test_lvcm_round_trip(self):
        graphs = self.graphs()
        data = lvonnx.lvcm_pack("glue", {"k": [1, 2]}, graphs[0][2], graphs[0][3] + graphs[1][3], graphs)
        self.assertEqual(data[:4], b"LVCM")
        version, hlen = struct.unpack_from("<II", data, 4)
        self.assertEqual(version, 1)
        header, subs = lvonnx.lvcm_unpack(data)
        self.assertEqual(json.loads(data[12:12 + hlen]), header)
        self.assertEqual(header["glue"], {"name": "glue", "parameters": {"k": [1, 2]}})
        self.assertEqual(header["graphs"][0]["offset"], 12 + hlen)
        self.assertEqual(len(data), 12 + hlen + sum(len(g[1]) for g in graphs))
        for (name, blob, gin, gout), rec, sub in zip(graphs, header["graphs"], subs):
            self.assertEqual((rec["name"], rec["inputs"], rec["outputs"], rec["size"]),
                             (name, gin, gout, len(blob)))
            self.assertEqual(sub, blob)
        self.assertEqual(lvonnx.runner_format(data), 0)

    def test_lvcm_reader_refuses_bad_lengths(self):
        graphs = self.graphs()
        data = lvonnx.lvcm_pack("glue", {}, graphs[0][2], graphs[0][3], graphs)
        hlen = struct.unpack_from("<I", data, 8)[0]
        grown = data[:8] + struct.pack("<I", 70000) + data[12:]
        header = json.loads(data[12:12 + hlen])
        header["graphs"][1]["offset"] = 1 << 40
        text = json.dumps(header).encode()
        moved = data[:8] + struct.pack("<I", len(text)) + text + data[12 + hlen:]
        cases = [(data[:-1], "outside"), (data[:11], "not an LVCM"), (grown, "64 KiB"),
                 (data[:4] + struct.pack("<I", 2) + data[8:], "version"), (moved, "outside"),
                 (data[:12] + b"[" + data[13:], "bad LVCM header")]
        self.assertTrue(cases)
        for bad, message in cases:
            with self.assertRaisesRegex(lvonnx.ToolError, message):
                lvonnx.lvcm_unpack(bad)
        with self.assertRaisesRegex(lvonnx.ToolError, "not below"):
            lvonnx.lvcm_pack("g", {"pad": "x" * 70000}, [], [], graphs)

    def test_tfl3_envelope_round_trip_and_probe(self):
        payload = self.graphs()[0][1]
        for kind in (1, 2):
            data = lvonnx.tfl3_pack(kind, payload)
            self.assertEqual(data[:28], struct.pack("<I", 0x18) + b"TFL3" + b"LVDNN\0\0\0"
                             + struct.pack("<III", 1, kind, len(payload)))
            self.assertEqual(lvonnx.tfl3_unpack(data), (kind, payload))
            self.assertEqual(lvonnx.probe_kind(data), 4)
        data = lvonnx.tfl3_pack(1, payload)
        for bad in (data[:-1], data[:20], b"\0" * 4 + data[4:]):
            with self.assertRaises(lvonnx.ToolError):
                lvonnx.tfl3_unpack(bad)
        with self.assertRaises(lvonnx.ToolError):
            lvonnx.tfl3_pack(3, payload)

    def test_first_bytes_tests_tell_the_refused_formats(self):
        def at(offset, fmt, value):
            b = bytearray(32)
            struct.pack_into(fmt, b, offset, value)
            return bytes(b)
        cases = [(at(4, "<I", 0xC2B7B584), 1), (at(4, "<I", 0xDAB3BF3A), 1),
                 (at(0, "<Q", 0x1DDCA1FEFAD8D41E), 2), (at(8, "<I", 0x9591BC81), 3),
                 (at(8, "<I", 0xC989AE81), 3), (bytes(32), 0), (b"LVCM\1\0\0\0\x10\0\0\0" + bytes(20), 0)]
        self.assertTrue(cases)
        for data, code in cases:
            self.assertEqual(lvonnx.runner_format(data), code, data[:16].hex())
        envelope = bytes([0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD]) + b"TFL3" + bytes(20)
        self.assertEqual(lvonnx.probe_kind(envelope), 1000)  # the container header wins
        self.assertEqual(lvonnx.probe_kind(b"\x18\0\0\0TFL3" + bytes(10)), 1000)  # too short


if __name__ == "__main__":
    unittest.main(verbosity=2)
