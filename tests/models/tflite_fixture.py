"""Writes small TFLite files for the converter tests with flatbuffers' Builder.

The fixture network uses every operator form the converter emits, at sizes
that keep the NumPy reference fast, with fp16 weights behind DEQUANTIZE like
the real networks.
"""

import flatbuffers
import numpy as np

import tflite_schema as tfl

_SLOT_WRITERS = {
    "b": "PrependInt8Slot", "B": "PrependUint8Slot", "?": "PrependBoolSlot",
    "i": "PrependInt32Slot", "I": "PrependUint32Slot",
}


class Writer:
    def __init__(self):
        self.buffers = [b""]
        self.tensors = []   # (shape, type, buffer, name)
        self.codes = []     # (builtin, custom)
        self.ops = []
        self.inputs = []
        self.outputs = []

    def tensor(self, shape, type_=tfl.FLOAT32, data=None):
        buf = 0
        if data is not None:
            self.buffers.append(np.ascontiguousarray(data).tobytes())
            buf = len(self.buffers) - 1
        self.tensors.append((list(shape), type_, buf,
                             "tensor_%d" % len(self.tensors)))
        return len(self.tensors) - 1

    def fp16_weight(self, value):
        """A float16 constant and the DEQUANTIZE giving its fp32 tensor."""
        value = np.asarray(value, dtype=np.float16)
        src = self.tensor(value.shape, tfl.FLOAT16, value)
        dst = self.tensor(value.shape)
        self.op(tfl.DEQUANTIZE, [src], [dst])
        return dst

    def const(self, value, type_=tfl.FLOAT32):
        dtype = tfl.TYPE_DTYPES[type_]
        value = np.asarray(value, dtype=dtype)
        return self.tensor(value.shape, type_, value)

    def op(self, code, inputs, outputs, options_type=0, options=(),
           custom=None, custom_options=None):
        key = (code, custom)
        if key not in self.codes:
            self.codes.append(key)
        self.ops.append((self.codes.index(key), list(inputs), list(outputs),
                         options_type, list(options), custom_options))

    def finish(self):
        b = flatbuffers.Builder(1024)

        def int_vector(values):
            b.StartVector(4, len(values), 4)
            for v in reversed(values):
                b.PrependInt32(v)
            return b.EndVector()

        def byte_vector(data):
            return b.CreateByteVector(bytes(data))

        def table_vector(offsets):
            b.StartVector(4, len(offsets), 4)
            for o in reversed(offsets):
                b.PrependUOffsetTRelative(o)
            return b.EndVector()

        buffers = []
        for data in self.buffers:
            vec = byte_vector(data) if data else None
            b.StartObject(3)
            if vec is not None:
                b.PrependUOffsetTRelativeSlot(0, vec, 0)
            buffers.append(b.EndObject())

        tensors = []
        for shape, type_, buf, name in self.tensors:
            shape_vec = int_vector(shape)
            name_str = b.CreateString(name)
            b.StartObject(8)
            b.PrependUOffsetTRelativeSlot(0, shape_vec, 0)
            b.PrependInt8Slot(1, type_, 0)
            b.PrependUint32Slot(2, buf, 0)
            b.PrependUOffsetTRelativeSlot(3, name_str, 0)
            tensors.append(b.EndObject())

        ops = []
        for opcode, ins, outs, opt_type, opts, custom_opts in self.ops:
            in_vec, out_vec = int_vector(ins), int_vector(outs)
            opt_table = None
            if opt_type:
                b.StartObject(8)
                for field, fmt, value in opts:
                    getattr(b, _SLOT_WRITERS[fmt])(field, value, 0)
                opt_table = b.EndObject()
            custom_vec = None if custom_opts is None else \
                byte_vector(custom_opts)
            b.StartObject(9)
            b.PrependUint32Slot(0, opcode, 0)
            b.PrependUOffsetTRelativeSlot(1, in_vec, 0)
            b.PrependUOffsetTRelativeSlot(2, out_vec, 0)
            if opt_table is not None:
                b.PrependUint8Slot(3, opt_type, 0)
                b.PrependUOffsetTRelativeSlot(4, opt_table, 0)
            if custom_vec is not None:
                b.PrependUOffsetTRelativeSlot(5, custom_vec, 0)
            ops.append(b.EndObject())

        codes = []
        for code, custom in self.codes:
            custom_str = None if custom is None else b.CreateString(custom)
            b.StartObject(4)
            b.PrependInt8Slot(0, min(code, 127), 0)
            if custom_str is not None:
                b.PrependUOffsetTRelativeSlot(1, custom_str, 0)
            b.PrependInt32Slot(2, 1, 0)
            b.PrependInt32Slot(3, code, 0)
            codes.append(b.EndObject())

        tensors_vec = table_vector(tensors)
        inputs_vec = int_vector(self.inputs)
        outputs_vec = int_vector(self.outputs)
        ops_vec = table_vector(ops)
        sg_name = b.CreateString("main")
        b.StartObject(5)
        b.PrependUOffsetTRelativeSlot(0, tensors_vec, 0)
        b.PrependUOffsetTRelativeSlot(1, inputs_vec, 0)
        b.PrependUOffsetTRelativeSlot(2, outputs_vec, 0)
        b.PrependUOffsetTRelativeSlot(3, ops_vec, 0)
        b.PrependUOffsetTRelativeSlot(4, sg_name, 0)
        subgraph = b.EndObject()

        codes_vec = table_vector(codes)
        subgraphs_vec = table_vector([subgraph])
        buffers_vec = table_vector(buffers)
        desc = b.CreateString("fixture")
        b.StartObject(5)
        b.PrependUint32Slot(0, 3, 0)
        b.PrependUOffsetTRelativeSlot(1, codes_vec, 0)
        b.PrependUOffsetTRelativeSlot(2, subgraphs_vec, 0)
        b.PrependUOffsetTRelativeSlot(3, desc, 0)
        b.PrependUOffsetTRelativeSlot(4, buffers_vec, 0)
        b.Finish(b.EndObject(), file_identifier=b"TFL3")
        return bytes(b.Output())


