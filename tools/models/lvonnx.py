#!/usr/bin/python3
"""Adapter and synthetic-model tool for the face-analysis networks.

  lvonnx.py build --cache DIR   adapt the converted networks and make the synthetic
                                ones (rows of adapters.json), write each model to
                                DIR/resources/model/<file number> and DIR/manifest.json
  lvonnx.py check --cache DIR   check every file of DIR/manifest.json: digests, ONNX
                                checker, names and shapes, and the first-bytes format
                                tests the runners apply

Every graph is ONNX opset 9 with ir_version 4, checked with onnx.checker. Output is
deterministic: fixed producer fields, sorted JSON keys, seeded random numbers.
Runs on Debian's python3 (python3-onnx, python3-numpy).

A row of adapters.json ("models" list):
  model_id, file_number   registry id and the decimal name under resources/model/
  container               "onnx", "lvcm" or "tfl3" (then "payload": "onnx" or "lvcm"), or
                          "data": the file "source" of the cache as it is (e.g. a face
                          model archive), no inputs or outputs
  inputs, outputs         [{"id": 32-bit id, signed or not, "shape": [...]}, ...]; the
                          tensor names are the ids' unsigned decimal text
  contract, parameters    free text and values the detectors' tests may read; "test": true
                          marks a fixture no detector opens
  and for one graph either
  source + blocks         a converted network under the cache (e.g. "onnx/x.onnx") and the
                          blocks fitting it to the contract, the last one "rename":
                            pre    {"input", "order", "scale", "bias"}: one 1x1 Conv
                            zoom   {"input", "pad": [t, l, b, r] | "slice": [y0, x0, y1, x1],
                                    "scale": [sy, sx], "mode": "constant" | "edge"}: Pad
                                   (zeros or the border repeated) or Slice, bilinear Upsample
                            transpose {"input", "perm": [0, 3, 1, 2]}: e.g. NHWC in
                            points {"from": "t213", "map", "output", "scale", "offset",
                                    "layout": rows, "fill": [[[rows], a, b], ...]}:
                                   one Gemm from the mesh to the map's points (mesh_map.json),
                                   with a layout placed by their "row" and the rest filled;
                                   "offset" one (x, y) or one pair per point
                            score  {"from", "output", "scale", "offset", "sigmoid": true,
                                    "size": 1 for one logit spread over the outputs}
                            const  {"input", "output", "values"}: 0 * x + values
                            take   {"from", "output", "weight": [[...], ...], "bias"}: a
                                   tensor of the network as output k, flattened, or with
                                   "weight" a fixed linear map of it (one row per value)
                            extra  {"input", "output"}: one more graph input at that contract
                                   position, added to the output as 0 * x, so the network
                                   takes it and its result does not depend on it
                            rename the graph's interface to the contract names
  or synth (+ seed)       "probe", "const", "seeded" or "head" (see synth_graph)
  and for an LVCM payload "glue": {"name", "parameters"} and "graphs": a list of graph rows
                          with a "name" each (no model_id, file_number or container).
"""

import argparse
import copy
import hashlib
import json
import os
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 9
IR_VERSION = 4
PRODUCER = "lvonnx"
PRODUCER_VERSION = "1"
HERE = os.path.dirname(os.path.abspath(__file__))

# LVCM container (little-endian):
#   0   "LVCM"
#   4   u32 version, 1
#   8   u32 header length H, below 64 KiB
#   12  H bytes of UTF-8 JSON, keys sorted:
#         {"glue": {"name": text, "parameters": {...}},
#          "inputs":  [{"name": text, "shape": [int, ...]}, ...],
#          "outputs": [{"name": text, "shape": [int, ...]}, ...],
#          "graphs":  [{"name": text, "offset": int, "size": int,
#                       "inputs": [...], "outputs": [...]}, ...]}
#   12+H the ONNX sub-graphs, back to back in header order; each offset counts
#        from the first byte of the container
LVCM_MAGIC = b"LVCM"
LVCM_VERSION = 1
LVCM_HEADER_LIMIT = 64 * 1024

# TFL3 envelope (little-endian), 28 bytes and then the payload:
#   0   u32 0x18
#   4   "TFL3"
#   8   "LVDNN\0\0\0"
#   16  u32 version, 1
#   20  u32 payload kind: 1 ONNX graph, 2 LVCM container
#   24  u32 payload size
#   28  payload
TFL3_LEAD = 0x18
TFL3_TAG = b"TFL3"
TFL3_RUNTIME = b"LVDNN\0\0\0"
TFL3_VERSION = 1
TFL3_HEADER_SIZE = 28
PAYLOAD_KINDS = {"onnx": 1, "lvcm": 2}


class ToolError(Exception):
    pass


# ---------------------------------------------------------------- names

def tensor_name(model_id):
    """Tensor names are the decimal text of the unsigned 32-bit id; signed ids wrap."""
    if isinstance(model_id, bool) or not isinstance(model_id, int):
        raise ToolError("tensor id %r is not an integer" % (model_id,))
    if model_id < -(1 << 31) or model_id >= (1 << 32):
        raise ToolError("tensor id %d is outside 32 bits" % model_id)
    return str(model_id & 0xFFFFFFFF)


def interface_name(entry):
    if "id" in entry:
        return tensor_name(entry["id"])
    if "name" in entry:
        return str(entry["name"])
    raise ToolError("tensor entry %r has neither id nor name" % (entry,))


def check_shape(shape, what):
    if (not isinstance(shape, list) or not shape
            or any(isinstance(d, bool) or not isinstance(d, int) or d <= 0 for d in shape)):
        raise ToolError("%s: shape %r is not a list of positive integers" % (what, shape))
    return shape


# ---------------------------------------------------------------- graph building

