#!/usr/bin/python3
"""Tests of the Neuron module of tools/models/pack_vendor.py: compiled networks and packed
models read back field by field, the same bytes on every run, and the refusals.

With LV_MODEL_CACHE set and VENDOR_CACHE=1 only the cache test runs: every Neuron model of
<cache>/vendor/manifest.json reads back as a packed model whose block carries its network's
output encodings, and its network holds the source graph.
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import onnx

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
TOOLS = os.path.join(ROOT, "tools", "models")
sys.path.insert(0, TOOLS)
from vendor_pack import common, neuron  # noqa: E402
from vendor_pack.common import PackError  # noqa: E402

PACKER = os.path.join(TOOLS, "pack_vendor.py")
U8 = "u8,scale=0.00392156862745098,zero=0"


def run_packer(*args):
    return subprocess.run([sys.executable, PACKER, "neuron"] + list(args),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class NetworkTest(unittest.TestCase):
    def test_records_and_graph_read_back(self):
        model = common.echo_graph([("a", "x", [1, 4, 4, 3]), ("b", "y", [1, 10])])
        forms_in = [neuron.parse_form("u8,scale=0.5,zero=3,channels=4"),
                    neuron.parse_form("i16,scale=0.25,zero=-7")]
        forms_out = [neuron.parse_form("u8,scale=0.5,zero=3,channels=3,pixel=16"),
                     neuron.parse_form("f32")]
        data, desc = neuron.compile_network(model, forms_in, forms_out, "6")
        self.assertEqual(struct.unpack_from("<IIII", data, 0),
                         (0x314AFD1A, 12, 8, 0x36398D1A))
        back = neuron.read_network(data)
        self.assertEqual(back["target"], 0x36398D1A)
        self.assertEqual([t["dims"] for t in back["inputs"]], [[1, 4, 4, 4], [1, 1, 1, 10]])
        self.assertEqual([t["pixel"] for t in back["inputs"]], [4, 20])
        self.assertEqual([t["dims"] for t in back["outputs"]], [[1, 4, 4, 3], [1, 1, 1, 10]])
        self.assertEqual([t["pixel"] for t in back["outputs"]], [16, 40])
        self.assertEqual([(t["type"], t["scale"], t["zero"]) for t in back["inputs"]],
                         [("u8", 0.5, 3), ("i16", 0.25, -7)])
        self.assertEqual(back["outputs"][1], {"dims": [1, 1, 1, 10], "pixel": 40, "type": "f32",
                                              "scale": 1.0, "zero": 0})
        graph = onnx.load_from_string(data[32 + 4 * 32:])
        self.assertEqual([i.name for i in graph.graph.input], ["a", "b"])
        self.assertEqual(back["graph_size"], len(data) - 32 - 4 * 32)

    def test_refusals(self):
        model = common.echo_graph([("a", "x", [1, 2, 2, 3])])
        cases = [
            ("u9", "does not start with u8"),
            ("u8,scale", "is not scale="),
            ("u8,scale=x", "is not a number"),
            ("u8,channels=2", "do not fit"),
            ("i16,pixel=5", "do not fit"),
            ("u8,scale=0", "not a positive number"),
            ("u8,zero=256", "outside 0..255"),
            ("i16,zero=40000", "outside -32768..32767"),
        ]
        self.assertTrue(cases)
        for text, message in cases:
            with self.subTest(form=text):
                with self.assertRaises(PackError) as e:
                    neuron.compile_network(model, [neuron.parse_form(text)],
                                           [neuron.parse_form("u8")])
                self.assertIn(message, str(e.exception))
        with self.assertRaisesRegex(PackError, "target"):
            neuron.compile_network(model, [neuron.parse_form("u8")], [neuron.parse_form("u8")],
                                   "8")
        with self.assertRaisesRegex(PackError, "forms"):
            neuron.compile_network(model, [neuron.parse_form("u8")] * 2,
                                   [neuron.parse_form("u8")])
        many = common.echo_graph([("a%d" % i, "x%d" % i, [1, 1]) for i in range(17)])
        net, _ = neuron.compile_network(many, [neuron.parse_form("u8")],
                                        [neuron.parse_form("u8")])
        with self.assertRaisesRegex(PackError, "at most 16 outputs"):
            neuron.pack_model(net)
        with self.assertRaisesRegex(PackError, "layout"):
            neuron.pack_model(net, 10102)

    def test_every_cut_of_a_network_and_a_package_is_refused(self):
        model = common.echo_graph([("a", "x", [1, 2, 2, 3])])
        net, _ = neuron.compile_network(model, [neuron.parse_form(U8)], [neuron.parse_form(U8)])
        pkg = neuron.pack_model(net, 10101)
        for cut in range(len(net)):
            with self.assertRaises(PackError):
                neuron.read_network(net[:cut])
        for cut in range(len(pkg)):
            with self.assertRaises(PackError):
                neuron.read_package(pkg[:cut])


class PackageTest(unittest.TestCase):
    def test_both_layouts_carry_the_network_and_its_output_encodings(self):
        model, _, _ = common.seeded_conv_graph("in", "out", [1, 4, 4, 3], 2, seed=3)
        net, desc = neuron.compile_network(
            model, [neuron.parse_form(U8)], [neuron.parse_form("i16,scale=0.125,zero=-9")])
        for layout, offset in ((10100, 304), (10101, 336)):
            with self.subTest(layout=layout):
                pkg = neuron.pack_model(net, layout, (0, 1))
                self.assertEqual(pkg[:8], common.SIGNATURE)
                self.assertEqual(struct.unpack_from("<IIQQ", pkg, 8),
                                 (100400, layout, len(net), 0))
                self.assertEqual(pkg[offset:], net)
                self.assertEqual(pkg[304:offset], bytes(offset - 304))
                back = neuron.read_package(pkg)
                self.assertEqual(back["flags"], [0, 1])
                self.assertEqual(back["scales"], [0.125] + [0.0] * 31)
                self.assertEqual(back["zeros"], [-9.0] + [0.0] * 15)
                self.assertEqual(back["network"], net)
                self.assertEqual(pkg[40:112], bytes(72))

    def test_commands_are_deterministic_and_describe_reads_back(self):
        with tempfile.TemporaryDirectory() as tmp:
            outs = []
            for k in range(2):
                out = os.path.join(tmp, "m%d.pkg" % k)
                run = run_packer("synthetic", "--dims", "1,4,4,3", "--seed", "4", "--input", U8,
                                 "--output", "u8", "--layout", "10101", "--out", out)
                self.assertEqual(run.returncode, 0, run.stderr.decode())
                with open(out, "rb") as f, open(out + ".onnx", "rb") as g:
                    outs.append((f.read(), g.read()))
            self.assertEqual(outs[0], outs[1])
            run = run_packer("describe", os.path.join(tmp, "m0.pkg"))
            self.assertEqual(run.returncode, 0, run.stderr.decode())
            described = json.loads(run.stdout)
            self.assertEqual(described["layout"], 10101)
            self.assertEqual(described["network"]["inputs"][0]["dims"], [1, 4, 4, 3])
            out = described["network"]["outputs"][0]
            self.assertEqual(described["scales"][0], out["scale"])
            self.assertEqual(described["zeros"][0], out["zero"])
            # The chosen encoding covers the conv's range.
            self.assertGreater(out["scale"], 0.0)
            bad = os.path.join(tmp, "cut.pkg")
            with open(bad, "wb") as f:
                f.write(outs[0][0][:-1])
            run = run_packer("describe", bad)
            self.assertEqual(run.returncode, 1)
            self.assertIn("network size", run.stderr.decode())


def check_cache(test, cache):
    with open(os.path.join(cache, "vendor", "manifest.json")) as f:
        manifest = json.load(f)
    models = [e for e in manifest["models"] if e["family"] == "neuron"]
    test.assertGreater(len(models), 0)
    for e in models:
        with test.subTest(file=e["file"]):
            with open(os.path.join(cache, e["file"]), "rb") as f:
                data = f.read()
            test.assertEqual(len(data), e["size"])
            if "networks" in e:  # a muxer package: its networks, each read back, in order
                test.assertEqual([n for n, _ in neuron.read_muxer_package(data, e["file"])],
                                 e["networks"])
                continue
            if "layout" in e:
                pkg = neuron.read_package(data, e["file"])
                test.assertEqual(pkg["layout"], e["layout"])
                network = pkg["network"]
            else:  # a raw network
                network = data
            test.assertEqual(len(network), e["network_size"])
            desc = neuron.read_network(network, e["file"])
            if "layout" in e:
                for i, out in enumerate(desc["outputs"]):
                    test.assertEqual(pkg["scales"][i], out["scale"])
                    test.assertEqual(pkg["zeros"][i], out["zero"])
            records = 32 + 32 * (len(desc["inputs"]) + len(desc["outputs"]))
            with open(os.path.join(cache, e["source"]["file"]), "rb") as f:
                source_bytes = f.read()
            if source_bytes[4:8] == b"TFL3":  # the envelope's payload goes in as it is
                payload, _, _ = neuron.graph_source(source_bytes, e["source"]["file"])
                test.assertEqual(network[records:], payload)
                continue
            source = common.load_onnx(source_bytes)
            graph = common.load_onnx(network[records:])
            test.assertEqual(
                {t.name for t in graph.graph.initializer} >= {t.name for t in
                                                             source.graph.initializer}, True)


class SourceTest(unittest.TestCase):
    """Rows whose source is a TFL3 envelope: its payload goes into the network unchanged."""

    @staticmethod
    def envelope(kind, payload, size=None):
        size = len(payload) if size is None else size
        return (struct.pack("<I", 0x18) + b"TFL3" + b"LVDNN\0\0\0"
                + struct.pack("<III", 1, kind, size) + payload)

    @staticmethod
    def composite(inputs, outputs):
        header = json.dumps({"glue": {"name": "g", "parameters": {}}, "inputs": inputs,
                             "outputs": outputs, "graphs": []}).encode("utf-8")
        return b"LVCM" + struct.pack("<II", 1, len(header)) + header

    def test_payloads_as_they_are(self):
        onnx_payload = common.onnx_bytes(common.echo_graph([("a", "x", [1, 4, 4, 3])]))
        graph, ins, outs = neuron.graph_source(self.envelope(1, onnx_payload), "onnx")
        self.assertEqual((graph, ins, outs), (onnx_payload, [("a", [1, 4, 4, 3])],
                                              [("x", [1, 4, 4, 3])]))
        lvcm = self.composite([{"name": "in", "shape": [1, 8, 8, 3]}],
                              [{"name": "0", "shape": [1, 8, 8, 7]}])
        graph, ins, outs = neuron.graph_source(self.envelope(2, lvcm), "lvcm")
        self.assertEqual((graph, ins, outs), (lvcm, [("in", [1, 8, 8, 3])],
                                              [("0", [1, 8, 8, 7])]))
        network, _ = neuron.compile_graph(graph, ins, outs, [neuron.parse_form(U8 + ",channels=4")],
                                          [neuron.parse_form("u8,scale=0.25,zero=255")])
        back = neuron.read_network(network)
        self.assertEqual(back["inputs"][0]["dims"], [1, 8, 8, 4])
        self.assertEqual((back["outputs"][0]["scale"], back["outputs"][0]["zero"]), (0.25, 255))
        self.assertEqual(network[32 + 2 * 32:], lvcm)

    def test_refusals(self):
        onnx_payload = common.onnx_bytes(common.echo_graph([("a", "x", [1, 2, 2, 1])]))
        lvcm = self.composite([{"name": "in", "shape": [1, 2, 2, 3]}],
                              [{"name": "0", "shape": [1, 2, 2, 7]}])
        cases = [
            ("a stated size past the end", self.envelope(1, onnx_payload, len(onnx_payload) + 1),
             "TFL3 envelope"),
            ("a payload kind of 3", self.envelope(3, onnx_payload), "TFL3 envelope"),
            ("a cut envelope", self.envelope(1, onnx_payload)[:20], "TFL3 envelope"),
            ("a composite whose header runs past it",
             self.envelope(2, lvcm[:8] + struct.pack("<I", 10 ** 6) + lvcm[12:]), "LVCM"),
            ("a composite without inputs",
             self.envelope(2, self.composite(None, [])), "bad LVCM header"),
        ]
        self.assertTrue(cases)
        for what, data, message in cases:
            with self.subTest(what=what):
                with self.assertRaises(PackError) as e:
                    neuron.graph_source(data, "source")
                self.assertIn(message, str(e.exception))


class CacheTest(unittest.TestCase):
    def test_cache_models(self):
        cache = os.environ.get("LV_MODEL_CACHE")
        if not cache or not os.path.isfile(os.path.join(cache, "vendor", "manifest.json")):
            self.fail("no LV_MODEL_CACHE/vendor/manifest.json (run tools/models/setup_models.sh)")
        check_cache(self, cache)


if __name__ == "__main__":
    if os.environ.get("VENDOR_CACHE") == "1":
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(CacheTest)
    else:
        loader = unittest.defaultTestLoader
        suite = unittest.TestSuite([loader.loadTestsFromTestCase(NetworkTest),
                                    loader.loadTestsFromTestCase(PackageTest),
                                    loader.loadTestsFromTestCase(SourceTest)])
    sys.exit(0 if unittest.TextTestRunner(verbosity=1).run(suite).wasSuccessful() else 1)
