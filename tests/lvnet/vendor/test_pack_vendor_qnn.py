#!/usr/bin/python3
"""Tests of the QNN family of tools/models/pack_vendor.py: our context binary and the 10203
and 10204 containers written and read back, every cut refused, the encodings of ranges, the
commands' determinism and the cache rows.

With LV_MODEL_CACHE set and VENDOR_CACHE=1 only the cache test runs: every QNN model of
<cache>/vendor/manifest.json reads back to its manifest entry and holds its source graph.
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import onnx

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
TOOLS = os.path.join(ROOT, "tools", "models")
sys.path.insert(0, TOOLS)
from vendor_pack import common, qnn  # noqa: E402
from vendor_pack.common import PackError  # noqa: E402

PACKER = os.path.join(TOOLS, "pack_vendor.py")


def run_packer(*args):
    return subprocess.run([sys.executable, PACKER] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def conv_graph(dtype, ranges=None):
    model = common.seeded_conv_graph("input", "output", [1, 4, 4, 2], 3, seed=5)[0]
    return qnn.graph_from_onnx(model, dtype, ranges or {}, "g")


class BinaryTest(unittest.TestCase):
    def test_round_trip_per_device_and_type(self):
        for device in ("htp", "gpu", "cpu"):
            for dtype in (qnn.FLOAT32, qnn.UFIXED8, qnn.UFIXED16):
                with self.subTest(device=device, dtype=dtype):
                    ranges = {} if dtype == qnn.FLOAT32 else {"input": (-1, 1),
                                                              "output": (-2, 3)}
                    g = conv_graph(dtype, ranges)
                    data = qnn.context_binary(device, [g])
                    self.assertEqual(data[:8] if device != "cpu" else data[:4],
                                     qnn.LEADS[device] if device != "cpu" else b"LVQB")
                    back = qnn.read_context_binary(data)
                    self.assertEqual(back["device"], device)
                    self.assertEqual(back["graphs"][0]["inputs"], g["inputs"])
                    self.assertEqual(back["graphs"][0]["outputs"], g["outputs"])
                    self.assertEqual(back["graphs"][0]["onnx"], g["onnx"])
                    self.assertEqual(struct.unpack_from("<I", data, len(qnn.LEADS[device]) + 16)[0],
                                     len(data))

    def test_header_and_records_are_where_the_layout_says(self):
        g = conv_graph(qnn.UFIXED8, {"input": (-1, 1), "output": (-2, 3)})
        data = qnn.context_binary("htp", [g])
        self.assertEqual(data[:8], bytes([0x10, 0, 0, 0, 0x0C, 0x14, 0x04, 0]))
        self.assertEqual(data[8:12], b"LVQB")
        self.assertEqual(struct.unpack_from("<IIIII", data, 12), (1, 3, 1, len(data), 0))
        pos = 32
        self.assertEqual(struct.unpack_from("<I", data, pos)[0], 1)
        self.assertEqual(data[pos + 4:pos + 5], b"g")
        pos += 5
        self.assertEqual(struct.unpack_from("<II", data, pos), (1, 1))
        pos += 8
        tid, nlen = struct.unpack_from("<II", data, pos)
        self.assertEqual((tid, data[pos + 8:pos + 8 + nlen]), (1, b"input"))
        pos += 8 + nlen
        dtype, scale, offset, rank = struct.unpack_from("<IfiI", data, pos)
        self.assertEqual((dtype, rank), (0x408, 4))
        self.assertEqual(struct.unpack_from("<4I", data, pos + 16), (1, 4, 4, 2))
        self.assertAlmostEqual(scale * (0 + offset), -1.0, delta=scale)
        self.assertEqual(offset, round(-1.0 / scale))

    def test_every_cut_and_a_wrong_size_are_refused(self):
        data = qnn.context_binary("gpu", [conv_graph(qnn.FLOAT32)])
        for n in range(len(data)):
            with self.assertRaises(PackError, msg="cut at %d" % n):
                qnn.read_context_binary(data[:n])
        with self.assertRaises(PackError):
            qnn.read_context_binary(data + b"\0")
        bad = bytearray(data)
        bad[16] = 1  # a CPU code under the GPU lead
        with self.assertRaisesRegex(PackError, "does not match"):
            qnn.read_context_binary(bytes(bad))

    def test_bad_graphs_are_refused(self):
        model = common.seeded_conv_graph("input", "output", [1, 4, 4, 2], 3)[0]
        cases = [
            (lambda: qnn.graph_from_onnx(model, qnn.UFIXED8, {"input": (0, 1)}), "needs a range"),
            (lambda: qnn.graph_from_onnx(model, qnn.UFIXED8, {"input": (0, 1), "output": (0, 1),
                                                              "other": (0, 1)}), "lacks"),
            (lambda: qnn.context_binary("npu", [conv_graph(qnn.FLOAT32)]), "not htp"),
            (lambda: qnn.context_binary("htp", []), "1 to 64"),
            (lambda: qnn.encoding(1.0, 0.0, 8), "not a finite interval"),
        ]
        self.assertTrue(cases)
        for make, text in cases:
            with self.assertRaisesRegex(PackError, text):
                make()


class EncodingTest(unittest.TestCase):
    def test_zero_has_a_code_and_the_ends_are_covered(self):
        cases = [((-1.0, 1.0), 8), ((0.0, 1.0), 8), ((0.5, 4.0), 8), ((-3.0, -1.0), 16),
                 ((-64.0, 256.0), 16)]
        self.assertTrue(cases)
        for (lo, hi), bits in cases:
            with self.subTest(lo=lo, hi=hi, bits=bits):
                scale, offset = qnn.encoding(lo, hi, bits)
                top = (1 << bits) - 1
                self.assertEqual(scale, float(np.float32(scale)))
                self.assertTrue(0 <= -offset <= top)  # 0.0 is a code
                self.assertLessEqual(scale * offset, min(lo, 0.0) + scale / 2)
                self.assertGreaterEqual(scale * (top + offset), max(hi, 0.0) - scale / 2)


class ContainerTest(unittest.TestCase):
    def setUp(self):
        self.binary = qnn.context_binary("htp", [conv_graph(qnn.FLOAT32)])
        self.key = common.container_key("qnn")

    def test_10203_header_and_payload(self):
        data = qnn.scrambled_container(self.binary, 3)
        self.assertEqual(data[:8], common.SIGNATURE)
        self.assertEqual(struct.unpack_from("<IIQQi", data, 8),
                         (100400, 10203, len(self.binary), 0, 3))
        self.assertEqual(common.scramble_words(data[36:], self.key), self.binary)
        self.assertNotEqual(data[36:], self.binary)
        self.assertEqual(qnn.read_container(data), (10203, 3, self.binary, None))
        for n in range(36, len(data)):
            with self.assertRaises(PackError):
                qnn.read_container(data[:n])

    def test_10204_document_and_payload(self):
        entries = [("converter", "pack_vendor 1"), ("graph", "g"), ("graph", "h")]
        data = qnn.metadata_container(self.binary, 2, entries)
        self.assertEqual(struct.unpack_from("<II", data, 8), (100400, 10204))
        offset, size = struct.unpack_from("<QI", data, 16)
        self.assertEqual(size, len(self.binary))
        self.assertEqual(offset % 8, 0)
        self.assertEqual(len(data), 32 + offset + size)
        self.assertEqual(qnn.read_metadata_document(data[32:32 + offset]), (1, 2, 0, entries))
        self.assertEqual(common.scramble_words(data[32 + offset:], self.key), self.binary)
        fmt, code, payload, meta = qnn.read_container(data)
        self.assertEqual((fmt, code, payload, meta), (10204, 2, self.binary, entries))

    def test_10204_document_without_the_integers_takes_their_defaults(self):
        import flatbuffers
        b = flatbuffers.Builder(64)
        b.StartVector(4, 0, 4)
        vec = b.EndVector()
        b.StartObject(4)
        b.PrependUOffsetTRelativeSlot(3, vec, 0)
        b.Finish(b.EndObject())
        self.assertEqual(qnn.read_metadata_document(bytes(b.Output())), (1, 3, 0, []))


class CommandTest(unittest.TestCase):
    def test_commands_are_deterministic_and_describe_reads_back(self):
        with tempfile.TemporaryDirectory() as tmp:
            outs = []
            for k in range(2):
                out = os.path.join(tmp, "c%d.bin" % k)
                run = run_packer("qnn", "conv", "--dims", "1,6,6,3", "--channels", "2",
                                 "--device", "htp", "--type", "u16", "--range", "input=-1,1",
                                 "--range", "output=-4,4", "--out", out)
                self.assertEqual(run.returncode, 0, run.stderr)
                box = os.path.join(tmp, "c%d.10204" % k)
                run = run_packer("qnn", "container", "--binary", out, "--format", "10204",
                                 "--meta", "k=v", "--out", box)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(out, "rb") as f, open(box, "rb") as g:
                    outs.append((f.read(), g.read()))
            self.assertEqual(outs[0], outs[1])
            run = run_packer("qnn", "describe", os.path.join(tmp, "c0.10204"))
            self.assertEqual(run.returncode, 0, run.stderr)
            described = json.loads(run.stdout)
            self.assertEqual(described["container"], {"format": 10204, "backend code": 3,
                                                      "meta": [["k", "v"]]})
            self.assertEqual(described["graphs"][0]["inputs"][0]["dims"], [1, 6, 6, 3])
            self.assertEqual(described["graphs"][0]["outputs"][0]["type"], 0x416)
            run = run_packer("qnn", "conv", "--dims", "1,6,6,3", "--channels", "2", "--device",
                             "htp", "--type", "u8", "--out", os.path.join(tmp, "x.bin"))
            self.assertEqual(run.returncode, 1)
            self.assertIn("needs a range", run.stderr.decode())

    def test_cache_rows(self):
        with tempfile.TemporaryDirectory() as cache:
            os.makedirs(os.path.join(cache, "src"))
            # The row's source is NCHW; the packer wraps it channel-last itself.
            nchw = common.finish(onnx.helper.make_graph(
                [onnx.helper.make_node("Relu", ["x"], ["y"])], "r",
                [onnx.helper.make_tensor_value_info("x", onnx.TensorProto.FLOAT, [1, 3, 4, 4])],
                [onnx.helper.make_tensor_value_info("y", onnx.TensorProto.FLOAT, [1, 3, 4, 4])]))
            model = common.nhwc_wrap(nchw)
            with open(os.path.join(cache, "src", "r.onnx"), "wb") as f:
                f.write(common.onnx_bytes(nchw))
            rows = {"models": [
                {"family": "qnn", "file": "qnn/r.bin", "source": "src/r.onnx", "device": "gpu",
                 "type": "u8", "ranges": {"x": [-1, 1], "y": [0, 1]}},
                {"family": "qnn", "file": "qnn/r.10203", "source": "src/r.onnx",
                 "device": "cpu", "type": "float", "container": 10203}]}
            path = os.path.join(cache, "rows.json")
            with open(path, "w") as f:
                json.dump(rows, f)
            run = run_packer("cache", "--cache", cache, "--rows", path)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(os.path.join(cache, "vendor", "qnn", "r.bin"), "rb") as f:
                plain = qnn.read_context_binary(f.read())
            self.assertEqual(plain["device"], "gpu")
            self.assertEqual(plain["graphs"][0]["inputs"][0]["dims"], [1, 4, 4, 3])
            self.assertEqual(plain["graphs"][0]["onnx"], common.onnx_bytes(model))
            with open(os.path.join(cache, "vendor", "qnn", "r.10203"), "rb") as f:
                fmt, code, payload, _ = qnn.read_container(f.read())
            self.assertEqual((fmt, code, qnn.read_context_binary(payload)["device"]),
                             (10203, 1, "cpu"))
            check_manifest(self, cache)


def check_manifest(test, cache):
    """Every QNN model of the cache's vendor manifest reads back to its entry."""
    with open(os.path.join(cache, "vendor", "manifest.json")) as f:
        manifest = json.load(f)
    found = 0
    for e in manifest["models"]:
        if e["family"] != "qnn":
            continue
        found += 1
        with open(os.path.join(cache, e["file"]), "rb") as f:
            data = f.read()
        if "container" in e:
            fmt, _, data, _ = qnn.read_container(data)
            test.assertEqual(fmt, e["container"])
        back = qnn.read_context_binary(data)
        test.assertEqual(back["device"], e["device"])
        g = back["graphs"][0]
        test.assertEqual(g["name"], e["graph"])
        test.assertEqual([t["name"] for t in g["inputs"]], e["inputs"])
        test.assertEqual([t["name"] for t in g["outputs"]], e["outputs"])
        test.assertTrue(all(t["type"] == qnn.TYPES[e["type"]] for t in g["inputs"]))
        test.assertTrue(all(t["type"] == qnn.TYPES[e.get("output_type", e["type"])]
                            for t in g["outputs"]))
        with open(os.path.join(cache, e["source"]["file"]), "rb") as f:
            source = qnn.source_model(f.read(), e["file"])
        source = qnn.rename_tensors(source, e.get("names", {}), e["file"])
        test.assertEqual(g["onnx"], common.onnx_bytes(source))
    test.assertGreater(found, 0)


class CacheTest(unittest.TestCase):
    def test_packed_models_of_the_cache(self):
        cache = os.environ.get("LV_MODEL_CACHE", "")
        if not os.path.isfile(os.path.join(cache, "vendor", "manifest.json")):
            self.fail("no %s/vendor/manifest.json (run tools/models/setup_models.sh)" % cache)
        check_manifest(self, cache)


if __name__ == "__main__":
    if os.environ.get("VENDOR_CACHE") == "1":
        unittest.main(defaultTest="CacheTest")
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], defaultTest=[
        "BinaryTest", "EncodingTest", "ContainerTest", "CommandTest"])