class Graph:
    """A graph under construction: nodes in order, initializers, declared interface."""

    def __init__(self, name):
        self.name = name
        self.nodes = []
        self.initializers = []
        self.value_info = []
        self.inputs = []      # current input tensor names, contract order
        self.outputs = {}     # contract output index -> tensor name
        self.shapes = {}      # declared shapes of interface tensors
        self.counter = 0
        self.used = set()

    @classmethod
    def from_model(cls, model, name):
        g = cls(name)
        src = model.graph
        inits = {t.name for t in src.initializer}
        g.nodes = list(src.node)
        g.initializers = list(src.initializer)
        g.value_info = list(src.value_info)
        for vi in src.input:
            if vi.name not in inits:
                g.inputs.append(vi.name)
                g.shapes[vi.name] = dims_of(vi)
        for k, vi in enumerate(src.output):
            g.outputs[k] = vi.name
            g.shapes[vi.name] = dims_of(vi)
        for n in g.nodes:
            g.used.update(n.input)
            g.used.update(n.output)
        g.used.update(inits)
        return g

    def fresh(self, stem):
        while True:
            self.counter += 1
            name = "lv_%s_%d" % (stem, self.counter)
            if name not in self.used:
                self.used.add(name)
                return name

    def const(self, stem, array):
        name = self.fresh(stem)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(self, op, inputs, stem, **attrs):
        out = self.fresh(stem)
        self.nodes.append(helper.make_node(op, inputs, [out], name=out, **attrs))
        return out

    def rename(self, old, new):
        if old == new:
            return
        if new in self.used:
            raise ToolError("tensor name %s is already used in the graph" % new)
        for n in self.nodes:
            for i, t in enumerate(n.input):
                if t == old:
                    n.input[i] = new
            for i, t in enumerate(n.output):
                if t == old:
                    n.output[i] = new
        for vi in self.value_info:
            if vi.name == old:
                vi.name = new
        self.inputs = [new if t == old else t for t in self.inputs]
        self.outputs = {k: (new if t == old else t) for k, t in self.outputs.items()}
        if old in self.shapes:
            self.shapes[new] = self.shapes.pop(old)
        self.used.discard(old)
        self.used.add(new)

    def model(self, inputs, outputs):
        """The final model: inputs and outputs are (name, shape) lists in contract order."""
        needed = set(n for n, _ in outputs)
        kept = []
        for n in reversed(self.nodes):
            if any(o in needed for o in n.output):
                kept.append(n)
                needed.update(n.input)
        kept.reverse()
        inits = [t for t in self.initializers if t.name in needed]
        interface = set(n for n, _ in inputs) | set(n for n, _ in outputs)
        vinfo = [vi for vi in self.value_info if vi.name in needed and vi.name not in interface]
        graph = helper.make_graph(
            kept, self.name,
            [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in inputs],
            [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in outputs],
            initializer=inits, value_info=vinfo)
        return finish_model(graph)


def dims_of(value_info):
    dims = []
    for d in value_info.type.tensor_type.shape.dim:
        dims.append(d.dim_value if d.HasField("dim_value") else None)
    return dims


def finish_model(graph):
    model = helper.make_model(graph, producer_name=PRODUCER, producer_version=PRODUCER_VERSION,
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    return model


def verify_model(model, inputs, outputs, what):
    """onnx.checker, then shape inference from the inputs must give the contract's outputs."""
    probe = copy.deepcopy(model)
    for vi in probe.graph.output:
        vi.type.tensor_type.ClearField("shape")
    try:
        onnx.checker.check_model(model)
        inferred = onnx.shape_inference.infer_shapes(probe, strict_mode=True)
    except Exception as e:  # onnx raises several unrelated types
        raise ToolError("%s: graph check failed: %s" % (what, str(e).strip().splitlines()[0]))
    for vi, (name, shape) in zip(inferred.graph.output, outputs):
        got = dims_of(vi)
        if vi.name != name or got != shape:
            raise ToolError("%s: output %s has shape %s, the contract says %s %s" %
                            (what, vi.name, got, name, shape))
    for vi, (name, shape) in zip(model.graph.input, inputs):
        if vi.name != name or dims_of(vi) != shape:
            raise ToolError("%s: input %s is not %s %s" % (what, vi.name, name, shape))


# ---------------------------------------------------------------- mesh map

def load_mesh_maps(path):
    try:
        with open(path, "rb") as f:
            doc = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError) as e:
        raise ToolError("%s: cannot read: %s" % (path, e))
    if not isinstance(doc, dict) or not isinstance(doc.get("maps"), dict):
        raise ToolError("%s: no \"maps\" object" % path)
    return doc["maps"]


def map_weights(entries, mesh_points, what):
    """Rows of mesh point weights: one (index -> weight) dict per output point.

    An entry is {"index": i}, {"mean": [i, ...]}, an arc-length fraction frozen on a
    reference mesh: {"arc": [i0, i1, ...], "fraction": f, "segment": s, "t": a}, the
    point (1 - a) * mesh[arc[s]] + a * mesh[arc[s + 1]] (see freeze_arc), or fixed
    weights {"mix": [[i, w], ...]}, the point sum w * mesh[i].
    """
    if not isinstance(entries, list) or not entries:
        raise ToolError("%s: a map is a non-empty list of entries" % what)

    def index(i):
        if isinstance(i, bool) or not isinstance(i, int) or not 0 <= i < mesh_points:
            raise ToolError("%s: mesh index %r outside 0..%d" % (what, i, mesh_points - 1))
        return i

    rows = []
    for e in entries:
        if not isinstance(e, dict):
            raise ToolError("%s: entry %r is not an object" % (what, e))
        if "index" in e:
            rows.append({index(e["index"]): 1.0})
        elif "mean" in e:
            idx = e["mean"]
            if not isinstance(idx, list) or not idx:
                raise ToolError("%s: a mean needs a non-empty index list" % what)
            row = {}
            for i in idx:
                row[index(i)] = row.get(index(i), 0.0) + 1.0 / len(idx)
            rows.append(row)
        elif "arc" in e:
            arc = e["arc"]
            s, t = e.get("segment"), e.get("t")
            if (not isinstance(arc, list) or len(arc) < 2 or isinstance(s, bool)
                    or not isinstance(s, int) or not 0 <= s < len(arc) - 1
                    or not isinstance(t, (int, float)) or not 0.0 <= t <= 1.0):
                raise ToolError("%s: arc entry %r needs segment in the arc and t in 0..1" % (what, e))
            row = {}
            a, b = index(arc[s]), index(arc[s + 1])
            row[a] = row.get(a, 0.0) + 1.0 - t
            row[b] = row.get(b, 0.0) + t
            rows.append(row)
        elif "mix" in e:
            # Fixed weights frozen on a reference mesh, e.g. a point synthesised about a centre.
            mix = e["mix"]
            if not isinstance(mix, list) or not mix:
                raise ToolError("%s: a mix needs a non-empty list of [index, weight]" % what)
            row = {}
            for pair in mix:
                if (not isinstance(pair, list) or len(pair) != 2 or isinstance(pair[1], bool)
                        or not isinstance(pair[1], (int, float))):
                    raise ToolError("%s: mix pair %r is not [index, weight]" % (what, pair))
                row[index(pair[0])] = row.get(index(pair[0]), 0.0) + float(pair[1])
            rows.append(row)
        else:
            raise ToolError("%s: entry %r is none of index, mean, arc, mix" % (what, e))
    return rows


