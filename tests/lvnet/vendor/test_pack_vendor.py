#!/usr/bin/python3
"""Tests of tools/models/pack_vendor.py and its SNPE module: the stored zip, the scrambling,
the plain and scrambled containers read back, their variants, errors and determinism.

With LV_MODEL_CACHE set and VENDOR_CACHE=1 only the cache test runs: every packed model of
<cache>/vendor/manifest.json has its digest, reads back to the manifest's tensors and holds its
source graph.
"""

import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

import onnx

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
TOOLS = os.path.join(ROOT, "tools", "models")
sys.path.insert(0, TOOLS)
import pack_vendor  # noqa: E402
from vendor_pack import common, snpe  # noqa: E402
from vendor_pack.common import PackError  # noqa: E402

PYTHON = sys.executable
PACKER = os.path.join(TOOLS, "pack_vendor.py")

# scramble_words(bytes(range(n)), snpe key) for n = 0..9; the C++ scrambling test holds the
# same table, so the two rules are one.
SNPE_SCRAMBLED = ["", "5d", "935c", "935c78", "937b2e5e", "937b2e5e59", "937b2e5e9758",
                  "937b2e5e97587c", "937b2e5e977f2a5a", "937b2e5e977f2a5a55"]


def run_packer(*args):
    return subprocess.run([PYTHON, PACKER] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class ScrambleTest(unittest.TestCase):
    def test_table_and_inverse(self):
        key = common.container_key("snpe")
        self.assertEqual(key, 0x5D2C7A93)
        self.assertEqual(len(SNPE_SCRAMBLED), 10)
        for n, want in enumerate(SNPE_SCRAMBLED):
            data = bytes(range(n))
            got = common.scramble_words(data, key)
            self.assertEqual(got.hex(), want, n)
            self.assertEqual(common.scramble_words(got, key), data, n)

    def test_keys_come_from_the_key_file(self):
        with open(common.KEYS_PATH) as f:
            keys = json.load(f)["keys"]
        for family, text in keys.items():
            self.assertEqual(common.container_key(family), int(text, 16))
        with tempfile.TemporaryDirectory() as d:
            bad = os.path.join(d, "keys.json")
            for doc in ({"keys": {}}, {"keys": {"snpe": "12"}}, {"keys": {"snpe": "0x1FFFFFFFF"}},
                        {"keys": {"snpe": "0xZZ"}}):
                with open(bad, "w") as f:
                    json.dump(doc, f)
                with self.assertRaises(PackError):
                    common.container_key("snpe", bad)


class StoredZipTest(unittest.TestCase):
    MEMBERS = [("model.version", b"converter-version=2.1.0\n"), ("a/b.bin", bytes(range(256))),
               ("empty", b"")]

    def test_read_back_by_both_readers(self):
        for comment in (b"", b" ", b"   "):
            data = common.stored_zip(self.MEMBERS, comment=comment)
            self.assertEqual(common.read_stored_zip(data), self.MEMBERS)
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                self.assertIsNone(z.testzip())
                self.assertEqual([(i.filename, i.compress_type) for i in z.infolist()],
                                 [(n, zipfile.ZIP_STORED) for n, _ in self.MEMBERS])
                self.assertEqual(z.comment, comment)
                for name, body in self.MEMBERS:
                    self.assertEqual(z.read(name), body)
            self.assertEqual(data, common.stored_zip(self.MEMBERS, comment=comment))

    def test_every_cut_and_a_flipped_byte_are_refused(self):
        data = common.stored_zip(self.MEMBERS)
        for cut in range(len(data)):
            with self.assertRaises(PackError, msg="cut at %d" % cut):
                common.read_stored_zip(data[:cut])
        body = data.index(bytes(range(256)))
        flipped = bytearray(data)
        flipped[body + 7] ^= 1
        with self.assertRaisesRegex(PackError, "CRC"):
            common.read_stored_zip(bytes(flipped))

    def test_bad_member_names(self):
        for members in ([("", b"x")], [("a", b""), ("a", b"")]):
            with self.assertRaises(PackError):
                common.stored_zip(members)


def echo(dims_list, lo=-1.0, hi=1.0):
    tensors = [snpe.echo_names(k) + (d,) for k, d in enumerate(dims_list)]
    model = common.echo_graph(tensors)
    ranges = {"inputs": [{"name": i, "min": lo, "max": hi} for i, _, _ in tensors],
              "outputs": [{"name": o, "min": lo, "max": hi} for _, o, _ in tensors]}
    return model, ranges


class SnpeContainerTest(unittest.TestCase):
    def check_round_trip(self, model, ranges, options, what):
        data = snpe.container(model, ranges, options)
        parts = snpe.unpack(data)
        self.assertEqual(parts["graph"], common.onnx_bytes(model), what)
        ins, outs = common.interface(onnx.load_from_string(parts["graph"]))
        for side, tensors in (("inputs", ins), ("outputs", outs)):
            declared = {r["name"]: r for r in ranges[side]}
            self.assertEqual([e["name"] for e in parts[side]], [n for n, _ in tensors], what)
            for entry, (name, dims) in zip(parts[side], tensors):
                self.assertEqual(entry["dims"], dims, what)
                self.assertEqual((entry["min"], entry["max"]),
                                 (declared[name]["min"], declared[name]["max"]), what)
        scrambled = bool(options.get("scrambled"))
        self.assertEqual(parts["scrambled"], scrambled, what)
        plain = parts["plain"]
        if scrambled:
            self.assertEqual(data[:8], bytes.fromhex("FFFAFFFBFFFCFFFD"), what)
            self.assertEqual(struct.unpack_from("<IIQQ", data, 8),
                             (0, 10301, len(data) - 32, 0), what)
            self.assertEqual(data[32:], common.scramble_words(plain,
                                                              common.container_key("snpe")))
        else:
            self.assertEqual(data, plain, what)
        if options.get("no_marker"):
            self.assertEqual(parts["members"], ["model.onnx", "model.json"], what)
            self.assertNotIn(b"converter-versio", plain[:2048], what)
            self.assertIsNone(parts["major"], what)
        else:
            version = options.get("converter_version", snpe.DEFAULT_CONVERTER)
            self.assertEqual(parts["members"], ["model.version", "model.onnx", "model.json"])
            self.assertEqual(plain.find(b"converter-versio"), 43, what)
            self.assertEqual(chr(plain[43 + 18]), version[0], what)
            self.assertEqual(parts["major"], int(version[0]), what)
            self.assertEqual(parts["version"], version, what)
        if options.get("size_mod4") is not None:
            self.assertEqual(len(plain) % 4, options["size_mod4"], what)
        # The tensor list is canonical JSON: sorted keys, no spaces.
        tensors = dict(common.read_stored_zip(plain))["model.json"]
        self.assertEqual(tensors, common.canonical_json(json.loads(tensors)), what)
        return data

    def test_variants_read_back(self):
        conv, weight, bias = common.seeded_conv_graph("input", "output", [1, 16, 16, 3], 4,
                                                      seed=16)
        lo, hi = common.conv_bounds(weight, bias, -1.0, 1.0)
        conv_ranges = {"inputs": [{"name": "input", "min": -1.0, "max": 1.0}],
                       "outputs": [{"name": "output", "min": lo, "max": hi}]}
        pool, _, _ = common.seeded_conv_graph("input", "output", [1, 8, 8, 3], 10, pool=True)
        cases = [
            ("echo rgb", echo([[1, 8, 8, 3]]), {}),
            ("echo gray scrambled", echo([[1, 8, 8, 1]]), {"scrambled": True}),
            ("two inputs", echo([[1, 8, 8, 3], [1, 4, 4, 1]], 0.0, 255.0), {}),
            ("rank 2", echo([[1, 5]]), {"scrambled": True}),
            ("batch 5", echo([[5, 1, 1, 1]]), {}),
            ("major 1", echo([[1, 8, 8, 3]]), {"converter_version": "1.68.0"}),
            ("major 1 scrambled", echo([[1, 8, 8, 3]]),
             {"converter_version": "1.68.0", "scrambled": True}),
            ("no marker", echo([[1, 8, 8, 3]]), {"no_marker": True}),
            ("no marker scrambled", echo([[1, 8, 8, 3]]), {"no_marker": True, "scrambled": True}),
            ("conv", (conv, conv_ranges), {}),
            ("conv scrambled", (conv, conv_ranges), {"scrambled": True}),
            ("pool", (pool, {"inputs": [{"name": "input", "min": -1, "max": 1}],
                             "outputs": [{"name": "output", "min": -3, "max": 3}]}), {}),
        ] + [("mod %d" % r, echo([[1, 8, 8, 3]]), {"scrambled": True, "size_mod4": r})
             for r in range(4)]
        self.assertGreater(len(cases), 0)
        for what, (model, ranges), options in cases:
            with self.subTest(what):
                self.check_round_trip(model, ranges, options, what)

    def test_variants_change_only_what_they_name(self):
        model, ranges = echo([[1, 8, 8, 3]])
        base = snpe.container(model, ranges, {})
        major1 = snpe.container(model, ranges, {"converter_version": "1.10.0"})
        two = snpe.container(model, ranges, {"converter_version": "2.10.0"})
        self.assertEqual(two, base)
        # Same length, the digit and the CRC-32 of the version member (local and central) differ.
        self.assertEqual(len(major1), len(base))
        differ = [i for i in range(len(base)) if base[i] != major1[i]]
        self.assertIn(61, differ)
        self.assertLessEqual(len(differ), 1 + 2 * 4)
        scrambled = snpe.container(model, ranges, {"scrambled": True})
        bad_size = snpe.container(model, ranges, {"scrambled": True,
                                                  "header_model_size": len(base) + 1})
        self.assertEqual(bad_size[24:], scrambled[24:])
        self.assertEqual(struct.unpack_from("<Q", bad_size, 16)[0], len(base) + 1)
        with self.assertRaisesRegex(PackError, "exceeds"):
            snpe.unpack(bad_size)
        for r in range(4):
            padded = snpe.container(model, ranges, {"size_mod4": r})
            pad = (r - len(base)) % 4
            self.assertEqual(len(padded), len(base) + pad)
            self.assertEqual(padded[:len(base) - 2], base[:len(base) - 2])
            self.assertEqual(padded[len(base):], b" " * pad)

    def test_every_cut_is_refused(self):
        model, ranges = echo([[1, 4, 4, 1]])
        for options in ({}, {"scrambled": True}):
            data = snpe.container(model, ranges, options)
            for cut in range(len(data)):
                with self.assertRaises(PackError, msg="%s cut at %d" % (options, cut)):
                    snpe.unpack(data[:cut])

    def test_bad_inputs_are_refused(self):
        model, ranges = echo([[1, 8, 8, 3]])

        def with_range(side, **changes):
            r = json.loads(json.dumps(ranges))
            r[side][0].update(changes)
            return r

        five = common.echo_graph([("input", "output", [1, 1, 2, 2, 3])])
        cases = [
            ("min equals max", model, with_range("inputs", min=1.0, max=1.0), {}),
            ("min above max", model, with_range("outputs", min=2.0), {}),
            ("not finite", model, with_range("outputs", max=float("inf")), {}),
            ("text range", model, with_range("inputs", min="0"), {}),
            ("unknown name", model, with_range("inputs", name="other"), {}),
            ("declared dims differ", model, with_range("inputs", dims=[1, 3, 8, 8]), {}),
            ("missing range", model, {"inputs": ranges["inputs"], "outputs": []}, {}),
            ("rank 5", five, {"inputs": [{"name": "input", "min": 0, "max": 1}],
                              "outputs": [{"name": "output", "min": 0, "max": 1}]}, {}),
            ("version text", model, ranges, {"converter_version": "10.1.0"}),
            ("version parts", model, ranges, {"converter_version": "2.1"}),
            ("size field unscrambled", model, ranges, {"header_model_size": 3}),
            ("size modulo", model, ranges, {"size_mod4": 4}),
        ]
        self.assertGreater(len(cases), 0)
        for what, m, r, options in cases:
            with self.subTest(what):
                with self.assertRaises(PackError):
                    snpe.container(m, r, options)

    def test_nhwc_wrap(self):
        conv, _, _ = common.seeded_conv_graph("input", "output", [1, 6, 5, 3], 2)
        ins, outs = common.interface(conv)
        self.assertEqual(ins, [("input", [1, 6, 5, 3])])
        self.assertEqual(outs, [("output", [1, 6, 5, 2])])
        nodes = conv.graph.node
        self.assertEqual((nodes[0].op_type, nodes[0].input[0]), ("Transpose", "input"))
        self.assertEqual(list(nodes[0].attribute[0].ints), [0, 3, 1, 2])
        self.assertEqual((nodes[-1].op_type, nodes[-1].output[0]), ("Transpose", "output"))
        self.assertEqual(list(nodes[-1].attribute[0].ints), [0, 2, 3, 1])
        inferred = onnx.shape_inference.infer_shapes(conv, strict_mode=True)
        self.assertEqual(common.dims_of(inferred.graph.output[0]), [1, 6, 5, 2])


class CommandLineTest(unittest.TestCase):
    def test_commands_are_deterministic_and_read_back(self):
        with tempfile.TemporaryDirectory() as d:
            runs = [
                ("echo.dlc", ["snpe", "echo", "--dims", "1,8,8,3", "--dims", "1,4,4,1"]),
                ("conv.dlc", ["snpe", "conv", "--dims", "1,16,16,3", "--channels", "4",
                              "--seed", "16", "--scrambled", "--onnx-out",
                              os.path.join(d, "conv.onnx")]),
            ]
            for name, args in runs:
                made = []
                for k in range(2):
                    out = os.path.join(d, "%d_%s" % (k, name))
                    run = run_packer(*args, "--out", out)
                    self.assertEqual(run.returncode, 0, run.stderr.decode())
                    with open(out, "rb") as f:
                        made.append(f.read())
                self.assertEqual(made[0], made[1], name)
                show = run_packer("snpe", "unpack", os.path.join(d, "0_" + name), "--out-dir",
                                  os.path.join(d, name + ".members"))
                self.assertEqual(show.returncode, 0, show.stderr.decode())
                summary = json.loads(show.stdout)
                self.assertEqual(summary["major"], 2)
                self.assertEqual(sorted(os.listdir(os.path.join(d, name + ".members"))),
                                 ["model.json", "model.onnx", "model.version"])
            with open(os.path.join(d, "conv.onnx"), "rb") as f:
                graph = f.read()
            self.assertEqual(snpe.unpack(made[0])["graph"], graph)

    def test_pack_command_and_errors(self):
        with tempfile.TemporaryDirectory() as d:
            model, ranges = echo([[1, 2, 2, 3]])
            graph, table = os.path.join(d, "g.onnx"), os.path.join(d, "ranges.json")
            with open(graph, "wb") as f:
                f.write(common.onnx_bytes(model))
            with open(table, "w") as f:
                json.dump(ranges, f)
            out = os.path.join(d, "m.dlc")
            run = run_packer("snpe", "pack", "--onnx", graph, "--ranges", table, "--out", out)
            self.assertEqual(run.returncode, 0, run.stderr.decode())
            with open(out, "rb") as f:
                self.assertEqual(f.read(), snpe.container(model, ranges, {}))
            for args, message in [
                    (["nosuch", "pack"], "no family 'nosuch'"),
                    (["snpe", "pack", "--onnx", table, "--ranges", table, "--out", out],
                     "not a valid ONNX graph"),
                    (["snpe", "unpack", graph], "SNPE container"),
                    (["snpe", "unpack", os.path.join(d, "missing")], "cannot be read")]:
                run = run_packer(*args)
                self.assertEqual(run.returncode, 1, args)
                lines = run.stderr.decode().strip().splitlines()
                self.assertEqual(len(lines), 1, run.stderr.decode())
                self.assertIn(message, lines[0])
                self.assertTrue(lines[0].startswith("pack_vendor: "), lines[0])

    def test_cache_rows(self):
        with tempfile.TemporaryDirectory() as cache:
            model, ranges = echo([[1, 4, 4, 3]])
            os.makedirs(os.path.join(cache, "src"))
            with open(os.path.join(cache, "src", "echo.onnx"), "wb") as f:
                f.write(common.onnx_bytes(model))
            rows = {"models": [dict(family="snpe", file="snpe/echo.dlc", source="src/echo.onnx",
                                    **ranges),
                               dict(family="snpe", file="snpe/echo_s.dlc",
                                    source="src/echo.onnx", scrambled=True, **ranges)]}
            rows_path = os.path.join(cache, "rows.json")
            with open(rows_path, "w") as f:
                json.dump(rows, f)
            digests = []
            for _ in range(2):
                run = run_packer("cache", "--cache", cache, "--rows", rows_path)
                self.assertEqual(run.returncode, 0, run.stderr.decode())
                made = {}
                for n in ("manifest.json", "snpe/echo.dlc", "snpe/echo_s.dlc"):
                    with open(os.path.join(cache, "vendor", n), "rb") as f:
                        made[n] = f.read()
                digests.append(made)
            self.assertEqual(digests[0], digests[1])
            check_manifest(self, cache)
            for bad_row, message in [
                    (dict(rows["models"][0], file="../x.dlc"), "not a plain relative path"),
                    (dict(rows["models"][0], source="src/none.onnx"), "cannot be read"),
                    (dict(rows["models"][0], calibrate={"images": ["x.png"], "mean": 0,
                                                        "scale": 1}), "no --calibrator")]:
                with open(rows_path, "w") as f:
                    json.dump({"models": [bad_row]}, f)
                run = run_packer("cache", "--cache", cache, "--rows", rows_path)
                self.assertEqual(run.returncode, 1)
                self.assertIn(message, run.stderr.decode())


def check_manifest(test, cache):
    """Every packed model of the cache's vendor manifest: digest, tensors, source graph."""
    with open(os.path.join(cache, "vendor", "manifest.json")) as f:
        manifest = json.load(f)
    test.assertGreater(len(manifest["models"]), 0)
    for e in manifest["models"]:
        if e["family"] != "snpe":
            continue
        with open(os.path.join(cache, e["file"]), "rb") as f:
            data = f.read()
        test.assertEqual((hashlib.sha256(data).hexdigest(), len(data)), (e["sha256"], e["size"]))
        parts = snpe.unpack(data)
        test.assertEqual(parts["scrambled"], e["format"] == "scrambled", e["file"])
        test.assertEqual((parts["inputs"], parts["outputs"]), (e["inputs"], e["outputs"]))
        test.assertEqual(parts["version"], e["converter_version"])
        with open(os.path.join(cache, e["source"]["file"]), "rb") as f:
            source = onnx.load_from_string(f.read())
        packed = onnx.load_from_string(parts["graph"])
        if not e.get("nhwc"):
            test.assertEqual(packed.graph.SerializeToString(), source.graph.SerializeToString())
        for entry in parts["inputs"] + parts["outputs"]:
            test.assertLess(entry["min"], entry["max"])


class CacheTest(unittest.TestCase):
    def test_packed_models_of_the_cache(self):
        cache = os.environ.get("LV_MODEL_CACHE", "")
        if not os.path.isfile(os.path.join(cache, "vendor", "manifest.json")):
            self.fail("no %s/vendor/manifest.json (run tools/models/setup_models.sh)" % cache)
        check_manifest(self, cache)
        with open(os.path.join(cache, "vendor", "manifest.json")) as f:
            files = {e["file"]: e for e in json.load(f)["models"]}
        plain = files["vendor/snpe/blazeface_front_128.dlc"]
        scrambled = files["vendor/snpe/blazeface_front_128_scrambled.dlc"]
        self.assertEqual(plain["outputs"], scrambled["outputs"])
        self.assertEqual([o["name"] for o in plain["outputs"]],
                         ["Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"])
        self.assertEqual(plain["inputs"], [{"dims": [1, 128, 128, 3], "max": 1.0, "min": -1.0,
                                            "name": "input:0"}])
        # Each calibration photo run through the packed graph by OpenCV DNN stays inside the
        # calibrated ranges, which the backends' real-model tests rely on.
        calibrator = os.path.join(cache, "bin", "vendor_calibrate")
        samples = os.path.join(ROOT, "build", "sample")
        for e in (plain, scrambled):
            with open(os.path.join(cache, e["file"]), "rb") as f:
                graph = snpe.unpack(f.read())["graph"]
            cal = e["calibration"]
            with tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "graph.onnx")
                with open(path, "wb") as f:
                    f.write(graph)
                union = {}
                for photo in cal["images"]:
                    run = subprocess.run(
                        [calibrator, path, "1,128,128,3", repr(cal["mean"]), repr(cal["scale"]),
                         "rgb", os.path.join(samples, photo)],
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assertEqual(run.returncode, 0, run.stderr.decode())
                    seen = {}
                    for line in run.stdout.decode().splitlines():
                        name, lo, hi = line.split("\t")
                        seen[name] = (float(lo), float(hi))
                    self.assertEqual(sorted(seen), sorted(o["name"] for o in e["outputs"]))
                    for o in e["outputs"]:
                        lo, hi = seen[o["name"]]
                        self.assertGreaterEqual(lo, o["min"], (photo, o["name"]))
                        self.assertLessEqual(hi, o["max"], (photo, o["name"]))
                        old = union.get(o["name"], (lo, hi))
                        union[o["name"]] = (min(old[0], lo), max(old[1], hi))
                # The ranges are the photos' own with the margin, not wider.
                for o in e["outputs"]:
                    lo, hi = union[o["name"]]
                    width = (hi - lo) * (1 + 2 * cal["margin"]) + 2 * cal["grid"]
                    self.assertLessEqual(o["max"] - o["min"], width + 1e-9, o["name"])


if __name__ == "__main__":
    if os.environ.get("VENDOR_CACHE") == "1":
        sys.argv[1:1] = ["CacheTest"]
    else:
        sys.argv[1:1] = ["ScrambleTest", "StoredZipTest", "SnpeContainerTest", "CommandLineTest"]
    unittest.main()
