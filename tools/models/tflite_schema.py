"""Bounds-checked reader of the TFLite flatbuffer tables the converter needs.

Only the tables and fields used by the face mesh and selfie segmentation
networks are read: Model, OperatorCode, SubGraph, Tensor, Buffer, Operator and
the option tables of the operators the converter knows. Every offset, count
and length read from the file is checked against the file's size before it is
followed, so a truncated or corrupted file raises ModelError naming the file,
never an IndexError, a struct.error or a huge allocation.
"""

import os
import stat
import struct

import numpy as np
from flatbuffers import number_types as N
from flatbuffers import table as fbtable


class ModelError(Exception):
    """A model file that cannot be read or converted; the message names it."""


# Builtin operator codes.
ADD = 0
AVERAGE_POOL_2D = 1
CONCATENATION = 2
CONV_2D = 3
DEPTHWISE_CONV_2D = 4
DEQUANTIZE = 6
LOGISTIC = 14
MAX_POOL_2D = 17
MUL = 18
RELU = 19
RELU6 = 21
RESHAPE = 22
RESIZE_BILINEAR = 23
CUSTOM = 32
PAD = 34
PRELU = 54
HARD_SWISH = 117

BUILTIN_NAMES = {
    ADD: "ADD", AVERAGE_POOL_2D: "AVERAGE_POOL_2D",
    CONCATENATION: "CONCATENATION", CONV_2D: "CONV_2D",
    DEPTHWISE_CONV_2D: "DEPTHWISE_CONV_2D", DEQUANTIZE: "DEQUANTIZE",
    LOGISTIC: "LOGISTIC", MAX_POOL_2D: "MAX_POOL_2D", MUL: "MUL",
    RELU: "RELU", RELU6: "RELU6", RESHAPE: "RESHAPE",
    RESIZE_BILINEAR: "RESIZE_BILINEAR", CUSTOM: "CUSTOM", PAD: "PAD",
    PRELU: "PRELU", HARD_SWISH: "HARD_SWISH",
}

# Tensor element types and their sizes in bytes.
FLOAT32 = 0
FLOAT16 = 1
INT32 = 2
UINT8 = 3
INT64 = 4
INT8 = 9
TYPE_DTYPES = {
    FLOAT32: np.dtype("<f4"), FLOAT16: np.dtype("<f2"),
    INT32: np.dtype("<i4"), UINT8: np.dtype("u1"),
    INT64: np.dtype("<i8"), INT8: np.dtype("i1"),
}

# Padding and fused activation enumerations of the option tables.
PADDING_SAME = 0
PADDING_VALID = 1
ACT_NONE = 0
ACT_RELU = 1
ACT_RELU_N1_TO_1 = 2
ACT_RELU6 = 3

# Option tables: builtin code -> (union type, [(name, field, format, default)]).
_OPTIONS = {
    CONV_2D: (1, [("padding", 0, "b", 0), ("stride_w", 1, "i", 0),
                  ("stride_h", 2, "i", 0), ("activation", 3, "b", 0),
                  ("dilation_w", 4, "i", 1), ("dilation_h", 5, "i", 1)]),
    DEPTHWISE_CONV_2D: (2, [("padding", 0, "b", 0), ("stride_w", 1, "i", 0),
                            ("stride_h", 2, "i", 0),
                            ("depth_multiplier", 3, "i", 0),
                            ("activation", 4, "b", 0),
                            ("dilation_w", 5, "i", 1),
                            ("dilation_h", 6, "i", 1)]),
    AVERAGE_POOL_2D: (5, [("padding", 0, "b", 0), ("stride_w", 1, "i", 0),
                          ("stride_h", 2, "i", 0), ("filter_w", 3, "i", 0),
                          ("filter_h", 4, "i", 0), ("activation", 5, "b", 0)]),
    MAX_POOL_2D: (5, [("padding", 0, "b", 0), ("stride_w", 1, "i", 0),
                      ("stride_h", 2, "i", 0), ("filter_w", 3, "i", 0),
                      ("filter_h", 4, "i", 0), ("activation", 5, "b", 0)]),
    CONCATENATION: (10, [("axis", 0, "i", 0), ("activation", 1, "b", 0)]),
    ADD: (11, [("activation", 0, "b", 0)]),
    RESIZE_BILINEAR: (15, [("align_corners", 2, "?", False),
                           ("half_pixel_centers", 3, "?", False)]),
    RESHAPE: (17, []),
    MUL: (21, [("activation", 0, "b", 0)]),
}

_SCALAR_SIZES = {"b": 1, "B": 1, "?": 1, "h": 2, "H": 2, "i": 4, "I": 4,
                 "q": 8, "Q": 8}

# Upper bound on the element count of any tensor shape: far above what a
# camera network uses, low enough that nothing derived from it is huge.
MAX_ELEMENTS = 1 << 28
# Flatbuffer offsets are 32-bit: no model file is larger.
MAX_FILE_SIZE = (1 << 31) - 1