def freeze_arc(points, arc, fraction):
    """Segment and t of the point at an arc-length fraction along the polyline arc of points."""
    p = np.asarray([points[i][:2] for i in arc], dtype=np.float64)
    lengths = np.hypot(*(p[1:] - p[:-1]).T)
    total = float(lengths.sum())
    if total <= 0.0:
        return {"arc": list(arc), "fraction": fraction, "segment": 0, "t": 0.0}
    target = min(max(fraction, 0.0), 1.0) * total
    s, walked = 0, 0.0
    while s < len(lengths) - 1 and walked + lengths[s] < target:
        walked += lengths[s]
        s += 1
    t = 0.0 if lengths[s] == 0 else min(max((target - walked) / lengths[s], 0.0), 1.0)
    # On a 1/65536 grid both t and 1 - t are exact single-precision weights.
    t = round(t * 65536.0) / 65536.0
    return {"arc": list(arc), "fraction": fraction, "segment": int(s), "t": float(t)}


def apply_map(rows, mesh, coords=3):
    """The mapping applied to a plain mesh output (flat x, y, z, ...) -> (K, 2)."""
    m = np.asarray(mesh, dtype=np.float64).reshape(-1, coords)
    return np.array([[sum(w * m[i, c] for i, w in r.items()) for c in (0, 1)] for r in rows])


# ---------------------------------------------------------------- blocks

def floats(value, n, what, default):
    if value is None:
        value = default
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        value = [value] * n
    if not isinstance(value, list) or len(value) != n or not all(
            isinstance(v, (int, float)) and not isinstance(v, bool) for v in value):
        raise ToolError("%s: expected %d numbers, got %r" % (what, n, value))
    return [float(v) for v in value]


def block_pre(g, b, ctx):
    """One 1x1 Conv in front of an input: out[c] = scale[c] * in[order[c]] + bias[c].

    With "in_channels" above the network's channels the new input has that many planes, and
    the planes no order entry names are weighted 0 (e.g. a mask plane the network ignores).
    """
    k = b.get("input", 0)
    target = g.inputs[k]
    shape = g.shapes.get(target)
    channels = b.get("channels", shape[1] if shape and len(shape) == 4 else None)
    if not isinstance(channels, int) or channels <= 0:
        raise ToolError("%s: pre needs the input's channel count" % ctx)
    planes = b.get("in_channels", channels)
    if isinstance(planes, bool) or not isinstance(planes, int) or planes < channels:
        raise ToolError("%s: pre in_channels %r is below the %d channels" % (ctx, planes, channels))
    order = b.get("order", list(range(channels)))
    if (not isinstance(order, list) or len(order) != channels
            or any(not isinstance(c, int) or not 0 <= c < planes for c in order)):
        raise ToolError("%s: pre order %r is not a channel order of %d" % (ctx, order, channels))
    scale = floats(b.get("scale"), channels, ctx + ": pre scale", 1.0)
    bias = floats(b.get("bias"), channels, ctx + ": pre bias", 0.0)
    w = np.zeros((channels, planes, 1, 1), np.float32)
    for c in range(channels):
        w[c, order[c], 0, 0] = scale[c]
    x = g.fresh("in")
    g.nodes.insert(0, helper.make_node(
        "Conv", [x, g.const("pre_w", w), g.const("pre_b", np.array(bias, np.float32))],
        [target], name=g.fresh("pre"), kernel_shape=[1, 1]))
    demote_input(g, target)
    g.inputs[k] = x


def block_zoom(g, b, ctx):
    """Constant Pad or Slice, then a bilinear Upsample, in front of an input."""
    k = b.get("input", 0)
    target = g.inputs[k]
    x = g.fresh("in")
    first = []
    cur = x
    if "pad" in b:
        p = b["pad"]
        if not isinstance(p, list) or len(p) != 4 or any(not isinstance(v, int) or v < 0 for v in p):
            raise ToolError("%s: zoom pad is [top, left, bottom, right] of counts" % ctx)
        nxt = g.fresh("pad")
        # "edge" repeats the border pixels where a network would see a black frame.
        mode = b.get("mode", "constant")
        if mode not in ("constant", "edge"):
            raise ToolError("%s: zoom pad mode %r is not constant or edge" % (ctx, mode))
        attrs = {"value": float(b.get("value", 0.0))} if mode == "constant" else {}
        first.append(helper.make_node("Pad", [cur], [nxt], name=nxt, mode=mode,
                                      pads=[0, 0, p[0], p[1], 0, 0, p[2], p[3]], **attrs))
        cur = nxt
    elif "slice" in b:
        s = b["slice"]
        if not isinstance(s, list) or len(s) != 4 or any(not isinstance(v, int) or v < 0 for v in s):
            raise ToolError("%s: zoom slice is [y0, x0, y1, x1]" % ctx)
        nxt = g.fresh("slice")
        first.append(helper.make_node("Slice", [cur], [nxt], name=nxt, axes=[2, 3],
                                      starts=[s[0], s[1]], ends=[s[2], s[3]]))
        cur = nxt
    scale = floats(b.get("scale"), 2, ctx + ": zoom scale", 1.0)
    if any(v <= 0 for v in scale):
        raise ToolError("%s: zoom scale must be positive" % ctx)
    scales = g.const("zoom_scales", np.array([1.0, 1.0, scale[0], scale[1]], np.float32))
    # OpenCV 4.6 takes "bilinear", not the opset's "linear".
    first.append(helper.make_node("Upsample", [cur, scales], [target], name=g.fresh("zoom"),
                                  mode="bilinear"))
    g.nodes[0:0] = first
    demote_input(g, target)
    g.inputs[k] = x


def block_transpose(g, b, ctx):
    """A Transpose in front of an input, e.g. perm [0, 3, 1, 2] takes NHWC in to NCHW."""
    k = b.get("input", 0)
    target = g.inputs[k]
    perm = b.get("perm", [0, 3, 1, 2])
    if (not isinstance(perm, list) or any(isinstance(v, bool) or not isinstance(v, int) for v in perm)
            or sorted(perm) != list(range(len(perm)))):
        raise ToolError("%s: transpose perm %r is not a permutation" % (ctx, perm))
    shape = g.shapes.get(target)
    if shape is not None and len(shape) != len(perm):
        raise ToolError("%s: transpose perm %r does not fit the input's rank %d" %
                        (ctx, perm, len(shape)))
    x = g.fresh("in")
    g.nodes.insert(0, helper.make_node("Transpose", [x], [target], name=g.fresh("transpose"),
                                       perm=perm))
    demote_input(g, target)
    g.inputs[k] = x


