"""QNN: our context binary of ONNX graphs with tensor records, and the two model containers;
the first generation's cache documents and containers are laid out at "first-generation model
files" below.

Context binary (all integers little-endian; every count and length is checked by its readers):

  lead, 8 bytes, HTP and GPU only: HTP 10 00 00 00 0C 14 04 00, GPU 10 00 00 00 0C 00 14 00;
      a CPU binary has no lead and starts with the magic
  0   4  magic "LVQB"
  4   4  u32 layout version, 1
  8   4  u32 backend code: 1 CPU, 2 GPU, 3 HTP (the lead's device)
  12  4  u32 graph count, 1 to 64
  16  4  u32 byte size of the whole binary, lead included
  20  4  u32 0
  24  graphs, each:
        u32 name length (1 to 255), the name's bytes (no terminator)
        u32 input count, u32 output count (1 to 64 each)
        the tensor records, inputs then outputs, each:
          u32 id (unique in the graph)
          u32 name length (1 to 255), the name's bytes
          u32 data type: 0x232 32-bit float, 0x408 8-bit or 0x416 16-bit unsigned fixed point
          f32 scale, i32 offset: a code q stands for scale * (q + offset); 0 and 0 for float
          u32 rank (1 to 4), then rank u32 dimensions (each at least 1), channel last
        u32 byte size of the graph's ONNX model, the model (tensor names and dims as above)
  offsets are counted from the magic; nothing follows the last graph.

Container 10203 (36-byte header, then the payload scrambled with the "qnn" key):
  SIGNATURE, u32 100400, u32 10203, u64 payload size, u64 0, i32 backend code, payload.

Container 10204 (32-byte header, a FlatBuffers document, the scrambled payload):
  SIGNATURE, u32 100400, u32 10204, u64 payload offset counted from byte 32, u32 payload
  size, u32 0; at 32 the document (u32 root table offset counted from byte 32): root table
  field 0 int32 (1), field 1 int32 the backend code, field 2 int32 (0), field 3 the entry
  vector (tables of field 0 int32 index, field 1 key text, field 2 value text); the payload
  starts at the next multiple of 8 after the document.

Commands (--out FILE each):
  qnn pack --onnx FILE --device htp|gpu|cpu --type float|u8|u16 [--range NAME=MIN,MAX ...]
                                   one graph from an ONNX model (channel-last dims)
  qnn conv --dims N,H,W,C --channels K --device ... --type ... [--range NAME=MIN,MAX ...]
                                   a seeded channel-last conv graph "input" -> "output"
  qnn container --binary FILE --format 10203|10204 [--meta KEY=VALUE ...]
  qnn cache-file --binary FILE --form doc|10200|10201|10202 [--device-code N]
                                   the binary as a first-generation cache document or
                                   container (below); the device code defaults to the binary's
  qnn describe FILE                the binary (or a container's binary) as JSON on stdout
A quantised tensor needs a range; its step is (max - min) / (2^bits - 1) over the range widened
to hold 0, and its offset round(min / step), so 0.0 has an exact code.

Rows (vendor_models.json, family "qnn"): "device", "type", "ranges" {name: [min, max]} for the
quantised tensors, optional "graph" (the graph's name, default "graph0"), optional
"container" (10203 or 10204) and "meta" {key: value} for 10204, optional "output_type"
(float, u8 or u16: the outputs' type, "type" then being the inputs'), optional "names"
{tensor: new name} renaming graph inputs and outputs (ranges name the new names). A row's
source is an ONNX graph (made channel-last) or a TFL3 envelope of the cache's adapted models
with an ONNX payload, channel-last already and taken as it is:
  0 u32 0x18, 4 "TFL3", 8 "LVDNN\0\0\0", 16 u32 version 1, 20 u32 payload kind 1 (ONNX),
  24 u32 payload size, 28 the payload.
"""

import argparse
import copy
import json
import math
import struct
import sys

import numpy as np

from . import common
from .common import PackError

DESCRIPTION = "QNN context binaries of ONNX graphs and their model containers"

MAGIC = b"LVQB"
LAYOUT_VERSION = 1
LEADS = {"htp": bytes([0x10, 0, 0, 0, 0x0C, 0x14, 0x04, 0]),
         "gpu": bytes([0x10, 0, 0, 0, 0x0C, 0x00, 0x14, 0]),
         "cpu": b""}
