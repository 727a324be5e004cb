#!/usr/bin/python3
"""Tests of the QNN family's first-generation files in tools/models/pack_vendor.py: cache
documents in both field orders read back through FlatBuffers' own table accessors, their
fields at the slots of each order, the 10200, 10201 and 10202 containers with their headers
and scrambled payload, refused documents, and the command's determinism.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
TOOLS = os.path.join(ROOT, "tools", "models")
sys.path.insert(0, TOOLS)
from vendor_pack import common, qnn  # noqa: E402
from vendor_pack.common import PackError  # noqa: E402

import flatbuffers  # noqa: E402
from flatbuffers import table, number_types as N  # noqa: E402

PACKER = os.path.join(TOOLS, "pack_vendor.py")
GPU_LEAD = bytes([0x10, 0, 0, 0, 0x0C, 0, 0x14, 0])


def binary_of(dtype, ranges=None, device="htp"):
    model = common.seeded_conv_graph("input", "output", [1, 4, 4, 2], 3, seed=5)[0]
    g = qnn.graph_from_onnx(model, dtype, ranges or {}, "g")
    data = qnn.context_binary(device, [g])
    return data, qnn.read_context_binary(data)["graphs"]


def slot_u32(t, slot):
    o = t.Offset(4 + 2 * slot)
    return t.Get(N.Uint32Flags, o + t.Pos) if o else None


class DocumentTest(unittest.TestCase):
    def test_both_orders_read_back_what_was_written(self):
        for dtype, ranges in ((qnn.FLOAT32, None), (qnn.UFIXED8, {"input": (-1, 1),
                                                                  "output": (-2, 3)}),
                              (qnn.UFIXED16, {"input": (0, 1), "output": (-4, 4)})):
            data, graphs = binary_of(dtype, ranges)
            for layout in ("A", "B"):
                with self.subTest(dtype=dtype, layout=layout):
                    doc = qnn.cache_document(layout, data, graphs)
                    back = qnn.read_cache_document(doc, layout)
                    self.assertEqual(back["binary"], data)
                    self.assertEqual(len(back["graphs"]), 1)
                    g = back["graphs"][0]
                    self.assertEqual(g["name"], "g")
                    expected = qnn.cache_tensors(graphs[0])
                    for t in expected:
                        t["scale"] = struct.unpack("<f", struct.pack("<f", t["scale"]))[0]
                    self.assertEqual(g["inputs"] + g["outputs"], expected)
                    self.assertEqual([t["type"] for t in g["inputs"]], [0])
                    self.assertEqual([t["type"] for t in g["outputs"]], [1])
                    self.assertEqual(g["inputs"][0]["dims"], [1, 4, 4, 2])
                    self.assertEqual(g["inputs"][0]["definition"],
                                     0x7FFFFFFF if dtype == qnn.FLOAT32 else 1)

    def test_fields_lie_at_the_slots_of_each_order(self):
        data, graphs = binary_of(qnn.UFIXED8, {"input": (-1, 1), "output": (-2, 3)})
        orders = {"A": {"doc": (0, 1, 2, 3), "graph": (1, 2, 3, 4), "quant": (0, 1)},
                  "B": {"doc": (2, 3, 0, 1), "graph": (1, 3, 2, 4), "quant": (1, 0)}}
        for layout, s in orders.items():
            with self.subTest(layout=layout):
                doc = bytearray(qnn.cache_document(layout, data, graphs))
                root = table.Table(doc, struct.unpack_from("<I", doc, 0)[0])
                count_slot, graphs_slot, size_slot, binary_slot = s["doc"]
                self.assertEqual(slot_u32(root, count_slot), 1)
                self.assertEqual(slot_u32(root, size_slot), len(data))
                o = root.Offset(4 + 2 * binary_slot)
                self.assertEqual(root.VectorLen(o), len(data))
                start = root.Vector(o)
                self.assertEqual(bytes(doc[start:start + len(data)]), data)
                o = root.Offset(4 + 2 * graphs_slot)
                graph = table.Table(doc, root.Indirect(root.Vector(o)))
                in_count, inputs, out_count, outputs = s["graph"]
                self.assertEqual(slot_u32(graph, in_count), 1)
                self.assertEqual(slot_u32(graph, out_count), 1)
                o = graph.Offset(4 + 2 * inputs)
                tensor = table.Table(doc, graph.Indirect(graph.Vector(o)))
                self.assertEqual(slot_u32(tensor, 0), 1)
                self.assertEqual(slot_u32(tensor, 3), qnn.UFIXED8)
                self.assertEqual(slot_u32(tensor, 6), 4)
                o = tensor.Offset(4 + 2 * 5)
                quant = table.Table(doc, tensor.Indirect(o + tensor.Pos))
                scale_slot, offset_slot = s["quant"]
                scale = quant.Get(N.Float32Flags, quant.Offset(4 + 2 * scale_slot) + quant.Pos)
                offset = quant.Get(N.Int32Flags, quant.Offset(4 + 2 * offset_slot) + quant.Pos)
                expected = graphs[0]["inputs"][0]
                self.assertAlmostEqual(scale, expected["scale"], places=7)
                self.assertEqual(offset, expected["offset"])
                o = graph.Offset(4 + 2 * outputs)
                self.assertEqual(graph.VectorLen(o), 1)

    def test_a_layout_a_document_opens_with_the_gpu_lead(self):
        data, graphs = binary_of(qnn.FLOAT32)
        # Root offset 16, the document's 12-byte field table, its 20-byte table: every field
        # is written, defaults too, so plain documents carry this lead.
        self.assertEqual(qnn.cache_document("A", data, graphs)[:8], GPU_LEAD)

    def test_documents_stating_more_than_they_hold_are_refused(self):
        def doc(counts):
            b = flatbuffers.Builder(64)
            b.ForceDefaults(True)
            binary = b.CreateByteVector(b"\1\2\3")
            b.StartVector(4, 0, 4)
            graphs = b.EndVector()
            b.StartObject(4)
            b.PrependUint32Slot(0, counts[0], 0)
            b.PrependUOffsetTRelativeSlot(1, graphs, 0)
            b.PrependUint32Slot(2, counts[1], 0)
            b.PrependUOffsetTRelativeSlot(3, binary, 0)
            b.Finish(b.EndObject())
            return bytes(b.Output())

        self.assertEqual(qnn.read_cache_document(doc((0, 3)), "A"),
                         {"binary": b"\1\2\3", "graphs": []})
        cases = [((1, 3), "graph count 1 exceeds the 0"), ((0, 4), "binary size 4 exceeds")]
        self.assertTrue(cases)
        for counts, text in cases:
            with self.assertRaisesRegex(PackError, text):
                qnn.read_cache_document(doc(counts), "A")
        with self.assertRaisesRegex(PackError, "layout 'C'"):
            qnn.cache_document("C", b"", [])


class ContainerTest(unittest.TestCase):
    def setUp(self):
        self.binary, self.graphs = binary_of(qnn.FLOAT32)
        self.key = common.container_key("qnn")

    def test_headers_and_payloads_of_each_version(self):
        for form, version, layout in (("10200", 10200, "A"), ("10201", 10201, "B"),
                                      ("10202", 10202, "A")):
            with self.subTest(form=form):
                data = qnn.first_form_file(form, self.binary, 3)
                self.assertEqual(data[:8], common.SIGNATURE)
                size = len(data) - 36
                self.assertEqual(struct.unpack_from("<IIQQi", data, 8),
                                 (100400, version, size, 0, 3))
                doc = qnn.cache_document(layout, self.binary, self.graphs)
                payload = data[36:]
                if version == 10201:
                    self.assertNotEqual(payload, doc)
                    payload = common.scramble_words(payload, self.key)
                self.assertEqual(payload, doc)
                v, code, back = qnn.read_first_form_file(data)
                self.assertEqual((v, code), (version, 3))
                self.assertEqual(back["binary"], self.binary)
        plain = qnn.first_form_file("doc", self.binary, 3)
        self.assertEqual(plain, qnn.cache_document("A", self.binary, self.graphs))
        self.assertEqual(qnn.read_first_form_file(plain)[:2], (None, None))

    def test_cut_or_overstated_containers_are_refused(self):
        data = qnn.first_form_file("10201", self.binary, 2)
        for n in range(8, 36):
            with self.assertRaisesRegex(PackError, "shorter than its 36-byte header"):
                qnn.read_first_form_file(data[:n])
        with self.assertRaisesRegex(PackError, "payload size"):
            qnn.read_first_form_file(data[:-1])
        bad = bytearray(data)
        bad[12:16] = struct.pack("<I", 10203)
        with self.assertRaisesRegex(PackError, "not 10200, 10201 or 10202"):
            qnn.read_first_form_file(bytes(bad))
        with self.assertRaisesRegex(PackError, "form 'zip'"):
            qnn.first_form_file("zip", self.binary, 3)


class CommandTest(unittest.TestCase):
    def test_the_command_is_deterministic_and_takes_the_binary_device(self):
        with tempfile.TemporaryDirectory() as tmp:
            binary = os.path.join(tmp, "c.bin")
            run = subprocess.run([sys.executable, PACKER, "qnn", "conv", "--dims", "1,6,6,3",
                                  "--channels", "2", "--device", "gpu", "--type", "float",
                                  "--out", binary], stderr=subprocess.PIPE)
            self.assertEqual(run.returncode, 0, run.stderr)
            outs = []
            for k, extra in enumerate(([], [], ["--device-code", "3"])):
                out = os.path.join(tmp, "c%d.10201" % k)
                run = subprocess.run([sys.executable, PACKER, "qnn", "cache-file", "--binary",
                                      binary, "--form", "10201", "--out", out] + extra,
                                     stderr=subprocess.PIPE)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(out, "rb") as f:
                    outs.append(f.read())
            self.assertEqual(outs[0], outs[1])
            self.assertEqual(struct.unpack_from("<i", outs[0], 32)[0], 2)
            self.assertEqual(struct.unpack_from("<i", outs[2], 32)[0], 3)
            run = subprocess.run([sys.executable, PACKER, "qnn", "cache-file", "--binary",
                                  binary, "--form", "10203", "--out",
                                  os.path.join(tmp, "x")], stderr=subprocess.PIPE)
            self.assertNotEqual(run.returncode, 0)


if __name__ == "__main__":
    unittest.main()