def demote_input(g, name):
    """A former graph input becomes an inner tensor; its declared type checks the block.
    A network declared for one image takes the contract's batch (the row's first input)."""
    shape = g.shapes.pop(name, None)
    batch = getattr(g, "batch", 1)
    if shape and batch > 1 and shape[0] == 1:
        shape = [batch] + shape[1:]
    if shape is not None and None not in shape:
        g.value_info.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, shape))


def gemm(g, x, weight, bias, stem):
    """Gemm over a flat [1, n] tensor; the weight is stored [out, in] with transB = 1."""
    return g.node("Gemm", [x, g.const(stem + "_w", weight.astype(np.float32)),
                           g.const(stem + "_b", bias.astype(np.float32))], stem, transB=1)


def reshape_to(g, x, shape):
    return g.node("Reshape", [x, g.const("shape", np.array(shape, np.int64))], "reshape")


def layout_rows(entries, rows, count, fill, ctx):
    """The map's points placed at their "row" in a layout of count rows, and the rows left
    out made as the landmark conversion fills them: [[rows], a, b] puts row k of n at
    a + k / (n + 1) * (b - a), a fixed mix of the mesh points of a and b."""
    if isinstance(count, bool) or not isinstance(count, int) or count <= 0:
        raise ToolError("%s: points layout is a row count" % ctx)
    out = [None] * count
    for e, r in zip(entries, rows):
        at = e.get("row")
        if isinstance(at, bool) or not isinstance(at, int) or not 0 <= at < count or out[at]:
            raise ToolError("%s: map row %r is outside the layout or taken twice" % (ctx, at))
        out[at] = r
    if not isinstance(fill, list):
        raise ToolError("%s: points fill is a list of [[rows], from, to]" % ctx)
    for seg in fill:
        ok = isinstance(seg, list) and len(seg) == 3 and isinstance(seg[0], list) and seg[0]
        ends = seg[1:] if ok else []
        if not ok or any(isinstance(v, bool) or not isinstance(v, int) or not 0 <= v < count
                         or out[v] is None for v in ends):
            raise ToolError("%s: fill segment %r needs two filled end rows" % (ctx, seg))
        a, z = out[ends[0]], out[ends[1]]
        for k, r in enumerate(seg[0], 1):
            if isinstance(r, bool) or not isinstance(r, int) or not 0 <= r < count or out[r]:
                raise ToolError("%s: fill row %r is outside the layout or taken" % (ctx, r))
            t = k / (len(seg[0]) + 1.0)
            mix = {i: (1.0 - t) * w for i, w in a.items()}
            for i, w in z.items():
                mix[i] = mix.get(i, 0.0) + t * w
            out[r] = mix
    missing = [r for r in range(count) if out[r] is None]
    if missing:
        raise ToolError("%s: layout rows %r have no point" % (ctx, missing))
    return out