BACKEND_CODES = {"cpu": 1, "gpu": 2, "htp": 3}
FLOAT32, UFIXED8, UFIXED16 = 0x232, 0x408, 0x416
TYPES = {"float": FLOAT32, "u8": UFIXED8, "u16": UFIXED16}
BITS = {UFIXED8: 8, UFIXED16: 16}
MAX_GRAPHS, MAX_TENSORS, MAX_NAME = 64, 64, 255
HEADER = 24
CONTAINER_VERSION = 100400
SCRAMBLED, WITH_METADATA = 10203, 10204


# ---------------------------------------------------------------- quantisation

def encoding(lo, hi, bits):
    """(scale, offset) of a range: codes 0 .. 2^bits - 1 over [lo, hi] widened to hold 0."""
    lo, hi = float(lo), float(hi)
    if not (math.isfinite(lo) and math.isfinite(hi)) or hi < lo:
        raise PackError("range [%r, %r] is not a finite interval" % (lo, hi))
    lo, hi = min(lo, 0.0), max(hi, 0.0)
    if hi == lo:
        hi = lo + 1.0
    scale = float(np.float32((hi - lo) / float((1 << bits) - 1)))
    return scale, int(round(lo / scale))


# ---------------------------------------------------------------- the binary

def _name(text, what):
    raw = text.encode("utf-8")
    if not 1 <= len(raw) <= MAX_NAME:
        raise PackError("%s name %r must hold 1 to %d bytes" % (what, text, MAX_NAME))
    return struct.pack("<I", len(raw)) + raw


def tensor_record(tid, name, dtype, scale, offset, dims):
    if dtype not in (FLOAT32, UFIXED8, UFIXED16):
        raise PackError("tensor %s: data type 0x%x is not 0x232, 0x408 or 0x416" % (name, dtype))
    common.check_dims(list(dims), "tensor %s" % name)
    if not 1 <= len(dims) <= 4:
        raise PackError("tensor %s: rank %d is not 1 to 4" % (name, len(dims)))
    return (struct.pack("<I", tid) + _name(name, "tensor") +
            struct.pack("<IfiI", dtype, scale, offset, len(dims)) +
            struct.pack("<%dI" % len(dims), *dims))


def context_binary(device, graphs):
    """graphs: [{"name", "inputs": [tensor], "outputs": [tensor], "onnx": bytes}], a tensor
    being {"id", "name", "type", "scale", "offset", "dims"}."""
    if device not in LEADS:
        raise PackError("device %r is not htp, gpu or cpu" % device)
    if not 1 <= len(graphs) <= MAX_GRAPHS:
        raise PackError("a context binary holds 1 to %d graphs" % MAX_GRAPHS)
    body = bytearray()
    for g in graphs:
        body += _name(g["name"], "graph")
        ins, outs = g["inputs"], g["outputs"]
        if not (1 <= len(ins) <= MAX_TENSORS and 1 <= len(outs) <= MAX_TENSORS):
            raise PackError("graph %s: 1 to %d inputs and outputs" % (g["name"], MAX_TENSORS))
        if len({t["id"] for t in ins + outs}) != len(ins) + len(outs):
            raise PackError("graph %s: tensor ids repeat" % g["name"])
        body += struct.pack("<II", len(ins), len(outs))
        for t in ins + outs:
            body += tensor_record(t["id"], t["name"], t["type"], t["scale"], t["offset"],
                                  t["dims"])
        body += struct.pack("<I", len(g["onnx"])) + g["onnx"]
    lead = LEADS[device]
    size = len(lead) + HEADER + len(body)
    if size > 0xFFFFFFFF:
        raise PackError("the binary does not fit 32-bit sizes")
    return lead + MAGIC + struct.pack("<IIIII", LAYOUT_VERSION, BACKEND_CODES[device],
                                      len(graphs), size, 0) + bytes(body)


class _Reader:
    def __init__(self, data, pos):
        self.data, self.pos = data, pos

    def take(self, n, what):
        if n > len(self.data) - self.pos:
            raise PackError("%s: %d bytes needed at %d, %d left" % (
                what, n, self.pos, len(self.data) - self.pos))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u32(self, what):
        return struct.unpack("<I", self.take(4, what))[0]

    def name(self, what):
        n = self.u32(what + " name length")
        if not 1 <= n <= MAX_NAME:
            raise PackError("%s name length %d is not 1 to %d" % (what, n, MAX_NAME))
        return self.take(n, what + " name").decode("utf-8")