def conv_opts(padding, stride, act, dilation=1):
    return [(0, "b", padding), (1, "i", stride), (2, "i", stride),
            (3, "b", act), (4, "i", dilation), (5, "i", dilation)]


def dw_opts(padding, stride, mult, act):
    return [(0, "b", padding), (1, "i", stride), (2, "i", stride),
            (3, "i", mult), (4, "b", act), (5, "i", 1), (6, "i", 1)]


def pool_opts(padding, stride, size, act=0):
    return [(0, "b", padding), (1, "i", stride), (2, "i", stride),
            (3, "i", size), (4, "i", size), (5, "b", act)]


def fixture_network(seed=7):
    """A 16 x 16 RGB network through every converted operator form; returns
    (file bytes, input index, output indices)."""
    rng = np.random.RandomState(seed)
    w = Writer()

    def weight(*shape, scale=0.5):
        return w.fp16_weight(rng.uniform(-scale, scale, shape))

    x = w.tensor([1, 16, 16, 3])
    w.inputs = [x]
    # SAME stride 2 on an even size pads one row and column after only.
    c1 = w.tensor([1, 8, 8, 4])
    w.op(tfl.CONV_2D, [x, weight(4, 3, 3, 3), weight(4)], [c1], 1,
         conv_opts(tfl.PADDING_SAME, 2, tfl.ACT_RELU6))
    d1 = w.tensor([1, 8, 8, 8])
    w.op(tfl.DEPTHWISE_CONV_2D, [c1, weight(1, 3, 3, 8), weight(8)], [d1], 2,
         dw_opts(tfl.PADDING_SAME, 1, 2, tfl.ACT_NONE))
    p1 = w.tensor([1, 8, 8, 8])
    w.op(tfl.PRELU, [d1, weight(1, 1, 8)], [p1])
    # Channel padding, as in the mesh network's residual blocks.
    pc = w.tensor([1, 8, 8, 12])
    w.op(tfl.PAD, [p1, w.const([[0, 0], [0, 0], [0, 0], [1, 3]],
                               tfl.INT32)], [pc])
    a1 = w.tensor([1, 8, 8, 12])
    w.op(tfl.ADD, [pc, w.const(rng.uniform(-1, 1, 12))], [a1], 11,
         [(0, "b", tfl.ACT_RELU_N1_TO_1)])
    h1 = w.tensor([1, 8, 8, 12])
    w.op(tfl.HARD_SWISH, [a1], [h1])
    # A 1 x 1 convolution to grow values well past hard swish's knees.
    c2 = w.tensor([1, 8, 8, 12])
    w.op(tfl.CONV_2D, [h1, weight(12, 1, 1, 12, scale=4.0)], [c2], 1,
         conv_opts(tfl.PADDING_VALID, 1, tfl.ACT_NONE))
    h2 = w.tensor([1, 8, 8, 12])
    w.op(tfl.HARD_SWISH, [c2], [h2])
    m1 = w.tensor([1, 4, 4, 12])
    w.op(tfl.MAX_POOL_2D, [h2], [m1], 5, pool_opts(tfl.PADDING_VALID, 2, 2))
    r1 = w.tensor([1, 4, 4, 12])
    w.op(tfl.RELU, [m1], [r1])
    # SAME average pooling counts only the samples inside the image.
    av = w.tensor([1, 4, 4, 12])
    w.op(tfl.AVERAGE_POOL_2D, [m1], [av], 5,
         pool_opts(tfl.PADDING_SAME, 1, 3))
    g = w.tensor([1, 1, 1, 12])
    w.op(tfl.AVERAGE_POOL_2D, [r1], [g], 5, pool_opts(tfl.PADDING_VALID, 1, 4))
    s = w.tensor([1, 1, 1, 12])
    w.op(tfl.LOGISTIC, [g], [s])
    se = w.tensor([1, 4, 4, 12])
    w.op(tfl.MUL, [av, s], [se], 21, [(0, "b", tfl.ACT_NONE)])
    sum1 = w.tensor([1, 4, 4, 12])
    w.op(tfl.ADD, [se, m1], [sum1], 11, [(0, "b", tfl.ACT_RELU)])
    r6 = w.tensor([1, 4, 4, 12])
    w.op(tfl.RELU6, [sum1], [r6])
    up = w.tensor([1, 8, 8, 12])
    w.op(tfl.RESIZE_BILINEAR, [r6, w.const([8, 8], tfl.INT32)], [up], 15,
         [(2, "?", False), (3, "?", True)])
    out = w.tensor([1, 16, 16, 2])
    w.op(tfl.CUSTOM, [up, weight(2, 2, 2, 12), weight(2)], [out],
         custom="Convolution2DTransposeBias",
         custom_options=np.array([1, 2, 2], dtype="<i4").tobytes())
    w.outputs = [out, s]
    return w.finish(), x, [out, s]
