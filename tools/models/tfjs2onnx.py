#!/usr/bin/python3
"""Converts a TensorFlow.js graph model (model.json plus its weight files) to ONNX.

    tfjs2onnx.py IN/model.json OUT.onnx

The ONNX graph is opset 9 and runs in OpenCV 4.6 DNN. Image tensors are NCHW inside
the ONNX graph: the NHWC input [N, H, W, C] of the TFJS model becomes [1, C, H, W]
(batch fixed to 1), every 4-D tensor keeps that order, and constants broadcast
against them are transposed to match. Tensor names are the TFJS node names, so the
outputs keep the names of the model's signature without the ":0".

Operators: Placeholder, Const, Identity, Conv2D, DepthwiseConv2dNative, _FusedConv2D
(BiasAdd, then optionally Relu, Relu6 or Prelu), BiasAdd, Add, AddV2, Sub, Mul,
Minimum, Maximum, Relu, Relu6, Prelu, Sigmoid, Softmax, Mean, MaxPool, Pad (constant
zeros), ConcatV2, MatMul and _FusedMatMul (BiasAdd, then optionally Relu). Anything
else is refused by name.

Weights come from the json's weightsManifest: float32 and int32 as stored, float16
and the uint8/uint16 (min, scale) quantisations dequantised to float32. Every size
and offset is checked against the weight files' lengths before it is read.

Exit 0 on success; on failure one line on stderr naming the file, exit 1. The output
is written to a temporary name beside OUT and renamed into place; two runs give the
same bytes.
"""

import base64
import json
import math
import os
import sys
import tempfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

PRODUCER = "lucernova-tfjs2onnx"
PRODUCER_VERSION = "1"
OPSET = 9
IR_VERSION = 4

# Bytes per stored element; quantised weights are stored in their quantised type.
STORED_SIZE = {"float32": 4, "int32": 4, "float16": 2, "uint16": 2, "uint8": 1, "bool": 1}


class ConvertError(Exception):
    """A problem with one named input file."""

    def __init__(self, path, message):
        super().__init__(f"{path}: {message}")


def _text(attr, key, default=None):
    """A string attribute (TFJS stores them base64-encoded)."""
    value = attr.get(key)
    if value is None or "s" not in value:
        return default
    return base64.b64decode(value["s"]).decode("utf-8")


def _ints(attr, key, default=None):
    value = attr.get(key)
    if value is None:
        return default
    return [int(v) for v in value.get("list", {}).get("i", [])]


def _bool(attr, key, default=False):
    value = attr.get(key)
    if value is None:
        return default
    return bool(value.get("b", default))


def _texts(attr, key):
    value = attr.get(key)
    if value is None:
        return []
    return [base64.b64decode(s).decode("utf-8") for s in value.get("list", {}).get("s", [])]


def _safe_relative(path, folder, name):
    """The weight file named in the manifest, refused unless it stays in the json's folder."""
    if not isinstance(name, str) or not name or os.path.isabs(name) or "\\" in name:
        raise ConvertError(path, f"weight path {name!r} is not a plain relative name")
    if any(part in ("", ".", "..") for part in name.split("/")):
        raise ConvertError(path, f"weight path {name!r} leaves the model's folder")
    return os.path.join(folder, name)