def read_context_binary(data):
    """{"device", "graphs": [...]} as context_binary takes them; every length checked."""
    data = bytes(data)
    device = "cpu"
    for d, lead in LEADS.items():
        if lead and data[:8] == lead:
            device = d
    r = _Reader(data, len(LEADS[device]))
    if r.take(4, "magic") != MAGIC:
        raise PackError("not a context binary: no LVQB magic")
    version, code, count, size, _ = struct.unpack("<IIIII", r.take(20, "header"))
    if version != LAYOUT_VERSION:
        raise PackError("layout version %d is not %d" % (version, LAYOUT_VERSION))
    if code != BACKEND_CODES[device]:
        raise PackError("backend code %d does not match the %s lead" % (code, device))
    if size != len(data):
        raise PackError("the binary states %d bytes and holds %d" % (size, len(data)))
    if not 1 <= count <= MAX_GRAPHS:
        raise PackError("graph count %d is not 1 to %d" % (count, MAX_GRAPHS))
    graphs = []
    for _ in range(count):
        g = {"name": r.name("graph")}
        nin, nout = r.u32("input count"), r.u32("output count")
        if not (1 <= nin <= MAX_TENSORS and 1 <= nout <= MAX_TENSORS):
            raise PackError("graph %s: %d inputs, %d outputs" % (g["name"], nin, nout))
        tensors = []
        for _ in range(nin + nout):
            t = {"id": r.u32("tensor id"), "name": r.name("tensor")}
            t["type"], t["scale"], t["offset"], rank = struct.unpack(
                "<IfiI", r.take(16, "tensor %s" % t["name"]))
            if t["type"] not in (FLOAT32, UFIXED8, UFIXED16) or not 1 <= rank <= 4:
                raise PackError("tensor %s: type 0x%x, rank %d" % (t["name"], t["type"], rank))
            t["dims"] = list(struct.unpack("<%dI" % rank, r.take(4 * rank, "dims")))
            tensors.append(t)
        g["inputs"], g["outputs"] = tensors[:nin], tensors[nin:]
        g["onnx"] = r.take(r.u32("graph size"), "graph %s model" % g["name"])
        graphs.append(g)
    if r.pos != len(data):
        raise PackError("%d bytes follow the last graph" % (len(data) - r.pos))
    return {"device": device, "graphs": graphs}


def graph_from_onnx(model, dtype, ranges, name="graph0", output_dtype=None):
    """One graph of a channel-last ONNX model; ranges {tensor: (min, max)} for fixed point.
    output_dtype, when given, is the outputs' type and dtype the inputs'."""
    ins, outs = common.interface(model)
    tensors, tid = [], 1
    types = [dtype] * len(ins) + [dtype if output_dtype is None else output_dtype] * len(outs)
    for (tname, dims), ttype in zip(ins + outs, types):
        if any(d is None for d in dims):
            raise PackError("tensor %s has a dimension without a value" % tname)
        scale, offset = 0.0, 0
        if ttype != FLOAT32:
            if tname not in ranges:
                raise PackError("the %s tensor %s needs a range" % (
                    "8-bit" if ttype == UFIXED8 else "16-bit", tname))
            scale, offset = encoding(ranges[tname][0], ranges[tname][1], BITS[ttype])
        tensors.append({"id": tid, "name": tname, "type": ttype, "scale": scale,
                        "offset": offset, "dims": list(dims)})
        tid += 1
    unknown = set(ranges) - {t["name"] for t in tensors}
    if unknown:
        raise PackError("ranges name tensors the graph lacks: %s" % ", ".join(sorted(unknown)))
    return {"name": name, "inputs": tensors[:len(ins)], "outputs": tensors[len(ins):],
            "onnx": common.onnx_bytes(model)}


# ---------------------------------------------------------------- containers

def scrambled_container(binary, code):
    key = common.container_key("qnn")
    return (common.container_header([("I", CONTAINER_VERSION), ("I", SCRAMBLED),
                                     ("Q", len(binary)), ("Q", 0), ("i", code)]) +
            common.scramble_words(binary, key))


def metadata_document(code, entries):
    """The FlatBuffers document of a 10204 container: root (1, code, 0, entries)."""
    import flatbuffers  # python3-flatbuffers
    b = flatbuffers.Builder(256)
    made = []
    for index, (key, value) in enumerate(entries):
        k, v = b.CreateString(key), b.CreateString(value)
        b.StartObject(3)
        b.PrependInt32Slot(0, index, -1)
        b.PrependUOffsetTRelativeSlot(1, k, 0)
        b.PrependUOffsetTRelativeSlot(2, v, 0)
        made.append(b.EndObject())
    b.StartVector(4, len(made), 4)
    for t in reversed(made):
        b.PrependUOffsetTRelative(t)
    vec = b.EndVector()
    b.StartObject(4)
    b.PrependInt32Slot(0, 1, -1)
    b.PrependInt32Slot(1, code, -1)
    b.PrependInt32Slot(2, 0, -1)
    b.PrependUOffsetTRelativeSlot(3, vec, 0)
    b.Finish(b.EndObject())
    return bytes(b.Output())