def block_points(g, b, ctx, row_outputs, maps, synth_points):
    """Mesh output -> K points (x, y) by one Gemm: each point a fixed mix of mesh points."""
    src = b.get("from", "t213")
    k = b.get("output", 0)
    coords = b.get("coords", 3)
    size = b.get("size", 1404)
    if not isinstance(size, int) or not isinstance(coords, int) or coords < 2 or size % coords:
        raise ToolError("%s: points needs size divisible by coords" % ctx)
    name = b.get("map")
    if name not in maps:
        raise ToolError("%s: points map %r is not in mesh_map.json" % (ctx, name))
    rows = map_weights(maps[name], size // coords, "%s: map %s" % (ctx, name))
    layout = b.get("layout")
    fill = b.get("fill", [])
    if layout is not None:
        rows = layout_rows(maps[name], rows, layout, fill, ctx)
    scale = floats(b.get("scale"), 2, ctx + ": points scale", 1.0)
    # One (x, y) pair for every point, or one pair per point (e.g. minus a mean face, so
    # the output holds offsets from it).
    per_point = isinstance(b.get("offset"), list) and len(b["offset"]) not in (1, 2)
    offset = floats(b.get("offset"), 2 * len(rows) if per_point else 2,
                    ctx + ": points offset", 0.0)
    w = np.zeros((2 * len(rows), size), np.float64)
    for r, mix in enumerate(rows):
        for i, wt in mix.items():
            w[2 * r, coords * i] += wt * scale[0]
            w[2 * r + 1, coords * i + 1] += wt * scale[1]
    bias = np.array(offset) if per_point else np.tile(np.array(offset), len(rows))
    out_shape = check_shape(row_outputs[k]["shape"], ctx)
    # On a batch of images every element holds its own points.
    batch = getattr(g, "batch", 1)
    held = int(np.prod(out_shape)) // (batch if out_shape[0] == batch else 1)
    if held != 2 * len(rows):
        raise ToolError("%s: output %d holds %d values, the map gives %d" %
                        (ctx, k, held, 2 * len(rows)))
    y = gemm(g, g.node("Flatten", [src], "flat", axis=1), w, bias, "points")
    if out_shape != [batch, 2 * len(rows)]:
        y = reshape_to(g, y, out_shape)
    g.outputs[k] = y
    record = {"output": k, "map": name, "rows": maps[name], "scale": scale, "offset": offset}
    if layout is not None:
        record.update(layout=layout, fill=fill)
    synth_points.append(record)


def block_score(g, b, ctx, row_outputs):
    """A logit -> score: scale * x + offset, then optionally the logistic function."""
    src = b.get("from")
    k = b.get("output", 0)
    if not isinstance(src, str):
        raise ToolError("%s: score needs the source tensor (from)" % ctx)
    out_shape = check_shape(row_outputs[k]["shape"], ctx)
    n = int(np.prod(out_shape))
    scale = floats(b.get("scale"), n, ctx + ": score scale", 1.0)
    offset = floats(b.get("offset"), n, ctx + ": score offset", 0.0)
    # A single logit spreads over the n outputs (e.g. -x and x for the two class scores).
    w = np.array(scale).reshape(n, 1) if b.get("size", n) == 1 else np.diag(scale)
    y = gemm(g, g.node("Flatten", [src], "flat", axis=1), w, np.array(offset), "score")
    if b.get("sigmoid", True):
        y = g.node("Sigmoid", [y], "sigmoid")
    if out_shape != [1, n]:
        y = reshape_to(g, y, out_shape)
    g.outputs[k] = y


def block_take(g, b, ctx, row_outputs):
    """A tensor of the network as output k: as it is, or one Gemm with fixed rows over it
    (e.g. the expected value of a softmax over its bins, or sums of ranges of them)."""
    src = b.get("from")
    k = b.get("output", 0)
    if not isinstance(src, str) or src not in g.used:
        raise ToolError("%s: take needs a tensor of the network (from), got %r" % (ctx, src))
    out_shape = check_shape(row_outputs[k]["shape"], ctx)
    n = int(np.prod(out_shape))
    y = g.node("Flatten", [src], "flat", axis=1)
    if "weight" in b:
        w = b["weight"]
        if (not isinstance(w, list) or len(w) != n or not w or not isinstance(w[0], list)
                or not w[0] or any(not isinstance(r, list) or len(r) != len(w[0]) for r in w)):
            raise ToolError("%s: take weight is %d rows of equal length" % (ctx, n))
        rows = np.array([floats(r, len(w[0]), ctx + ": take weight", 0.0) for r in w])
        y = gemm(g, y, rows, np.array(floats(b.get("bias"), n, ctx + ": take bias", 0.0)), "take")
    if out_shape != [1, n]:
        y = reshape_to(g, y, out_shape)
    g.outputs[k] = y


def const_output(g, x, x_channels, shape, values, what):
    """0 * x + b with b the values: a constant output that OpenCV still computes."""
    n = int(np.prod(shape))
    b = np.asarray(values, np.float64).reshape(-1)
    if b.size == 1:
        b = np.full(n, float(b[0]))
    if b.size != n:
        raise ToolError("%s: %d values for a shape of %d" % (what, b.size, n))
    pooled = g.node("GlobalAveragePool", [x], "pool")
    y = gemm(g, g.node("Flatten", [pooled], "flat", axis=1),
             np.zeros((n, x_channels)), b, "const")
    return y if shape == [1, n] else reshape_to(g, y, shape)


def block_const(g, b, ctx, row_outputs, row_inputs):
    k, i = b.get("output", 0), b.get("input", 0)
    shape = check_shape(row_outputs[k]["shape"], ctx)
    if "values" not in b:
        raise ToolError("%s: const needs values" % ctx)
    # Built on the input as the contract gives it, so blocks in front of it do not matter.
    g.outputs[k] = const_output(g, g.inputs[i], row_inputs[i]["shape"][1], shape, b["values"], ctx)


def block_extra(g, b, ctx, row_outputs, row_inputs):
    """A further input read into output k as Gemm(Flatten(x), 0) + output: 0 * x, not dropped."""
    i, k = b.get("input", len(g.inputs)), b.get("output", 0)
    if (isinstance(i, bool) or not isinstance(i, int) or not 0 <= i <= len(g.inputs)
            or i >= len(row_inputs)):
        raise ToolError("%s: extra input %r is not the next contract position" % (ctx, i))
    if k not in g.outputs:
        raise ToolError("%s: extra needs output %r made by an earlier block" % (ctx, k))
    m = int(np.prod(check_shape(row_inputs[i]["shape"], ctx)))
    out_shape = check_shape(row_outputs[k]["shape"], ctx)
    n = int(np.prod(out_shape))
    x = g.fresh("in")
    z = gemm(g, g.node("Flatten", [x], "flat", axis=1), np.zeros((n, m)), np.zeros(n), "extra")
    if out_shape != [1, n]:
        z = reshape_to(g, z, out_shape)
    g.outputs[k] = g.node("Add", [g.outputs[k], z], "extra_add")
    g.inputs.insert(i, x)


def block_rename(g, row_inputs, row_outputs, ctx):
    for k, e in enumerate(row_inputs):
        g.rename(g.inputs[k], interface_name(e))
    for k, e in enumerate(row_outputs):
        if k not in g.outputs:
            raise ToolError("%s: nothing produces output %d" % (ctx, k))
        cur = g.outputs[k]
        want = interface_name(e)
        if cur in g.inputs or list(g.outputs.values()).count(cur) > 1:
            cur = g.node("Identity", [cur], "out")
            g.outputs[k] = cur
        g.rename(cur, want)


# ---------------------------------------------------------------- rows

def interface(row, key, ctx):
    entries = row.get(key)
    if not isinstance(entries, list) or not entries:
        raise ToolError("%s: %s must be a non-empty list" % (ctx, key))
    for e in entries:
        check_shape(e.get("shape"), "%s: %s %r" % (ctx, key, e))
        interface_name(e)
    return entries


def adapt_graph(row, cache, maps, ctx):
    """A converted network fitted to its contract by the row's blocks."""
    src_rel = row["source"]
    path = safe_join(cache, src_rel, ctx)
    try:
        model = onnx.load(path)
    except Exception as e:
        raise ToolError("%s: cannot read %s: %s" % (ctx, path, e))
    ins, outs = interface(row, "inputs", ctx), interface(row, "outputs", ctx)
    g = Graph.from_model(model, row.get("graph_name", "lv_" + str(row.get("file_number", "graph"))))
    g.batch = ins[0]["shape"][0] if ins and ins[0]["shape"] else 1
    points = []
    blocks = row.get("blocks", [])
    if not blocks or blocks[-1].get("block") != "rename":
        raise ToolError("%s: the blocks must end with rename" % ctx)
    for b in blocks:
        kind = b.get("block")
        bctx = "%s: block %s" % (ctx, kind)
        if kind == "pre":
            block_pre(g, b, bctx)
        elif kind == "zoom":
            block_zoom(g, b, bctx)
        elif kind == "transpose":
            block_transpose(g, b, bctx)
        elif kind == "points":
            block_points(g, b, bctx, outs, maps, points)
        elif kind == "score":
            block_score(g, b, bctx, outs)
        elif kind == "const":
            block_const(g, b, bctx, outs, ins)
        elif kind == "take":
            block_take(g, b, bctx, outs)
        elif kind == "extra":
            block_extra(g, b, bctx, outs, ins)
        elif kind == "rename":
            block_rename(g, ins, outs, bctx)
        else:
            raise ToolError("%s: unknown block %r" % (ctx, kind))
    if len(g.inputs) != len(ins):
        raise ToolError("%s: the network has %d inputs, the contract %d" % (ctx, len(g.inputs), len(ins)))
    io_in = [(interface_name(e), e["shape"]) for e in ins]
    io_out = [(interface_name(e), e["shape"]) for e in outs]
    m = g.model(io_in, io_out)
    verify_model(m, io_in, io_out, ctx)
    return m, points, [source_record(cache, src_rel)]


def synth_graph(row, ctx):
    """A synthetic contract network, shape-exact, for decoding and plumbing tests.

    probe   every output is the channel means of input 0 (reshaped to the output's shape)
    const   every output is its fixed values ("values"; a template echo gives a template)
    seeded  every output a seeded linear map of input 0's channel means
    head    every output [1, K, h, w] a seeded Conv over input 0 with kernel = stride
    """
    ins, outs = interface(row, "inputs", ctx), interface(row, "outputs", ctx)
    kind = row["synth"]
    g = Graph(row.get("graph_name", "lv_" + str(row.get("file_number", "graph"))))
    x = interface_name(ins[0])
    c = ins[0]["shape"][1] if len(ins[0]["shape"]) > 1 else 1
    rng = np.random.default_rng(row.get("seed", 0))
    params = {}
    for k, e in enumerate(outs):
        shape, n = e["shape"], int(np.prod(e["shape"]))
        if kind == "probe":
            if n != c:
                raise ToolError("%s: a probe output holds the %d channel means" % (ctx, c))
            y = g.node("GlobalAveragePool", [x], "pool")
            if shape != [1, c, 1, 1]:
                y = reshape_to(g, y, shape)
        elif kind == "const":
            if "values" not in e:
                raise ToolError("%s: const output %d needs values" % (ctx, k))
            y = const_output(g, x, c, shape, e["values"], ctx)
        elif kind == "seeded":
            w = rng.uniform(-1.0, 1.0, (n, c)).astype(np.float32)
            b = rng.uniform(-1.0, 1.0, n).astype(np.float32)
            y = gemm(g, g.node("Flatten", [g.node("GlobalAveragePool", [x], "pool")], "flat", axis=1),
                     w, b, "seeded")
            if n * (c + 1) <= 256:
                params[interface_name(e)] = {"weight": w.astype(float).tolist(),
                                             "bias": b.astype(float).tolist()}
            if shape != [1, n]:
                y = reshape_to(g, y, shape)
        elif kind == "head":
            ih, iw = ins[0]["shape"][2:4]
            if len(shape) != 4 or ih % shape[2] or iw % shape[3] or ih // shape[2] != iw // shape[3]:
                raise ToolError("%s: head output %r is not the input grid over a stride" % (ctx, shape))
            s = ih // shape[2]
            w = (rng.uniform(-1.0, 1.0, (shape[1], c, s, s)) / (c * s * s)).astype(np.float32)
            b = rng.uniform(-1.0, 1.0, shape[1]).astype(np.float32)
            y = g.node("Conv", [x, g.const("head_w", w), g.const("head_b", b)], "head",
                       kernel_shape=[s, s], strides=[s, s])
        else:
            raise ToolError("%s: unknown synthetic kind %r" % (ctx, kind))
        g.outputs[k] = y
    g.inputs = [interface_name(e) for e in ins]
    for k, e in enumerate(outs):
        g.rename(g.outputs[k], interface_name(e))
    io_in = [(interface_name(e), e["shape"]) for e in ins]
    io_out = [(interface_name(e), e["shape"]) for e in outs]
    m = g.model(io_in, io_out)
    verify_model(m, io_in, io_out, ctx)
    return m, params


def graph_bytes(model):
    return model.SerializeToString()


def make_graph(row, cache, maps, ctx):
    """(onnx bytes, inputs, outputs, synthesised points, sources, parameters) of one graph row."""
    if "source" in row:
        m, points, sources = adapt_graph(row, cache, maps, ctx)
        params = {}
    elif "synth" in row:
        m, params = synth_graph(row, ctx)
        points, sources = [], []
    else:
        raise ToolError("%s: a graph row needs a source or a synth kind" % ctx)
    io = lambda key: [{"name": interface_name(e), "shape": e["shape"]} for e in row[key]]
    return graph_bytes(m), io("inputs"), io("outputs"), points, sources, params


# ---------------------------------------------------------------- containers

def lvcm_pack(glue_name, glue_params, inputs, outputs, graphs):
    """graphs: list of (name, onnx bytes, inputs, outputs)."""
    offset = 0
    while True:
        header = {"glue": {"name": glue_name, "parameters": glue_params},
                  "inputs": inputs, "outputs": outputs, "graphs": []}
        pos = 12 + offset
        for name, data, gin, gout in graphs:
            header["graphs"].append({"name": name, "offset": pos, "size": len(data),
                                     "inputs": gin, "outputs": gout})
            pos += len(data)
        text = json.dumps(header, sort_keys=True, separators=(",", ":")).encode("utf-8")
        if len(text) == offset:
            break
        offset = len(text)
    if len(text) >= LVCM_HEADER_LIMIT:
        raise ToolError("LVCM header of %d bytes is not below %d" % (len(text), LVCM_HEADER_LIMIT))
    return (LVCM_MAGIC + struct.pack("<II", LVCM_VERSION, len(text)) + text
            + b"".join(d for _, d, _, _ in graphs))


def lvcm_unpack(data, what="LVCM"):
    """(header, [sub-graph bytes]); every length and offset checked against the data."""
    if len(data) < 12 or data[:4] != LVCM_MAGIC:
        raise ToolError("%s: not an LVCM container" % what)
    version, hlen = struct.unpack_from("<II", data, 4)
    if version != LVCM_VERSION:
        raise ToolError("%s: LVCM version %d, expected %d" % (what, version, LVCM_VERSION))
    if hlen >= LVCM_HEADER_LIMIT or hlen > len(data) - 12:
        raise ToolError("%s: header length %d exceeds the %d bytes left or 64 KiB" %
                        (what, hlen, len(data) - 12))
    try:
        header = json.loads(data[12:12 + hlen].decode("utf-8"))
        graphs = header["graphs"]
        out = []
        for gr in graphs:
            off, size = gr["offset"], gr["size"]
            if (not isinstance(off, int) or not isinstance(size, int) or off < 12 + hlen
                    or size <= 0 or off + size > len(data)):
                raise ToolError("%s: sub-graph %s at %r size %r lies outside the %d bytes" %
                                (what, gr.get("name"), off, size, len(data)))
            out.append(data[off:off + size])
    except (ValueError, KeyError, TypeError) as e:
        raise ToolError("%s: bad LVCM header: %s" % (what, e))
    return header, out


def tfl3_pack(payload_kind, payload):
    if payload_kind not in PAYLOAD_KINDS.values():
        raise ToolError("TFL3 payload kind %r is not 1 or 2" % (payload_kind,))
    return (struct.pack("<I", TFL3_LEAD) + TFL3_TAG + TFL3_RUNTIME
            + struct.pack("<III", TFL3_VERSION, payload_kind, len(payload)) + payload)


def tfl3_unpack(data, what="TFL3"):
    if len(data) < TFL3_HEADER_SIZE:
        raise ToolError("%s: %d bytes, shorter than the 28-byte envelope" % (what, len(data)))
    lead, = struct.unpack_from("<I", data, 0)
    if lead != TFL3_LEAD or data[4:8] != TFL3_TAG or data[8:16] != TFL3_RUNTIME:
        raise ToolError("%s: not a TFL3 envelope" % what)
    version, kind, size = struct.unpack_from("<III", data, 16)
    if version != TFL3_VERSION or kind not in PAYLOAD_KINDS.values():
        raise ToolError("%s: envelope version %d kind %d not known" % (what, version, kind))
    if size != len(data) - TFL3_HEADER_SIZE:
        raise ToolError("%s: payload size %d, %d bytes follow the envelope" %
                        (what, size, len(data) - TFL3_HEADER_SIZE))
    return kind, data[TFL3_HEADER_SIZE:]


# ---------------------------------------------------------------- first-bytes tests

def runner_format(data):
    """The network runner's format code from the first 16 bytes (0 = a model it runs)."""
    head = bytes(data[:16]).ljust(16, b"\0")
    w4, = struct.unpack_from("<I", head, 4)
    w0, = struct.unpack_from("<Q", head, 0)
    w8, = struct.unpack_from("<I", head, 8)
    if w4 in (0xC2B7B584, 0xDAB3BF3A):
        return 1
    if w0 == 0x1DDCA1FEFAD8D41E:
        return 2
    if w8 in (0x9591BC81, 0xC989AE81):
        return 3
    return 0


def probe_kind(data):
    """The accelerator probe's model kind as far as its first rules decide; None beyond."""
    if data is None or len(data) < 32:
        return 1000
    if data[:8] == bytes([0xFF, 0xFA, 0xFF, 0xFB, 0xFF, 0xFC, 0xFF, 0xFD]):
        v, = struct.unpack_from("<I", data, 12)
        if v in (10001, 10003):
            return 1
        if v in (10100, 10101):
            return 5
        if 10200 <= v <= 10204:
            return 6
        if v == 10400:
            return 9
        if v == 10301:
            return 2
        return 1000
    if data[4:8] == b"TFL3":
        return 4
    return None


# ---------------------------------------------------------------- build

def sha256(data):
    return hashlib.sha256(data).hexdigest()


def safe_join(root, rel, ctx):
    if not isinstance(rel, str) or not rel or os.path.isabs(rel) or ".." in rel.split("/"):
        raise ToolError("%s: source path %r must be relative inside the cache" % (ctx, rel))
    return os.path.join(root, rel)


def source_record(cache, rel):
    with open(os.path.join(cache, rel), "rb") as f:
        data = f.read()
    return {"file": rel, "sha256": sha256(data), "size": len(data)}


def file_number_text(row, ctx):
    n = row.get("file_number")
    if isinstance(n, bool) or not isinstance(n, int) or not 0 <= n < (1 << 32):
        raise ToolError("%s: file_number %r is not an unsigned 32-bit number" % (ctx, n))
    return str(n)


def build_row(row, cache, maps):
    ctx = "adapters.json model %s" % row.get("model_id")
    number = file_number_text(row, ctx)
    container = row.get("container", "onnx")
    entry = {"model_id": row.get("model_id"), "file_number": number,
             "file": "resources/model/" + number, "container": container,
             "contract": row.get("contract", ""), "test": bool(row.get("test", False)),
             "parameters": row.get("parameters", {})}
    payload = container if container != "tfl3" else row.get("payload", "onnx")
    if container == "data":
        with open(safe_join(cache, row.get("source"), ctx), "rb") as f:
            data = f.read()
        if not data:
            raise ToolError("%s: data source %s is empty" % (ctx, row["source"]))
        entry.update(kind="data", sources=[source_record(cache, row["source"])],
                     sha256=sha256(data), size=len(data))
        return entry, data
    if payload == "onnx":
        data, ins, outs, points, sources, params = make_graph(row, cache, maps, ctx)
        entry.update(inputs=ins, outputs=outs, points=points, sources=sources)
        if params:
            entry["parameters"] = dict(entry["parameters"], synthesised=params)
        entry["kind"] = "adapted" if "source" in row else "synthetic"
        entry["blocks"] = row.get("blocks", []) if "source" in row else [{"synth": row["synth"]}]
    elif payload == "lvcm":
        ins, outs = interface(row, "inputs", ctx), interface(row, "outputs", ctx)
        glue = row.get("glue")
        if not isinstance(glue, dict) or not isinstance(glue.get("name"), str):
            raise ToolError("%s: an LVCM row needs a glue name" % ctx)
        graphs, records, points, sources, params = [], [], [], [], {}
        for i, sub in enumerate(row.get("graphs") or []):
            sctx = "%s graph %s" % (ctx, sub.get("name", i))
            d, gin, gout, p, s, pr = make_graph(sub, cache, maps, sctx)
            name = sub.get("name", "graph%d" % i)
            graphs.append((name, d, gin, gout))
            points += [dict(x, graph=name) for x in p]
            sources += s
            if pr:
                params[name] = pr
        if not graphs:
            raise ToolError("%s: an LVCM row needs graphs" % ctx)
        io = lambda es: [{"name": interface_name(e), "shape": e["shape"]} for e in es]
        data = lvcm_pack(glue["name"], glue.get("parameters", {}), io(ins), io(outs), graphs)
        header, _ = lvcm_unpack(data)
        base = TFL3_HEADER_SIZE if container == "tfl3" else 0
        for gr, (name, d, _, _) in zip(header["graphs"], graphs):
            records.append(dict(gr, offset=gr["offset"] + base, sha256=sha256(d)))
        entry.update(inputs=io(ins), outputs=io(outs), points=points, sources=sources,
                     glue=glue, graphs=records, kind="composite")
        if params:
            entry["parameters"] = dict(entry["parameters"], synthesised=params)
    else:
        raise ToolError("%s: container %r / payload %r not known" % (ctx, container, payload))
    if container == "tfl3":
        data = tfl3_pack(PAYLOAD_KINDS[payload], data)
        entry["payload"] = payload
        entry["payload_offset"] = TFL3_HEADER_SIZE
    entry["sha256"] = sha256(data)
    entry["size"] = len(data)
    return entry, data


def write_atomic(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp%d" % os.getpid()
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def load_rows(path):
    try:
        with open(path, "rb") as f:
            doc = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError) as e:
        raise ToolError("%s: cannot read: %s" % (path, e))
    rows = doc.get("models") if isinstance(doc, dict) else None
    if not isinstance(rows, list):
        raise ToolError("%s: no \"models\" list" % path)
    return rows


def build(cache, adapters, mesh_map):
    """Writes every row's file and the manifest; one entry per file:

    model_id, file_number, file (relative to the cache), container (+ payload and
    payload_offset for a TFL3 envelope), kind (adapted, synthetic, composite), contract,
    test, inputs, outputs ([{"name", "shape"}]), blocks, points (the map rows each points
    block synthesised), sources ([{"file", "sha256", "size"}]), parameters (the row's, and
    "synthesised" values such as a seeded map's weights), sha256, size; for an LVCM
    payload also glue and graphs ([{"name", "offset", "size", "sha256", "inputs",
    "outputs"}], offsets in the file).
    """
    rows = load_rows(adapters)
    maps = load_mesh_maps(mesh_map)
    entries, seen = [], set()
    for row in rows:
        if not isinstance(row, dict):
            raise ToolError("%s: row %r is not an object" % (adapters, row))
        try:
            entry, data = build_row(copy.deepcopy(row), cache, maps)
        except (KeyError, IndexError, TypeError, ValueError) as e:
            raise ToolError("%s: model %s: malformed row (%s: %s)" %
                            (adapters, row.get("model_id"), type(e).__name__, e))
        if entry["file_number"] in seen:
            raise ToolError("%s: file number %s appears twice" % (adapters, entry["file_number"]))
        seen.add(entry["file_number"])
        write_atomic(os.path.join(cache, entry["file"]), data)
        entries.append(entry)
    manifest = {"version": 1, "tool": PRODUCER + " " + PRODUCER_VERSION,
                "opset": OPSET, "ir_version": IR_VERSION, "models": entries}
    text = json.dumps(manifest, sort_keys=True, indent=1).encode("utf-8") + b"\n"
    write_atomic(os.path.join(cache, "manifest.json"), text)
    return manifest


# ---------------------------------------------------------------- check

def check_graph(data, inputs, outputs, what):
    try:
        model = onnx.load_from_string(bytes(data))
        onnx.checker.check_model(model)
    except Exception as e:
        raise ToolError("%s: not a valid ONNX graph: %s" % (what, e))
    if model.ir_version != IR_VERSION or [o.version for o in model.opset_import] != [OPSET]:
        raise ToolError("%s: ir_version %d opset %s, expected %d and %d" %
                        (what, model.ir_version, [o.version for o in model.opset_import],
                         IR_VERSION, OPSET))
    inits = {t.name for t in model.graph.initializer}
    got_in = [{"name": v.name, "shape": dims_of(v)} for v in model.graph.input if v.name not in inits]
    got_out = [{"name": v.name, "shape": dims_of(v)} for v in model.graph.output]
    if got_in != inputs or got_out != outputs:
        raise ToolError("%s: interface %s -> %s, the manifest says %s -> %s" %
                        (what, got_in, got_out, inputs, outputs))
    if runner_format(data) != 0:
        raise ToolError("%s: the network runner's first-bytes tests give format %d" %
                        (what, runner_format(data)))


def check(cache):
    path = os.path.join(cache, "manifest.json")
    try:
        with open(path, "rb") as f:
            manifest = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError) as e:
        raise ToolError("%s: cannot read: %s" % (path, e))
    lines = []
    for e in manifest.get("models", []):
        fpath = safe_join(cache, e["file"], path)
        try:
            with open(fpath, "rb") as f:
                data = f.read()
        except OSError as err:
            raise ToolError("%s: cannot read: %s" % (fpath, err))
        if sha256(data) != e["sha256"] or len(data) != e["size"]:
            raise ToolError("%s: digest or size differs from the manifest" % fpath)
        container = e["container"]
        payload = data
        kind = container
        if container == "tfl3":
            if probe_kind(data) != 4:
                raise ToolError("%s: the model probe does not give kind 4" % fpath)
            pk, payload = tfl3_unpack(data, fpath)
            kind = {v: k for k, v in PAYLOAD_KINDS.items()}[pk]
            if kind != e["payload"]:
                raise ToolError("%s: payload %s, the manifest says %s" % (fpath, kind, e["payload"]))
        if kind == "data":
            pass  # read as it is: the digest is its check
        elif kind == "onnx":
            check_graph(payload, e["inputs"], e["outputs"], fpath)
        elif kind == "lvcm":
            if runner_format(payload) != 0:
                raise ToolError("%s: the network runner's first-bytes tests give format %d" %
                                (fpath, runner_format(payload)))
            header, subs = lvcm_unpack(payload, fpath)
            if header["inputs"] != e["inputs"] or header["outputs"] != e["outputs"]:
                raise ToolError("%s: LVCM interface differs from the manifest" % fpath)
            if len(subs) != len(e["graphs"]):
                raise ToolError("%s: %d sub-graphs, the manifest lists %d" %
                                (fpath, len(subs), len(e["graphs"])))
            for gr, sub in zip(e["graphs"], subs):
                check_graph(sub, gr["inputs"], gr["outputs"], "%s sub-graph %s" % (fpath, gr["name"]))
        else:
            raise ToolError("%s: container %s not known" % (fpath, container))
        lines.append("ok %s %s %s" % (e["file"], container, e.get("payload", "")))
    # The converted and upstream ONNX files the adapters read, some used as they are.
    for folder in ("onnx", "src"):
        d = os.path.join(cache, folder)
        for name in sorted(os.listdir(d)) if os.path.isdir(d) else []:
            if name.endswith(".onnx"):
                with open(os.path.join(d, name), "rb") as f:
                    code = runner_format(f.read(16))
                if code != 0:
                    raise ToolError("%s: the network runner's first-bytes tests give format %d" %
                                    (os.path.join(d, name), code))
                lines.append("ok %s/%s onnx" % (folder, name))
    return lines


def main(argv):
    p = argparse.ArgumentParser(prog="lvonnx.py")
    p.add_argument("command", choices=["build", "check"])
    p.add_argument("--cache", default=None)
    p.add_argument("--adapters", default=os.path.join(HERE, "adapters.json"))
    p.add_argument("--mesh-map", default=os.path.join(HERE, "mesh_map.json"))
    a = p.parse_args(argv)
    cache = a.cache or os.environ.get("LV_MODEL_CACHE")
    if not cache:
        sys.stderr.write("lvonnx.py: no cache folder (--cache or LV_MODEL_CACHE)\n")
        return 1
    try:
        if a.command == "build":
            m = build(cache, a.adapters, a.mesh_map)
            print("lvonnx: %d models in %s" % (len(m["models"]), os.path.join(cache, "manifest.json")))
        else:
            for line in check(cache):
                print(line)
    except ToolError as e:
        sys.stderr.write("lvonnx.py: %s\n" % e)
        return 1
    except (OSError, KeyError, TypeError, ValueError) as e:
        sys.stderr.write("lvonnx.py: %s: %s\n" % (type(e).__name__, e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