class _Table:
    """One flatbuffer table, its vtable and object checked to lie in the file."""

    def __init__(self, reader, pos, what):
        self.r = reader
        self.what = what
        buf_len = len(reader.buf)
        reader.need(pos, 4, what)
        vtable = pos - struct.unpack_from("<i", reader.buf, pos)[0]
        reader.need(vtable, 4, what + " vtable")
        vt_size, obj_size = struct.unpack_from("<HH", reader.buf, vtable)
        if vt_size < 4 or vt_size % 2:
            reader.fail("%s has a bad vtable size %d" % (what, vt_size))
        reader.need(vtable, vt_size, what + " vtable")
        if obj_size < 4 or pos + obj_size > buf_len:
            reader.fail("%s object of %d bytes runs past the end"
                        % (what, obj_size))
        self.obj_size = obj_size
        self.t = fbtable.Table(reader.buf, pos)

    def _field(self, field, size):
        off = self.t.Offset(4 + 2 * field)
        if off == 0:
            return 0
        if off + size > self.obj_size:
            self.r.fail("%s field %d lies outside its object" % (self.what,
                                                                field))
        return off

    def scalar(self, field, fmt, default):
        off = self._field(field, _SCALAR_SIZES[fmt])
        if off == 0:
            return default
        return struct.unpack_from("<" + fmt, self.r.buf, self.t.Pos + off)[0]

    def _target(self, field, what):
        off = self._field(field, 4)
        if off == 0:
            return None
        at = self.t.Pos + off
        target = at + struct.unpack_from("<I", self.r.buf, at)[0]
        self.r.need(target, 4, what)
        return target

    def table(self, field, what):
        target = self._target(field, what)
        return None if target is None else _Table(self.r, target, what)

    def vector(self, field, elem_size, what):
        """(start, count) of a vector field, checked to lie in the file."""
        target = self._target(field, what)
        if target is None:
            return None
        count = struct.unpack_from("<I", self.r.buf, target)[0]
        start = target + 4
        if count > (len(self.r.buf) - start) // elem_size:
            self.r.fail("%s holds %d elements, past the end of the file"
                        % (what, count))
        return start, count

    def tables(self, field, what):
        vec = self.vector(field, 4, what)
        if vec is None:
            return []
        start, count = vec
        out = []
        for i in range(count):
            at = start + 4 * i
            target = at + struct.unpack_from("<I", self.r.buf, at)[0]
            out.append(_Table(self.r, target, "%s[%d]" % (what, i)))
        return out

    def array(self, field, dtype, what):
        dtype = np.dtype(dtype)
        vec = self.vector(field, dtype.itemsize, what)
        if vec is None:
            return None
        start, count = vec
        return np.frombuffer(self.r.buf, dtype=dtype, count=count,
                             offset=start).copy()

    def string(self, field, what):
        vec = self.vector(field, 1, what)
        if vec is None:
            return None
        start, count = vec
        return bytes(self.r.buf[start:start + count]).decode("utf-8",
                                                             "replace")


class Tensor:
    def __init__(self, index, shape, type_, buffer, name):
        self.index = index
        self.shape = shape
        self.type = type_
        self.buffer = buffer
        self.name = name
        self.data = None  # numpy array of the constant, shaped, or None


class Operator:
    def __init__(self, index, code, custom, inputs, outputs, options,
                 custom_options):
        self.index = index
        self.code = code
        self.custom = custom
        self.inputs = inputs
        self.outputs = outputs
        self.options = options
        self.custom_options = custom_options

    @property
    def name(self):
        if self.code == CUSTOM:
            return self.custom or "CUSTOM"
        return BUILTIN_NAMES.get(self.code, "builtin %d" % self.code)


class Model:
    def __init__(self, path, tensors, inputs, outputs, operators):
        self.path = path
        self.tensors = tensors
        self.inputs = inputs
        self.outputs = outputs
        self.operators = operators


class _Reader:
    def __init__(self, path, buf):
        self.path = path
        self.buf = buf

    def fail(self, message):
        raise ModelError("%s: %s" % (self.path, message))

    def need(self, pos, size, what):
        if pos < 0 or size < 0 or pos + size > len(self.buf):
            self.fail("%s at offset %d runs past the end of the file "
                      "(%d bytes)" % (what, pos, len(self.buf)))


def _shape(reader, tensor, index):
    shape = tensor.array(0, "<i4", "tensor %d shape" % index)
    shape = [] if shape is None else [int(d) for d in shape]
    if len(shape) > 8:
        reader.fail("tensor %d has %d dimensions" % (index, len(shape)))
    count = 1
    for d in shape:
        if d <= 0:
            reader.fail("tensor %d has a bad dimension %d" % (index, d))
        count *= d
        if count > MAX_ELEMENTS:
            reader.fail("tensor %d shape %s is too large" % (index, shape))
    return shape