def metadata_container(binary, code, entries):
    doc = metadata_document(code, entries)
    offset = (len(doc) + 7) & ~7
    if len(binary) > 0xFFFFFFFF:
        raise PackError("the payload does not fit a 32-bit size")
    head = common.container_header([("I", CONTAINER_VERSION), ("I", WITH_METADATA),
                                    ("Q", offset), ("I", len(binary)), ("I", 0)])
    return (head + doc + bytes(offset - len(doc)) +
            common.scramble_words(binary, common.container_key("qnn")))


def read_metadata_document(doc):
    """(field 0, field 1, field 2, [(key, value)]) of a 10204 document, through the library's
    own table accessors (the packer's check of what it wrote)."""
    from flatbuffers import table, number_types as N
    if len(doc) < 4:
        raise PackError("metadata document of %d bytes" % len(doc))
    root = table.Table(bytearray(doc), struct.unpack_from("<I", doc, 0)[0])

    def field(t, slot):
        return t.Offset(4 + 2 * slot)

    ints = []
    for slot, default in ((0, 1), (1, 3), (2, 0)):
        o = field(root, slot)
        ints.append(root.Get(N.Int32Flags, o + root.Pos) if o else default)
    o = field(root, 3)
    if not o:
        raise PackError("metadata document without its entry vector")
    vec, n = root.Vector(o), root.VectorLen(o)
    entries = []
    for i in range(n):
        t = table.Table(root.Bytes, root.Indirect(vec + 4 * i))
        k, v = field(t, 1), field(t, 2)
        entries.append((t.String(k + t.Pos).decode() if k else "",
                        t.String(v + t.Pos).decode() if v else ""))
    return ints[0], ints[1], ints[2], entries


def read_container(data):
    """(format, backend code, context binary, metadata entries or None) of either container."""
    data = bytes(data)
    if len(data) < 32 or data[:8] != common.SIGNATURE:
        raise PackError("not a model container")
    fmt = struct.unpack_from("<I", data, 12)[0]
    key = common.container_key("qnn")
    if fmt == SCRAMBLED:
        if len(data) < 36:
            raise PackError("10203 container of %d bytes" % len(data))
        size, code = struct.unpack_from("<Q", data, 16)[0], struct.unpack_from("<i", data, 32)[0]
        if size == 0 or size > len(data) - 36:
            raise PackError("payload size %d with %d bytes after the header" % (
                size, len(data) - 36))
        return fmt, code, common.scramble_words(data[36:36 + size], key), None
    if fmt == WITH_METADATA:
        offset, size = struct.unpack_from("<QI", data, 16)
        if offset > len(data) - 32 or size == 0 or size > len(data) - 32 - offset:
            raise PackError("payload at %d + %d past the %d bytes" % (offset, size, len(data)))
        _, code, _, entries = read_metadata_document(data[32:32 + offset])
        start = 32 + offset
        return fmt, code, common.scramble_words(data[start:start + size], key), entries
    raise PackError("container format %d is not %d or %d" % (fmt, SCRAMBLED, WITH_METADATA))


# ---------------------------------------------------------------- first-generation model files
#
# Cache document: a FlatBuffers buffer (no file identifier) of a context binary and the tensor
# records of its graphs, in field order A or B (field numbers as written by slot below):
#   CacheDocument A: 0 u32 graph count, 1 [CacheGraph] graphs, 2 u32 binary size, 3 [ubyte]
#                 B: 0 u32 binary size, 1 [ubyte] binary, 2 u32 graph count, 3 [CacheGraph]
#   CacheGraph    A: 0 name, 1 u32 input count, 2 [CacheTensor] inputs, 3 u32 output count,
#                    4 [CacheTensor] outputs
#                 B: 0 name, 1 u32 input count, 2 u32 output count, 3 inputs, 4 outputs
#   CacheTensor (both): 0 u32 id, 1 u32 tensor type (0 input, 1 output), 2 u32 data format
#                 (0), 3 u32 data type, 4 u32 encoding definition (1 fixed point, 0x7fffffff
#                 float), 5 CacheQuant, 6 u32 rank, 7 [u32] maximum dims, 8 [u32] current
#                 dims, 9 name
#   CacheQuant    A: 0 f32 scale, 1 i32 offset      B: 0 i32 offset, 1 f32 scale
# Every scalar is written, defaults too, so a layout-A document opens with its root offset 16,
# the document's 12-byte field table and its 20-byte size: 10 00 00 00 0C 00 14 00.
#
# Container (36-byte header, then the payload):
#   SIGNATURE, u32 100400, u32 version, u64 payload size, u64 0, i32 device code, payload
#   10200: a layout-A document; 10201: a layout-B document scrambled with the "qnn" key from
#   the payload's first byte; 10202: a layout-A document (a version the loaders refuse).