def load_weights(path, model):
    """name -> float32 or int32 array, read and dequantised from the weightsManifest."""
    folder = os.path.dirname(os.path.abspath(path))
    manifest = model.get("weightsManifest")
    if not isinstance(manifest, list):
        raise ConvertError(path, "weightsManifest is missing")
    weights = {}
    for group in manifest:
        files = [_safe_relative(path, folder, p) for p in group.get("paths", [])]
        if not files:
            raise ConvertError(path, "a weightsManifest group names no file")
        # The shards of one group are one buffer, in order.
        chunks = []
        for f in files:
            try:
                with open(f, "rb") as fh:
                    chunks.append(fh.read())
            except OSError as e:
                raise ConvertError(f, f"cannot be read ({e.strerror})")
        data = b"".join(chunks)
        shard_name = files[0] if len(files) == 1 else f"{files[0]} (+{len(files) - 1} shards)"
        offset = 0
        for entry in group.get("weights", []):
            name = entry.get("name")
            shape = entry.get("shape")
            dtype = entry.get("dtype")
            if not isinstance(name, str) or not isinstance(shape, list):
                raise ConvertError(path, "a weight entry lacks its name or shape")
            if any(not isinstance(d, int) or d < 0 for d in shape):
                raise ConvertError(path, f"weight {name}: bad shape {shape}")
            count = math.prod(shape)
            quant = entry.get("quantization")
            stored = quant.get("dtype") if quant else dtype
            if stored not in STORED_SIZE or dtype not in ("float32", "int32"):
                raise ConvertError(path, f"weight {name}: unsupported dtype {dtype}/{stored}")
            size = count * STORED_SIZE[stored]
            if offset + size > len(data):
                raise ConvertError(shard_name,
                                   f"weight {name} needs {size} bytes at offset {offset}, "
                                   f"the file has {len(data)}")
            raw = data[offset:offset + size]
            offset += size
            if stored == "float32":
                arr = np.frombuffer(raw, dtype="<f4").astype(np.float32)
            elif stored == "int32":
                arr = np.frombuffer(raw, dtype="<i4").astype(np.int32)
            elif stored == "float16":
                arr = np.frombuffer(raw, dtype="<f2").astype(np.float32)
            elif stored in ("uint8", "uint16"):
                if "scale" not in quant or "min" not in quant:
                    raise ConvertError(path, f"weight {name}: quantisation lacks min or scale")
                q = np.frombuffer(raw, dtype="u1" if stored == "uint8" else "<u2")
                arr = (q.astype(np.float64) * float(quant["scale"]) + float(quant["min"]))
                arr = arr.astype(np.float32 if dtype == "float32" else np.int32)
            else:
                raise ConvertError(path, f"weight {name}: unsupported stored dtype {stored}")
            if name in weights:
                raise ConvertError(path, f"weight {name} is listed twice")
            weights[name] = arr.reshape(shape)
        if offset != len(data):
            raise ConvertError(shard_name,
                               f"the manifest accounts for {offset} bytes, the file has {len(data)}")
    return weights