def _indices(reader, values, limit, what):
    out = []
    for v in ([] if values is None else values):
        v = int(v)
        if v == -1:  # an optional operand left out
            out.append(-1)
            continue
        if v < 0 or v >= limit:
            reader.fail("%s refers to tensor %d of %d" % (what, v, limit))
        out.append(v)
    return out


def read_model(path):
    """Reads the first subgraph of a TFLite file into a Model."""
    try:
        with open(path, "rb") as f:
            info = os.fstat(f.fileno())
            if not stat.S_ISREG(info.st_mode):
                raise ModelError("%s: not a regular file" % path)
            if info.st_size > MAX_FILE_SIZE:
                raise ModelError("%s: %d bytes, more than a TFLite model holds"
                                 % (path, info.st_size))
            buf = f.read(MAX_FILE_SIZE + 1)
    except OSError as e:
        raise ModelError("%s: cannot read: %s" % (path, e.strerror))
    reader = _Reader(path, buf)
    if len(buf) < 8:
        reader.fail("too short for a TFLite model (%d bytes)" % len(buf))
    if buf[4:8] != b"TFL3":
        reader.fail("not a TFLite model (no TFL3 identifier)")
    root = struct.unpack_from("<I", buf, 0)[0]
    model = _Table(reader, root, "model")

    codes = []
    for i, oc in enumerate(model.tables(1, "operator codes")):
        deprecated = oc.scalar(0, "b", 0)
        builtin = oc.scalar(3, "i", 0)
        code = max(int(deprecated), int(builtin))
        custom = oc.string(1, "operator code %d custom name" % i)
        codes.append((code, custom))

    buffers = []
    for i, b in enumerate(model.tables(4, "buffers")):
        data = b.array(0, "u1", "buffer %d" % i)
        offset = b.scalar(1, "Q", 0)
        size = b.scalar(2, "Q", 0)
        if data is None and offset > 1:
            reader.need(offset, size, "buffer %d data" % i)
            data = np.frombuffer(buf, dtype="u1", count=size,
                                 offset=offset).copy()
        buffers.append(data)

    subgraphs = model.tables(2, "subgraphs")
    if not subgraphs:
        reader.fail("holds no subgraph")
    sg = subgraphs[0]

    tensors = []
    for i, t in enumerate(sg.tables(0, "tensors")):
        shape = _shape(reader, t, i)
        type_ = t.scalar(1, "b", 0)
        buf_index = t.scalar(2, "I", 0)
        name = t.string(3, "tensor %d name" % i) or ""
        if buf_index >= len(buffers):
            reader.fail("tensor %d refers to buffer %d of %d"
                        % (i, buf_index, len(buffers)))
        tensor = Tensor(i, shape, type_, buf_index, name)
        raw = buffers[buf_index]
        if buf_index != 0 and raw is not None and raw.size:
            if type_ not in TYPE_DTYPES:
                reader.fail("tensor %d has unsupported type %d" % (i, type_))
            dtype = TYPE_DTYPES[type_]
            count = int(np.prod(shape)) if shape else 1
            if raw.size != count * dtype.itemsize:
                reader.fail("tensor %d of shape %s needs %d bytes, its buffer "
                            "holds %d" % (i, shape, count * dtype.itemsize,
                                          raw.size))
            tensor.data = raw.view(dtype).reshape(shape)
        tensors.append(tensor)
    n = len(tensors)

    inputs = _indices(reader, sg.array(1, "<i4", "subgraph inputs"), n,
                      "subgraph inputs")
    outputs = _indices(reader, sg.array(2, "<i4", "subgraph outputs"), n,
                       "subgraph outputs")

    operators = []
    for i, op in enumerate(sg.tables(3, "operators")):
        opcode = op.scalar(0, "I", 0)
        if opcode >= len(codes):
            reader.fail("operator %d uses operator code %d of %d"
                        % (i, opcode, len(codes)))
        code, custom = codes[opcode]
        op_in = _indices(reader, op.array(1, "<i4", "operator %d inputs" % i),
                         n, "operator %d inputs" % i)
        op_out = _indices(reader,
                          op.array(2, "<i4", "operator %d outputs" % i), n,
                          "operator %d outputs" % i)
        options = {}
        option_layout = _OPTIONS.get(code)
        if option_layout is not None:
            union_type, fields = option_layout
            kind = op.scalar(3, "B", 0)
            opts = op.table(4, "operator %d options" % i)
            if opts is not None and kind != union_type:
                reader.fail("operator %d (%s) carries options of type %d"
                            % (i, BUILTIN_NAMES[code], kind))
            for name, field, fmt, default in fields:
                options[name] = (default if opts is None
                                 else opts.scalar(field, fmt, default))
        custom_options = op.array(5, "u1", "operator %d custom options" % i)
        operators.append(Operator(i, code, custom, op_in, op_out, options,
                                  custom_options))
    return Model(path, tensors, inputs, outputs, operators)