FIRST_A, FIRST_B, FIRST_META = 10200, 10201, 10202
FIRST_FORMS = {"doc": None, "10200": FIRST_A, "10201": FIRST_B, "10202": FIRST_META}
UNDEFINED = 0x7FFFFFFF
_DOC_SLOTS = {"A": {"graph_count": 0, "graphs": 1, "binary_size": 2, "binary": 3},
              "B": {"binary_size": 0, "binary": 1, "graph_count": 2, "graphs": 3}}
_GRAPH_SLOTS = {"A": {"name": 0, "input_count": 1, "inputs": 2, "output_count": 3, "outputs": 4},
                "B": {"name": 0, "input_count": 1, "output_count": 2, "inputs": 3, "outputs": 4}}
_QUANT_SLOTS = {"A": {"scale": 0, "offset": 1}, "B": {"offset": 0, "scale": 1}}
_TENSOR_FIELDS = 10


def _layout(layout):
    if layout not in _DOC_SLOTS:
        raise PackError("cache document layout %r is not A or B" % layout)
    return layout


def cache_tensors(graph):
    """The tensor records of a context-binary graph as a cache document holds them."""
    out = []
    for kind, tensors in ((0, graph["inputs"]), (1, graph["outputs"])):
        for t in tensors:
            out.append({"id": t["id"], "type": kind, "format": 0, "data_type": t["type"],
                        "definition": UNDEFINED if t["type"] == FLOAT32 else 1,
                        "scale": t["scale"], "offset": t["offset"], "rank": len(t["dims"]),
                        "max_dims": list(t["dims"]), "dims": list(t["dims"]),
                        "name": t["name"]})
    return out


def cache_document(layout, binary, graphs):
    """The document of a context binary and its graphs ({"name", "inputs", "outputs"} as
    read_context_binary gives them), in layout A or B."""
    import flatbuffers  # python3-flatbuffers
    _layout(layout)
    if len(binary) > 0xFFFFFFFF or len(graphs) > 0xFFFFFFFF:
        raise PackError("the context binary does not fit 32-bit sizes")
    b = flatbuffers.Builder(1024 + len(binary))
    b.ForceDefaults(True)

    def u32_vector(values):
        b.StartVector(4, len(values), 4)
        for v in reversed(values):
            b.PrependUint32(v)
        return b.EndVector()

    def table_vector(offsets):
        b.StartVector(4, len(offsets), 4)
        for o in reversed(offsets):
            b.PrependUOffsetTRelative(o)
        return b.EndVector()

    def tensor(t):
        name = b.CreateString(t["name"])
        max_dims, dims = u32_vector(t["max_dims"]), u32_vector(t["dims"])
        q = _QUANT_SLOTS[layout]
        b.StartObject(2)
        b.PrependFloat32Slot(q["scale"], t["scale"], 0.0)
        b.PrependInt32Slot(q["offset"], t["offset"], 0)
        quant = b.EndObject()
        b.StartObject(_TENSOR_FIELDS)
        for slot, key in enumerate(("id", "type", "format", "data_type", "definition")):
            b.PrependUint32Slot(slot, t[key], 0)
        b.PrependUOffsetTRelativeSlot(5, quant, 0)
        b.PrependUint32Slot(6, t["rank"], 0)
        b.PrependUOffsetTRelativeSlot(7, max_dims, 0)
        b.PrependUOffsetTRelativeSlot(8, dims, 0)
        b.PrependUOffsetTRelativeSlot(9, name, 0)
        return b.EndObject()

    made = []
    for g in graphs:
        records = cache_tensors(g)
        ins = [tensor(t) for t in records if t["type"] == 0]
        outs = [tensor(t) for t in records if t["type"] == 1]
        ins_vec, outs_vec = table_vector(ins), table_vector(outs)
        name = b.CreateString(g["name"])
        s = _GRAPH_SLOTS[layout]
        b.StartObject(5)
        b.PrependUOffsetTRelativeSlot(s["name"], name, 0)
        b.PrependUint32Slot(s["input_count"], len(ins), 0)
        b.PrependUOffsetTRelativeSlot(s["inputs"], ins_vec, 0)
        b.PrependUint32Slot(s["output_count"], len(outs), 0)
        b.PrependUOffsetTRelativeSlot(s["outputs"], outs_vec, 0)
        made.append(b.EndObject())
    graphs_vec = table_vector(made)
    binary_vec = b.CreateByteVector(bytes(binary))
    s = _DOC_SLOTS[layout]
    b.StartObject(4)
    b.PrependUint32Slot(s["graph_count"], len(made), 0)
    b.PrependUOffsetTRelativeSlot(s["graphs"], graphs_vec, 0)
    b.PrependUint32Slot(s["binary_size"], len(binary), 0)
    b.PrependUOffsetTRelativeSlot(s["binary"], binary_vec, 0)
    b.Finish(b.EndObject())
    return bytes(b.Output())