def _same_pads(in_hw, kernel_hw, strides, dilations):
    """TensorFlow's SAME padding as ONNX pads [top, left, bottom, right]."""
    begin, end, out = [], [], []
    for n, k, s, d in zip(in_hw, kernel_hw, strides, dilations):
        o = -(-n // s)
        total = max((o - 1) * s + (k - 1) * d + 1 - n, 0)
        begin.append(total // 2)
        end.append(total - total // 2)
        out.append(o)
    return begin + end, out


def _valid_out(in_hw, kernel_hw, strides, dilations):
    return [(n - (k - 1) * d - 1) // s + 1 for n, k, s, d in zip(in_hw, kernel_hw, strides, dilations)]


class Converter:
    def __init__(self, path, model):
        self.path = path
        topology = model.get("modelTopology")
        if not isinstance(topology, dict) or not isinstance(topology.get("node"), list):
            raise ConvertError(path, "modelTopology.node is missing")
        self.nodes = topology["node"]
        self.weights = load_weights(path, model)
        # Newer converters keep the signature among the user-defined metadata.
        self.signature = model.get("signature") or \
            (model.get("userDefinedMetadata") or {}).get("signature") or {}
        self.onnx_nodes = []
        self.initializers = {}
        self.inputs = []
        # name -> (NHWC shape as the TFJS graph sees it, is it an ONNX tensor (else a constant))
        self.shape = {}
        self.const = {}
        self.alias = {}

    def fail(self, message):
        raise ConvertError(self.path, message)

    # -- tensors ---------------------------------------------------------------------
    def ref(self, name):
        name = name.split(":")[0]
        if name.startswith("^"):
            self.fail(f"control input {name} is not supported")
        while name in self.alias:
            name = self.alias[name]
        return name

    def is_const(self, name):
        return self.ref(name) in self.const

    def const_value(self, name):
        name = self.ref(name)
        if name not in self.const:
            self.fail(f"input {name} must be a constant")
        return self.const[name]

    def tensor(self, name):
        name = self.ref(name)
        if name in self.const:
            return self.initializer(name, self.const[name])
        if name not in self.shape:
            self.fail(f"input {name} is not defined before its use")
        return name

    def initializer(self, name, array):
        if name in self.initializers:
            if not np.array_equal(numpy_helper.to_array(self.initializers[name]), array):
                self.fail(f"constant name {name} used for two values")
            return name
        self.initializers[name] = numpy_helper.from_array(np.ascontiguousarray(array), name)
        return name

    def emit(self, op, inputs, output, shape, **attrs):
        self.onnx_nodes.append(helper.make_node(op, inputs, [output], name=output, **attrs))
        self.shape[output] = list(shape)
        return output

    # -- layout ----------------------------------------------------------------------
    def broadcast_const(self, value, other_rank, name):
        """A constant combined elementwise with a tensor of NHWC rank other_rank, reordered
        for that tensor's ONNX layout."""
        value = np.asarray(value)
        if other_rank == 4 and value.ndim > 0:
            if value.ndim > 4:
                self.fail(f"constant {name} has rank {value.ndim}")
            padded = value.reshape((1,) * (4 - value.ndim) + value.shape)
            value = padded.transpose(0, 3, 1, 2)
            name = name + "/nchw"
        return self.initializer(name, value.astype(value.dtype))

    # -- operators -------------------------------------------------------------------
    def convert(self):
        by_name = {}
        for node in self.nodes:
            name = node.get("name")
            if not isinstance(name, str) or name in by_name:
                self.fail(f"node name {name!r} is missing or repeated")
            by_name[name] = node
        for node in self.nodes:
            self.convert_node(node)
        outputs = self.output_names()
        graph = helper.make_graph(
            self.onnx_nodes, "tfjs",
            self.inputs,
            [self.value_info(o) for o in outputs],
            [self.initializers[k] for k in sorted(self.initializers)])
        model = helper.make_model(graph, producer_name=PRODUCER, producer_version=PRODUCER_VERSION,
                                  opset_imports=[helper.make_opsetid("", OPSET)])
        model.ir_version = IR_VERSION
        onnx.checker.check_model(model)
        return model

    def output_names(self):
        outs = self.signature.get("outputs") if isinstance(self.signature, dict) else None
        names = []
        aliased = set()
        if isinstance(outs, dict) and outs:
            for key in sorted(outs):
                wanted = str(outs[key].get("name", key)).split(":")[0]
                name = self.ref(wanted)
                if name != wanted and name in self.shape:
                    # An output that is an Identity keeps its own name.
                    name = self.emit("Identity", [name], wanted, self.shape[name])
                names.append(name)
        else:
            # The nodes no other node reads; one that is an Identity keeps its own name.
            read = set()
            for node in self.nodes:
                for i in node.get("input", []):
                    read.add(i.split(":")[0].lstrip("^"))
            for node in self.nodes:
                name = node["name"]
                if name in read or node.get("op") == "Const":
                    continue
                if name in self.alias and self.ref(name) in self.shape:
                    name = self.emit("Identity", [self.ref(name)], name, self.shape[self.ref(name)])
                if name in self.shape:
                    names.append(name)
        for n in names:
            if n not in self.shape:
                self.fail(f"output {n} is not produced by the graph")
        return names

    def value_info(self, name):
        shape = self.shape[name]
        onnx_shape = [shape[0], shape[3], shape[1], shape[2]] if len(shape) == 4 else shape
        return helper.make_tensor_value_info(name, TensorProto.FLOAT, onnx_shape)

    def convert_node(self, node):
        op = node.get("op")
        name = node["name"]
        attr = node.get("attr", {})
        inputs = node.get("input", [])
        handler = getattr(self, "op_" + str(op).lstrip("_"), None)
        if handler is None:
            self.fail(f"node {name}: operator {op} is not supported")
        handler(name, inputs, attr)

    def need(self, name, inputs, count):
        if len(inputs) < count:
            self.fail(f"node {name} has {len(inputs)} inputs, needs {count}")

    def op_Placeholder(self, name, inputs, attr):
        dims = attr.get("shape", {}).get("shape", {}).get("dim", [])
        shape = [int(d.get("size", -1)) for d in dims]
        if len(shape) != 4 or any(d <= 0 for d in shape[1:]) or shape[0] not in (-1, 1):
            self.fail(f"input {name} must be NHWC [1, H, W, C], has {shape}")
        shape[0] = 1
        self.shape[name] = shape
        self.inputs.append(helper.make_tensor_value_info(
            name, TensorProto.FLOAT, [1, shape[3], shape[1], shape[2]]))

    def op_Const(self, name, inputs, attr):
        if name not in self.weights:
            self.fail(f"constant {name} has no weight in the manifest")
        self.const[name] = self.weights[name]

    def op_Identity(self, name, inputs, attr):
        self.need(name, inputs, 1)
        self.alias[name] = self.ref(inputs[0])

    def _image(self, name, inputs):
        x = self.tensor(inputs[0])
        shape = self.shape[x]
        if len(shape) != 4:
            self.fail(f"node {name}: input {x} is not an image tensor")
        return x, shape

    def _conv(self, name, inputs, attr, depthwise, output):
        x, shape = self._image(name, inputs)
        if (_text(attr, "data_format", "NHWC")) != "NHWC":
            self.fail(f"node {name}: only NHWC data is supported")
        kernel = self.const_value(inputs[1]).astype(np.float32)
        if kernel.ndim != 4:
            self.fail(f"node {name}: kernel has rank {kernel.ndim}")
        kh, kw, cin, cm = kernel.shape
        if cin != shape[3]:
            self.fail(f"node {name}: kernel takes {cin} channels, input has {shape[3]}")
        strides = _ints(attr, "strides", [1, 1, 1, 1])
        dilations = _ints(attr, "dilations", [1, 1, 1, 1])
        if len(strides) != 4 or len(dilations) != 4 or min(strides + dilations) < 1:
            self.fail(f"node {name}: bad strides {strides} or dilations {dilations}")
        s, d = strides[1:3], dilations[1:3]
        padding = _text(attr, "padding", "VALID")
        if padding == "SAME":
            pads, out_hw = _same_pads(shape[1:3], [kh, kw], s, d)
        elif padding == "VALID":
            pads, out_hw = [0, 0, 0, 0], _valid_out(shape[1:3], [kh, kw], s, d)
        else:
            self.fail(f"node {name}: padding {padding} is not supported")
        if min(out_hw) < 1:
            self.fail(f"node {name}: kernel larger than its input")
        if depthwise:
            w = kernel.transpose(2, 3, 0, 1).reshape(cin * cm, 1, kh, kw)
            group, cout = cin, cin * cm
        else:
            w = kernel.transpose(3, 2, 0, 1)
            group, cout = 1, cm
        wname = self.initializer(self.ref(inputs[1]) + "/oihw", w)
        conv_inputs = [x, wname]
        return conv_inputs, dict(kernel_shape=[kh, kw], strides=s, dilations=d, pads=pads,
                                 group=group), [1, out_hw[0], out_hw[1], cout]

    def op_Conv2D(self, name, inputs, attr):
        self.need(name, inputs, 2)
        conv_inputs, conv_attr, out = self._conv(name, inputs, attr, False, name)
        self.emit("Conv", conv_inputs, name, out, **conv_attr)

    def op_DepthwiseConv2dNative(self, name, inputs, attr):
        self.need(name, inputs, 2)
        conv_inputs, conv_attr, out = self._conv(name, inputs, attr, True, name)
        self.emit("Conv", conv_inputs, name, out, **conv_attr)

    def op_FusedConv2D(self, name, inputs, attr):
        self.need(name, inputs, 3)
        fused = _texts(attr, "fused_ops")
        if not fused or fused[0] != "BiasAdd" or len(fused) > 2:
            self.fail(f"node {name}: fused operations {fused} are not supported")
        conv_inputs, conv_attr, out = self._conv(name, inputs, attr, False, name)
        bias = self.const_value(inputs[2]).astype(np.float32).reshape(-1)
        if bias.size != out[3]:
            self.fail(f"node {name}: bias has {bias.size} values for {out[3]} channels")
        conv_inputs.append(self.initializer(self.ref(inputs[2]), bias))
        activation = fused[1] if len(fused) == 2 else None
        conv_name = name if activation is None else name + "/conv"
        self.emit("Conv", conv_inputs, conv_name, out, **conv_attr)
        self._activation(name, conv_name, activation, inputs[3:], out)

    def _activation(self, name, x, activation, extra, shape):
        if activation is None:
            return
        if activation == "Relu":
            self.emit("Relu", [x], name, shape)
        elif activation == "Relu6":
            self.emit("Clip", [x], name, shape, min=0.0, max=6.0)
        elif activation == "Prelu":
            if not extra:
                self.fail(f"node {name}: Prelu needs its alpha input")
            alpha = self.const_value(extra[0]).astype(np.float32)
            a = self.broadcast_const(alpha, len(shape), self.ref(extra[0]))
            self.emit("PRelu", [x, a], name, shape)
        else:
            self.fail(f"node {name}: fused activation {activation} is not supported")

    def op_BiasAdd(self, name, inputs, attr):
        self._binary(name, inputs, "Add")

    def op_Add(self, name, inputs, attr):
        self._binary(name, inputs, "Add")

    def op_AddV2(self, name, inputs, attr):
        self._binary(name, inputs, "Add")

    def op_Sub(self, name, inputs, attr):
        self._binary(name, inputs, "Sub")

    def op_Mul(self, name, inputs, attr):
        self._binary(name, inputs, "Mul")

    def op_Minimum(self, name, inputs, attr):
        self._min_max(name, inputs, "Min", "max")

    def op_Maximum(self, name, inputs, attr):
        self._min_max(name, inputs, "Max", "min")

    def _min_max(self, name, inputs, op, clip_key):
        self.need(name, inputs, 2)
        a, b = inputs[0], inputs[1]
        if self.is_const(a) and not self.is_const(b):
            a, b = b, a
        if self.is_const(b) and self.const_value(b).size == 1:
            # A bound by a single value is a Clip, which OpenCV runs as one layer.
            x = self.tensor(a)
            value = float(self.const_value(b).reshape(-1)[0])
            self.emit("Clip", [x], name, self.shape[x], **{clip_key: value})
            return
        self._binary(name, inputs, op)

    def _binary(self, name, inputs, op):
        self.need(name, inputs, 2)
        a, b = inputs[0], inputs[1]
        if self.is_const(a) and self.is_const(b):
            self.fail(f"node {name}: both inputs are constants")
        names, shapes = [], []
        rank = max(len(self.shape[self.ref(i)]) for i in (a, b) if not self.is_const(i))
        for i in (a, b):
            if self.is_const(i):
                value = self.const_value(i).astype(np.float32)
                names.append(self.broadcast_const(value, rank, self.ref(i)))
                shapes.append(list(value.shape))
            else:
                names.append(self.tensor(i))
                shapes.append(self.shape[self.ref(i)])
        try:
            out = list(np.broadcast_shapes(tuple(shapes[0]), tuple(shapes[1])))
        except ValueError:
            self.fail(f"node {name}: shapes {shapes[0]} and {shapes[1]} do not broadcast")
        for i, s in zip((a, b), shapes):
            if not self.is_const(i) and len(s) != len(out):
                self.fail(f"node {name}: tensor inputs of different ranks")
        self.emit(op, names, name, out)

    def op_Prelu(self, name, inputs, attr):
        self.need(name, inputs, 2)
        x = self.tensor(inputs[0])
        self._activation(name, x, "Prelu", inputs[1:], self.shape[x])

    def op_MaxPool(self, name, inputs, attr):
        self.need(name, inputs, 1)
        x, shape = self._image(name, inputs)
        if _text(attr, "data_format", "NHWC") != "NHWC":
            self.fail(f"node {name}: only NHWC data is supported")
        ksize = _ints(attr, "ksize", [])
        strides = _ints(attr, "strides", [])
        if (len(ksize) != 4 or len(strides) != 4 or min(ksize + strides) < 1
                or ksize[0] != 1 or ksize[3] != 1 or strides[0] != 1 or strides[3] != 1):
            self.fail(f"node {name}: pooling window {ksize} or strides {strides} is not spatial")
        k, s = ksize[1:3], strides[1:3]
        padding = _text(attr, "padding", "VALID")
        if padding == "SAME":
            pads, out_hw = _same_pads(shape[1:3], k, s, [1, 1])
        elif padding == "VALID":
            pads, out_hw = [0, 0, 0, 0], _valid_out(shape[1:3], k, s, [1, 1])
        else:
            self.fail(f"node {name}: padding {padding} is not supported")
        if min(out_hw) < 1:
            self.fail(f"node {name}: pooling window larger than its input")
        # SAME padding of a max pool never wins over a real value: ONNX pads with -inf.
        self.emit("MaxPool", [x], name, [shape[0], out_hw[0], out_hw[1], shape[3]],
                  kernel_shape=k, strides=s, pads=pads)

    def op_Pad(self, name, inputs, attr):
        self.need(name, inputs, 2)
        x = self.tensor(inputs[0])
        shape = self.shape[x]
        paddings = self.const_value(inputs[1])
        if paddings.shape != (len(shape), 2) or paddings.min() < 0:
            self.fail(f"node {name}: paddings {paddings.tolist()} do not fit rank {len(shape)}")
        if len(inputs) > 2 and float(self.const_value(inputs[2]).reshape(-1)[0]) != 0.0:
            self.fail(f"node {name}: only zero padding is supported")
        order = [0, 3, 1, 2] if len(shape) == 4 else list(range(len(shape)))
        begin = [int(paddings[a, 0]) for a in order]
        end = [int(paddings[a, 1]) for a in order]
        out = [d + int(p[0]) + int(p[1]) for d, p in zip(shape, paddings)]
        self.emit("Pad", [x], name, out, mode="constant", pads=begin + end, value=0.0)

    def op_ConcatV2(self, name, inputs, attr):
        self.need(name, inputs, 3)
        parts = [self.tensor(i) for i in inputs[:-1]]
        shapes = [self.shape[p] for p in parts]
        rank = len(shapes[0])
        axis = int(self.const_value(inputs[-1]).reshape(-1)[0])
        if not -rank <= axis < rank:
            self.fail(f"node {name}: axis {axis} outside rank {rank}")
        axis %= rank
        for s in shapes:
            if len(s) != rank or any(a != b for i, (a, b) in enumerate(zip(s, shapes[0])) if i != axis):
                self.fail(f"node {name}: shapes {shapes} do not join on axis {axis}")
        out = list(shapes[0])
        out[axis] = sum(s[axis] for s in shapes)
        onnx_axis = [0, 2, 3, 1][axis] if rank == 4 else axis
        self.emit("Concat", parts, name, out, axis=onnx_axis)

    def _unary(self, name, inputs, op):
        self.need(name, inputs, 1)
        x = self.tensor(inputs[0])
        self.emit(op, [x], name, self.shape[x])

    def op_Relu(self, name, inputs, attr):
        self._unary(name, inputs, "Relu")

    def op_Relu6(self, name, inputs, attr):
        self.need(name, inputs, 1)
        x = self.tensor(inputs[0])
        self.emit("Clip", [x], name, self.shape[x], min=0.0, max=6.0)

    def op_Sigmoid(self, name, inputs, attr):
        self._unary(name, inputs, "Sigmoid")

    def op_Softmax(self, name, inputs, attr):
        self.need(name, inputs, 1)
        x = self.tensor(inputs[0])
        if len(self.shape[x]) != 2:
            self.fail(f"node {name}: Softmax is supported on [N, K] tensors only")
        self.emit("Softmax", [x], name, self.shape[x], axis=1)

    def op_Mean(self, name, inputs, attr):
        self.need(name, inputs, 2)
        x = self.tensor(inputs[0])
        shape = self.shape[x]
        axes = sorted(int(a) % len(shape) for a in self.const_value(inputs[1]).reshape(-1))
        keep = _bool(attr, "keep_dims", False)
        if len(shape) == 4 and axes == [1, 2]:
            # The spatial mean of an image tensor: a global average pooling.
            pooled = name if keep else name + "/pool"
            self.emit("GlobalAveragePool", [x], pooled, [shape[0], 1, 1, shape[3]])
            if not keep:
                self.emit("Flatten", [pooled], name, [shape[0], shape[3]], axis=1)
            return
        if len(shape) == 4:
            self.fail(f"node {name}: Mean over axes {axes} of an image tensor is not supported")
        out = [1 if i in axes else d for i, d in enumerate(shape)] if keep else \
            [d for i, d in enumerate(shape) if i not in axes]
        self.emit("ReduceMean", [x], name, out, axes=axes, keepdims=1 if keep else 0)

    def _matmul(self, name, inputs, attr):
        x = self.tensor(inputs[0])
        shape = self.shape[x]
        if len(shape) != 2 or _bool(attr, "transpose_a"):
            self.fail(f"node {name}: MatMul takes an untransposed [N, K] input")
        w = self.const_value(inputs[1]).astype(np.float32)
        if w.ndim != 2:
            self.fail(f"node {name}: weight has rank {w.ndim}")
        # Gemm with the weight stored [out, in] and transB = 1: the form OpenCV reads.
        w_out_in = w if _bool(attr, "transpose_b") else w.T
        if w_out_in.shape[1] != shape[1]:
            self.fail(f"node {name}: weight takes {w_out_in.shape[1]} values, input has {shape[1]}")
        return x, shape, self.initializer(self.ref(inputs[1]) + "/out_in", w_out_in)

    def op_MatMul(self, name, inputs, attr):
        self.need(name, inputs, 2)
        x, shape, w = self._matmul(name, inputs, attr)
        n_out = self.initializers[w].dims[0]
        zero = self.initializer(name + "/zero_bias", np.zeros([n_out], np.float32))
        self.emit("Gemm", [x, w, zero], name, [shape[0], n_out], transB=1)

    def op_FusedMatMul(self, name, inputs, attr):
        self.need(name, inputs, 3)
        fused = _texts(attr, "fused_ops")
        if not fused or fused[0] != "BiasAdd" or len(fused) > 2:
            self.fail(f"node {name}: fused operations {fused} are not supported")
        x, shape, w = self._matmul(name, inputs, attr)
        n_out = self.initializers[w].dims[0]
        bias = self.const_value(inputs[2]).astype(np.float32).reshape(-1)
        if bias.size != n_out:
            self.fail(f"node {name}: bias has {bias.size} values for {n_out} outputs")
        b = self.initializer(self.ref(inputs[2]), bias)
        activation = fused[1] if len(fused) == 2 else None
        if activation not in (None, "Relu"):
            self.fail(f"node {name}: fused activation {activation} is not supported")
        gemm_name = name if activation is None else name + "/gemm"
        self.emit("Gemm", [x, w, b], gemm_name, [shape[0], n_out], transB=1)
        self._activation(name, gemm_name, activation, [], [shape[0], n_out])


def convert(path):
    try:
        with open(path, "rb") as fh:
            model = json.loads(fh.read().decode("utf-8"))
    except OSError as e:
        raise ConvertError(path, f"cannot be read ({e.strerror})")
    except (UnicodeDecodeError, json.JSONDecodeError) as e:
        raise ConvertError(path, f"is not JSON ({e})")
    if not isinstance(model, dict) or model.get("format") != "graph-model":
        raise ConvertError(path, "is not a TFJS graph model")
    return Converter(path, model).convert()


def write_atomic(model, out_path):
    data = model.SerializeToString()
    folder = os.path.dirname(os.path.abspath(out_path))
    fd, tmp = tempfile.mkstemp(prefix=".tfjs2onnx-", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(fd, "wb") as fh:
            fh.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, out_path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def main(argv):
    if len(argv) != 3:
        print("usage: tfjs2onnx.py IN/model.json OUT.onnx", file=sys.stderr)
        return 1
    try:
        model = convert(argv[1])
        write_atomic(model, argv[2])
    except ConvertError as e:
        print(str(e), file=sys.stderr)
        return 1
    except onnx.checker.ValidationError as e:
        print(f"{argv[1]}: the converted graph fails the ONNX check ({str(e).splitlines()[0]})",
              file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{argv[2]}: cannot be written ({e.strerror})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