def read_cache_document(doc, layout):
    """{"binary", "graphs": [{"name", "inputs", "outputs"}]} of a document, each tensor as
    cache_tensors gives it, through the library's table accessors; every count, size and
    rank is checked against what is stored (the packer's check of what it wrote)."""
    from flatbuffers import table, number_types as N
    _layout(layout)
    doc = bytearray(doc)
    if len(doc) <= 4:
        raise PackError("cache document of %d bytes" % len(doc))

    def checked(t, slot):
        o = t.Offset(4 + 2 * slot)
        return o + t.Pos if o else 0

    def u32(t, slot):
        o = checked(t, slot)
        return t.Get(N.Uint32Flags, o) if o else 0

    def vector(t, slot):
        o = t.Offset(4 + 2 * slot)
        if not o:
            return 0, 0
        return t.Vector(o), t.VectorLen(o)

    def tables(t, slot, count, what):
        start, n = vector(t, slot)
        if count > n:
            raise PackError("%s count %d exceeds the %d stored" % (what, count, n))
        return [table.Table(t.Bytes, t.Indirect(start + 4 * i)) for i in range(count)]

    def text(t, slot):
        o = t.Offset(4 + 2 * slot)
        return t.String(o + t.Pos).decode("utf-8") if o else None

    root = table.Table(doc, struct.unpack_from("<I", doc, 0)[0])
    s, g, q = _DOC_SLOTS[layout], _GRAPH_SLOTS[layout], _QUANT_SLOTS[layout]
    start, n = vector(root, s["binary"])
    size = u32(root, s["binary_size"])
    if size > n:
        raise PackError("binary size %d exceeds the %d bytes stored" % (size, n))
    out = {"binary": bytes(doc[start:start + size]), "graphs": []}
    for gt in tables(root, s["graphs"], u32(root, s["graph_count"]), "graph"):
        graph = {"name": text(gt, g["name"])}
        if graph["name"] is None:
            raise PackError("a graph without a name")
        for side, kind in (("inputs", 0), ("outputs", 1)):
            records = []
            for tt in tables(gt, g[side], u32(gt, g[side[:-1] + "_count"]), side[:-1]):
                t = {key: u32(tt, slot) for slot, key in
                     enumerate(("id", "type", "format", "data_type", "definition"))}
                t["scale"], t["offset"] = 0.0, 0
                o = tt.Offset(4 + 2 * 5)
                if o:
                    qt = table.Table(tt.Bytes, tt.Indirect(o + tt.Pos))
                    so, oo = checked(qt, q["scale"]), checked(qt, q["offset"])
                    t["scale"] = qt.Get(N.Float32Flags, so) if so else 0.0
                    t["offset"] = qt.Get(N.Int32Flags, oo) if oo else 0
                t["rank"] = u32(tt, 6)
                for slot, key in ((7, "max_dims"), (8, "dims")):
                    vs, vn = vector(tt, slot)
                    if vn < t["rank"]:
                        raise PackError("tensor %d: rank %d, %d dims" % (t["id"], t["rank"], vn))
                    t[key] = [tt.Get(N.Uint32Flags, vs + 4 * i) for i in range(t["rank"])]
                t["name"] = text(tt, 9)
                records.append(t)
            graph[side] = records
        out["graphs"].append(graph)
    return out


def first_form_file(form, binary, code):
    """A context binary as a plain layout-A document ("doc") or a 10200, 10201 or 10202
    container of the given device code."""
    if form not in FIRST_FORMS:
        raise PackError("first-generation form %r is not one of %s" % (
            form, ", ".join(sorted(FIRST_FORMS))))
    graphs = read_context_binary(binary)["graphs"]
    version = FIRST_FORMS[form]
    doc = cache_document("B" if version == FIRST_B else "A", binary, graphs)
    if version is None:
        return doc
    payload = common.scramble_words(doc, common.container_key("qnn")) if version == FIRST_B \
        else doc
    return common.container_header([("I", CONTAINER_VERSION), ("I", version),
                                    ("Q", len(payload)), ("Q", 0), ("i", code)]) + payload


def read_first_form_file(data):
    """(version or None for a plain document, device code or None, document contents)."""
    data = bytes(data)
    if data[:8] != common.SIGNATURE:
        return None, None, read_cache_document(data, "A")
    if len(data) < 36:
        raise PackError("container of %d bytes, shorter than its 36-byte header" % len(data))
    version, size = struct.unpack_from("<IQ", data, 12)
    code = struct.unpack_from("<i", data, 32)[0]
    if version not in (FIRST_A, FIRST_B, FIRST_META):
        raise PackError("container version %d is not 10200, 10201 or 10202" % version)
    if size > len(data) - 36:
        raise PackError("payload size %d with %d bytes after the header" % (size, len(data) - 36))
    payload = data[36:36 + size]
    if version == FIRST_B:
        payload = common.scramble_words(payload, common.container_key("qnn"))
    return version, code, read_cache_document(payload, "B" if version == FIRST_B else "A")


def _first_form(a):
    with open(a.binary, "rb") as f:
        binary = f.read()
    code = a.device_code
    if code is None:
        code = BACKEND_CODES[read_context_binary(binary)["device"]]
    common.write_atomic(a.out, first_form_file(a.form, binary, code))


# ---------------------------------------------------------------- commands

def _ranges(items):
    ranges = {}
    for item in items or []:
        name, _, span = item.partition("=")
        try:
            lo, hi = (float(x) for x in span.split(","))
        except ValueError:
            raise PackError("--range %r is not NAME=MIN,MAX" % item)
        ranges[name] = (lo, hi)
    return ranges


def _pack(a):
    model = common.load_onnx(a.onnx)
    g = graph_from_onnx(model, TYPES[a.type], _ranges(a.range), a.graph)
    common.write_atomic(a.out, context_binary(a.device, [g]))


def _conv(a):
    try:
        dims = [int(x) for x in a.dims.split(",")]
    except ValueError:
        raise PackError("--dims %r is not N,H,W,C" % a.dims)
    model = common.seeded_conv_graph("input", "output", dims, a.channels, seed=a.seed)[0]
    g = graph_from_onnx(model, TYPES[a.type], _ranges(a.range), a.graph)
    common.write_atomic(a.out, context_binary(a.device, [g]))


def _container(a):
    with open(a.binary, "rb") as f:
        binary = f.read()
    parsed = read_context_binary(binary)
    code = BACKEND_CODES[parsed["device"]]
    if a.format == SCRAMBLED:
        data = scrambled_container(binary, code)
    else:
        meta = []
        for item in a.meta or []:
            key, sep, value = item.partition("=")
            if not sep or not key:
                raise PackError("--meta %r is not KEY=VALUE" % item)
            meta.append((key, value))
        data = metadata_container(binary, code, meta)
    common.write_atomic(a.out, data)


def describe(data):
    data = bytes(data)
    out = {}
    if data[:8] == common.SIGNATURE:
        fmt, code, data, entries = read_container(data)
        out["container"] = {"format": fmt, "backend code": code}
        if entries is not None:
            out["container"]["meta"] = [list(e) for e in entries]
    parsed = read_context_binary(data)
    out["device"] = parsed["device"]
    out["graphs"] = [{"name": g["name"], "inputs": g["inputs"], "outputs": g["outputs"],
                      "onnx bytes": len(g["onnx"])} for g in parsed["graphs"]]
    return out


def _describe(a):
    with open(a.file, "rb") as f:
        print(json.dumps(describe(f.read()), sort_keys=True, indent=1))


def add_commands(sub):
    def common_args(p):
        p.add_argument("--device", choices=sorted(LEADS), required=True)
        p.add_argument("--type", choices=sorted(TYPES), required=True)
        p.add_argument("--range", action="append", metavar="NAME=MIN,MAX")
        p.add_argument("--graph", default="graph0")
        p.add_argument("--out", required=True)

    p = sub.add_parser("pack", help="one graph of an ONNX model as a context binary")
    p.add_argument("--onnx", required=True)
    common_args(p)
    p.set_defaults(func=_pack)
    p = sub.add_parser("conv", help="a seeded channel-last conv graph as a context binary")
    p.add_argument("--dims", required=True)
    p.add_argument("--channels", type=int, required=True)
    p.add_argument("--seed", type=int, default=0)
    common_args(p)
    p.set_defaults(func=_conv)
    p = sub.add_parser("container", help="a context binary in a 10203 or 10204 container")
    p.add_argument("--binary", required=True)
    p.add_argument("--format", type=int, choices=[SCRAMBLED, WITH_METADATA], required=True)
    p.add_argument("--meta", action="append", metavar="KEY=VALUE")
    p.add_argument("--out", required=True)
    p.set_defaults(func=_container)
    p = sub.add_parser("cache-file", help="a context binary as a first-generation cache "
                                          "document or 10200, 10201 or 10202 container")
    p.add_argument("--binary", required=True)
    p.add_argument("--form", choices=sorted(FIRST_FORMS), required=True)
    p.add_argument("--device-code", type=int, help="default: the binary's device")
    p.add_argument("--out", required=True)
    p.set_defaults(func=_first_form)
    p = sub.add_parser("describe", help="a binary or container as JSON")
    p.add_argument("file")
    p.set_defaults(func=_describe)


TFL3_LEAD = b"\x18\x00\x00\x00TFL3LVDNN\x00\x00\x00"
TFL3_HEADER = 28


def source_model(data, what):
    """The channel-last ONNX model of a row's source: a TFL3 envelope's ONNX payload as it is,
    or an ONNX graph made channel-last."""
    data = bytes(data)
    if data[:16] != TFL3_LEAD:
        return common.nhwc_wrap(common.load_onnx(data))
    if len(data) < TFL3_HEADER:
        raise PackError("%s: a TFL3 envelope of %d bytes" % (what, len(data)))
    version, kind, size = struct.unpack_from("<III", data, 16)
    if version != 1 or kind != 1 or size != len(data) - TFL3_HEADER:
        raise PackError("%s: TFL3 envelope version %d, payload kind %d of %d bytes in %d "
                        "(an ONNX payload of version 1 is taken)"
                        % (what, version, kind, size, len(data) - TFL3_HEADER))
    return common.load_onnx(data[TFL3_HEADER:])


def rename_tensors(model, names, what):
    """The model with graph inputs and outputs renamed by names {old: new}, every node use
    following."""
    if not names:
        return model
    model = copy.deepcopy(model)
    g = model.graph
    ins, outs = common.interface(model)
    io = {n for n, _ in ins + outs}
    unknown = set(names) - io
    if unknown:
        raise PackError("%s: names rename tensors that are no graph input or output: %s"
                        % (what, ", ".join(sorted(unknown))))
    taken = ({t for n in g.node for t in list(n.input) + list(n.output)} |
             {t.name for t in g.initializer} | io) - set(names)
    new = list(names.values())
    if len(set(new)) != len(new) or set(new) & taken:
        raise PackError("%s: names give a name twice or one the graph uses" % what)
    for v in list(g.input) + list(g.output):
        v.name = names.get(v.name, v.name)
    for n in g.node:
        for i, t in enumerate(n.input):
            n.input[i] = names.get(t, t)
        for i, t in enumerate(n.output):
            n.output[i] = names.get(t, t)
    return model


def pack_row(row, ctx):
    device, dtype = row["device"], row["type"]
    output_type = row.get("output_type")
    if device not in LEADS or dtype not in TYPES or (output_type is not None and
                                                     output_type not in TYPES):
        raise PackError("%s: device %r, type %r, output type %r"
                        % (ctx.what, device, dtype, output_type))
    model = source_model(ctx.read(row["source"]), ctx.what)
    model = rename_tensors(model, row.get("names", {}), ctx.what)
    ranges = {k: tuple(v) for k, v in row.get("ranges", {}).items()}
    g = graph_from_onnx(model, TYPES[dtype], ranges, row.get("graph", "graph0"),
                        None if output_type is None else TYPES[output_type])
    binary = context_binary(device, [g])
    fields = {"device": device, "type": dtype, "graph": g["name"],
              "inputs": [t["name"] for t in g["inputs"]],
              "outputs": [t["name"] for t in g["outputs"]]}
    if output_type is not None:
        fields["output_type"] = output_type
    if row.get("names"):
        fields["names"] = dict(sorted(row["names"].items()))
    container = row.get("container")
    if container is None:
        return binary, fields
    fields["container"] = container
    if container == SCRAMBLED:
        return scrambled_container(binary, BACKEND_CODES[device]), fields
    if container == WITH_METADATA:
        meta = sorted(row.get("meta", {}).items())
        return metadata_container(binary, BACKEND_CODES[device], meta), fields
    raise PackError("%s: container %r is not 10203 or 10204" % (ctx.what, container))


if __name__ == "__main__":
    sys.exit("run through tools/models/pack_vendor.py qnn")
