#!/usr/bin/python3
"""Converts a TFLite network with fp16 weights into an ONNX graph.

    /usr/bin/python3 tools/models/tflite2onnx.py IN.tflite OUT.onnx

The TFLite graph is NHWC; the ONNX graph is NCHW throughout, its input and
outputs included (a [1, H, W, C] tensor becomes [1, C, H, W]). Every tensor
keeps the name t<index of the TFLite tensor>. fp16 constants behind
DEQUANTIZE are folded into fp32 initializers; fused activations become their
own nodes. The graph uses opset 9 and only the node forms OpenCV 4.6 DNN
loads (for instance a half-pixel bilinear x2 resize is a nearest Upsample,
an edge Pad and a fixed 3 x 3 depthwise Conv, since OpenCV refuses Upsample
"linear"). Two runs give identical bytes.

On failure one line on stderr names the file and what is wrong, exit 1.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tflite_schema as tfl  # noqa: E402
from tflite_schema import ModelError  # noqa: E402

import onnx  # noqa: E402
from onnx import TensorProto, helper, numpy_helper  # noqa: E402

OPSET = 9
IR_VERSION = 4
PRODUCER = "lucernova-tflite2onnx"
PRODUCER_VERSION = "1"

# Custom operator of the segmentation network: a transposed convolution with
# a bias, its options a packed (padding, stride_w, stride_h) of int32 where
# padding is 1 for SAME and 2 for VALID.
TRANSPOSE_CONV_BIAS = "Convolution2DTransposeBias"


def nchw_shape(shape):
    if len(shape) == 4:
        return [shape[0], shape[3], shape[1], shape[2]]
    return list(shape)


def nhwc_to_nchw_broadcast(value, rank):
    """A constant broadcasting against an NHWC tensor of the given rank, laid
    out to broadcast the same way against its NCHW form."""
    value = np.asarray(value, dtype=np.float32)
    if rank != 4 or value.ndim == 0:
        return value
    full = value.reshape((1,) * (4 - value.ndim) + value.shape)
    return np.ascontiguousarray(full.transpose(0, 3, 1, 2))


def same_pads(size, kernel, stride, dilation):
    """(before, after) padding of TF's SAME scheme for one axis."""
    out = -(-size // stride)
    effective = (kernel - 1) * dilation + 1
    total = max((out - 1) * stride + effective - size, 0)
    return total // 2, total - total // 2


class Converter:
    def __init__(self, model):
        self.m = model
        self.path = model.path
        self.nodes = []
        self.initializers = []
        self.const = {}       # tensor index -> fp32 numpy constant (NHWC)
        self.names_used = set()
        self.counter = 0

    def fail(self, message):
        raise ModelError("%s: %s" % (self.path, message))

    # -- naming and emission -------------------------------------------

    def name(self, index):
        return "t%d" % index

    def fresh(self, base):
        self.counter += 1
        return "%s_%d" % (base, self.counter)

    def node(self, op_type, inputs, outputs, **attrs):
        self.nodes.append(helper.make_node(op_type, inputs, outputs,
                                           name=self.fresh("n"), **attrs))

    def initializer(self, base, value, dtype=np.float32):
        name = self.fresh(base)
        self.initializers.append(
            numpy_helper.from_array(np.ascontiguousarray(value, dtype=dtype),
                                    name))
        return name

    # -- tensor helpers ------------------------------------------------

    def tensor(self, index, what):
        if index < 0:
            self.fail("%s is missing" % what)
        return self.m.tensors[index]

    def constant(self, index, what):
        """The fp32 value of a constant operand, from its buffer or a folded
        DEQUANTIZE."""
        if index in self.const:
            return self.const[index]
        t = self.tensor(index, what)
        if t.data is None:
            self.fail("%s (tensor %d) is not a constant" % (what, index))
        if t.type not in (tfl.FLOAT32, tfl.FLOAT16):
            self.fail("%s (tensor %d) has type %d, not a float"
                      % (what, index, t.type))
        value = t.data.astype(np.float32)
        self.const[index] = value
        return value

    def int_constant(self, index, what):
        t = self.tensor(index, what)
        if t.data is None or t.type not in (tfl.INT32, tfl.INT64):
            self.fail("%s (tensor %d) is not an integer constant"
                      % (what, index))
        return t.data.astype(np.int64)

    def is_constant(self, index):
        return index in self.const or (
            index >= 0 and self.m.tensors[index].data is not None)

    def activation(self, op, out_name, pre_name):
        """Emits the fused activation of op from pre_name into out_name."""
        act = op.options.get("activation", tfl.ACT_NONE)
        if act == tfl.ACT_NONE:
            return
        if act == tfl.ACT_RELU:
            self.node("Relu", [pre_name], [out_name])
        elif act == tfl.ACT_RELU6:
            self.node("Clip", [pre_name], [out_name], min=0.0, max=6.0)
        elif act == tfl.ACT_RELU_N1_TO_1:
            self.node("Clip", [pre_name], [out_name], min=-1.0, max=1.0)
        else:
            self.fail("operator %d (%s) has unsupported fused activation %d"
                      % (op.index, op.name, act))

    def result(self, op):
        """The name the operator's main node writes: its output tensor, or a
        temporary one when a fused activation follows."""
        out = self.name(op.outputs[0])
        if op.options.get("activation", tfl.ACT_NONE) == tfl.ACT_NONE:
            return out
        return self.fresh(out + "_pre")

    def operands(self, op, n_in, n_out=1):
        if len(op.inputs) < n_in or len(op.outputs) != n_out:
            self.fail("operator %d (%s) has %d inputs and %d outputs"
                      % (op.index, op.name, len(op.inputs), len(op.outputs)))
        for i in op.outputs:
            if i < 0:
                self.fail("operator %d (%s) lacks an output" % (op.index,
                                                               op.name))

    def shape4(self, index, op):
        shape = self.tensor(index, "operand").shape
        if len(shape) != 4:
            self.fail("operator %d (%s) needs 4-D tensors, tensor %d is %s"
                      % (op.index, op.name, index, shape))
        return shape

    def positive(self, op, *names):
        for n in names:
            v = op.options.get(n, 0)
            if v <= 0 or v > 4096:
                self.fail("operator %d (%s) has a bad %s %d"
                          % (op.index, op.name, n, v))

    def spatial_pads(self, op, in_shape, kh, kw):
        sh, sw = op.options["stride_h"], op.options["stride_w"]
        dh = op.options.get("dilation_h", 1)
        dw = op.options.get("dilation_w", 1)
        padding = op.options["padding"]
        if padding == tfl.PADDING_VALID:
            return [0, 0, 0, 0]
        if padding != tfl.PADDING_SAME:
            self.fail("operator %d (%s) has unknown padding %d"
                      % (op.index, op.name, padding))
        top, bottom = same_pads(in_shape[1], kh, sh, dh)
        left, right = same_pads(in_shape[2], kw, sw, dw)
        return [top, left, bottom, right]

    # -- operators -----------------------------------------------------

    def op_dequantize(self, op):
        self.operands(op, 1)
        src = self.tensor(op.inputs[0], "DEQUANTIZE input")
        if src.data is None or src.type != tfl.FLOAT16:
            self.fail("operator %d (DEQUANTIZE) reads tensor %d, only fp16 "
                      "constants are supported" % (op.index, op.inputs[0]))
        out = self.tensor(op.outputs[0], "DEQUANTIZE output")
        if list(out.shape) != list(src.shape):
            self.fail("operator %d (DEQUANTIZE) changes shape %s to %s"
                      % (op.index, src.shape, out.shape))
        self.const[op.outputs[0]] = src.data.astype(np.float32)

    def conv_common(self, op, weight, group):
        x = op.inputs[0]
        in_shape = self.shape4(x, op)
        self.shape4(op.outputs[0], op)
        self.positive(op, "stride_h", "stride_w", "dilation_h", "dilation_w")
        kh, kw = weight.shape[2], weight.shape[3]
        pads = self.spatial_pads(op, in_shape, kh, kw)
        inputs = [self.name(x), self.initializer("w", weight)]
        if len(op.inputs) > 2 and op.inputs[2] >= 0:
            bias = self.constant(op.inputs[2], "convolution bias").reshape(-1)
            if bias.size != weight.shape[0]:
                self.fail("operator %d (%s) has %d biases for %d outputs"
                          % (op.index, op.name, bias.size, weight.shape[0]))
            inputs.append(self.initializer("b", bias))
        out = self.result(op)
        self.node("Conv", inputs, [out], kernel_shape=[kh, kw],
                  strides=[op.options["stride_h"], op.options["stride_w"]],
                  dilations=[op.options["dilation_h"],
                             op.options["dilation_w"]],
                  pads=pads, group=group)
        self.activation(op, self.name(op.outputs[0]), out)

    def op_conv_2d(self, op):
        self.operands(op, 2)
        w = self.constant(op.inputs[1], "CONV_2D weights")
        in_c = self.shape4(op.inputs[0], op)[3]
        if w.ndim != 4 or w.shape[3] != in_c:
            self.fail("operator %d (CONV_2D) weights %s do not fit %d input "
                      "channels" % (op.index, list(w.shape), in_c))
        self.conv_common(op, w.transpose(0, 3, 1, 2), 1)

    def op_depthwise_conv_2d(self, op):
        self.operands(op, 2)
        w = self.constant(op.inputs[1], "DEPTHWISE_CONV_2D weights")
        in_c = self.shape4(op.inputs[0], op)[3]
        mult = op.options.get("depth_multiplier", 0) or 1
        if w.ndim != 4 or w.shape[0] != 1 or w.shape[3] != in_c * mult:
            self.fail("operator %d (DEPTHWISE_CONV_2D) weights %s do not fit "
                      "%d input channels" % (op.index, list(w.shape), in_c))
        self.conv_common(op, w.transpose(3, 0, 1, 2), in_c)

    def op_transpose_conv_bias(self, op):
        self.operands(op, 3)
        opts = op.custom_options
        if opts is None or opts.size != 12:
            self.fail("operator %d (%s) has custom options of %d bytes, "
                      "expected 12" % (op.index, op.name,
                                       0 if opts is None else opts.size))
        padding, stride_w, stride_h = (int(v) for v in
                                       opts.view("<i4"))
        if not 0 < stride_w <= 64 or not 0 < stride_h <= 64:
            self.fail("operator %d (%s) has bad strides %d, %d"
                      % (op.index, op.name, stride_w, stride_h))
        if padding not in (1, 2):
            self.fail("operator %d (%s) has unknown padding %d"
                      % (op.index, op.name, padding))
        x = op.inputs[0]
        in_shape = self.shape4(x, op)
        out_shape = self.shape4(op.outputs[0], op)
        w = self.constant(op.inputs[1], "transposed convolution weights")
        if w.ndim != 4 or w.shape[3] != in_shape[3] or \
                w.shape[0] != out_shape[3]:
            self.fail("operator %d (%s) weights %s do not fit %d inputs and "
                      "%d outputs" % (op.index, op.name, list(w.shape),
                                      in_shape[3], out_shape[3]))
        bias = self.constant(op.inputs[2], "transposed convolution bias")
        bias = bias.reshape(-1)
        if bias.size != out_shape[3]:
            self.fail("operator %d (%s) has %d biases for %d outputs"
                      % (op.index, op.name, bias.size, out_shape[3]))
        kh, kw = w.shape[1], w.shape[2]
        pads = []
        for axis, (k, s) in enumerate(((kh, stride_h), (kw, stride_w))):
            size_in, size_out = in_shape[1 + axis], out_shape[1 + axis]
            total = (size_in - 1) * s + k - size_out
            if padding == 2 and size_out != (size_in - 1) * s + k:
                self.fail("operator %d (%s) output %s does not fit VALID "
                          "padding" % (op.index, op.name, out_shape))
            if total < 0 or total >= k:
                self.fail("operator %d (%s) output %s does not fit its input"
                          " %s" % (op.index, op.name, out_shape, in_shape))
            pads.append(total)
        pads = [pads[0] // 2, pads[1] // 2,
                pads[0] - pads[0] // 2, pads[1] - pads[1] // 2]
        # ONNX ConvTranspose weights are [in, out, h, w].
        weight = w.transpose(3, 0, 1, 2)
        self.node("ConvTranspose",
                  [self.name(x), self.initializer("w", weight),
                   self.initializer("b", bias)],
                  [self.name(op.outputs[0])], kernel_shape=[kh, kw],
                  strides=[stride_h, stride_w], pads=pads)

    def op_prelu(self, op):
        self.operands(op, 2)
        rank = len(self.tensor(op.inputs[0], "PRELU input").shape)
        alpha = self.constant(op.inputs[1], "PRELU slope")
        slope = nhwc_to_nchw_broadcast(alpha, rank)
        if rank == 4:
            slope = slope.reshape(slope.shape[1:])
        self.node("PRelu", [self.name(op.inputs[0]),
                            self.initializer("slope", slope)],
                  [self.name(op.outputs[0])])

    def op_binary(self, op, op_type):
        self.operands(op, 2)
        out_rank = len(self.tensor(op.outputs[0], "output").shape)
        names = []
        for i in op.inputs[:2]:
            if self.is_constant(i):
                value = nhwc_to_nchw_broadcast(
                    self.constant(i, "%s operand" % op.name), out_rank)
                names.append(self.initializer("c", value))
            else:
                names.append(self.name(i))
        if all(self.is_constant(i) for i in op.inputs[:2]):
            self.fail("operator %d (%s) has two constant operands"
                      % (op.index, op.name))
        out = self.result(op)
        self.node(op_type, names, [out])
        self.activation(op, self.name(op.outputs[0]), out)

    def op_pool(self, op, op_type):
        self.operands(op, 1)
        in_shape = self.shape4(op.inputs[0], op)
        self.shape4(op.outputs[0], op)
        self.positive(op, "stride_h", "stride_w", "filter_h", "filter_w")
        kh, kw = op.options["filter_h"], op.options["filter_w"]
        pads = self.spatial_pads(op, in_shape, kh, kw)
        out = self.result(op)
        self.node(op_type, [self.name(op.inputs[0])], [out],
                  kernel_shape=[kh, kw], pads=pads,
                  strides=[op.options["stride_h"], op.options["stride_w"]])
        self.activation(op, self.name(op.outputs[0]), out)

    def op_pad(self, op):
        self.operands(op, 2)
        rank = len(self.tensor(op.inputs[0], "PAD input").shape)
        pads = self.int_constant(op.inputs[1], "PAD paddings")
        if pads.shape != (rank, 2) or (pads < 0).any() or (pads > 4096).any():
            self.fail("operator %d (PAD) has bad paddings %s for rank %d"
                      % (op.index, pads.tolist(), rank))
        if rank == 4:
            pads = pads[[0, 3, 1, 2]]
        self.node("Pad", [self.name(op.inputs[0])],
                  [self.name(op.outputs[0])], mode="constant", value=0.0,
                  pads=[int(v) for v in pads[:, 0]] +
                       [int(v) for v in pads[:, 1]])

    def op_hard_swish(self, op):
        self.operands(op, 1)
        x = self.name(op.inputs[0])
        gate = self.fresh(self.name(op.outputs[0]) + "_gate")
        # relu6(x + 3) / 6 == clip(x / 6 + 0.5, 0, 1)
        self.node("HardSigmoid", [x], [gate], alpha=1.0 / 6.0, beta=0.5)
        self.node("Mul", [x, gate], [self.name(op.outputs[0])])

    def op_unary(self, op, op_type):
        self.operands(op, 1)
        self.node(op_type, [self.name(op.inputs[0])],
                  [self.name(op.outputs[0])])

    def op_relu6(self, op):
        self.operands(op, 1)
        self.node("Clip", [self.name(op.inputs[0])],
                  [self.name(op.outputs[0])], min=0.0, max=6.0)

    def op_resize_bilinear(self, op):
        self.operands(op, 2)
        in_shape = self.shape4(op.inputs[0], op)
        out_shape = self.shape4(op.outputs[0], op)
        size = self.int_constant(op.inputs[1], "RESIZE_BILINEAR size")
        if size.tolist() != out_shape[1:3]:
            self.fail("operator %d (RESIZE_BILINEAR) size %s does not match "
                      "its output %s" % (op.index, size.tolist(), out_shape))
        doubled = out_shape[1] == 2 * in_shape[1] and \
            out_shape[2] == 2 * in_shape[2]
        if not (op.options["half_pixel_centers"] and
                not op.options["align_corners"] and doubled):
            self.fail("operator %d (RESIZE_BILINEAR) form is not supported: "
                      "only a half-pixel x2 resize converts" % op.index)
        # With half-pixel centres, a x2 bilinear resize equals a x2 nearest
        # resize followed by the [1 2 1] / 4 filter on each axis, with edge
        # samples repeated at the borders.
        channels = in_shape[3]
        base = self.name(op.outputs[0])
        near = self.fresh(base + "_near")
        padded = self.fresh(base + "_edge")
        scales = self.initializer("scales", [1.0, 1.0, 2.0, 2.0])
        self.node("Upsample", [self.name(op.inputs[0]), scales], [near],
                  mode="nearest")
        self.node("Pad", [near], [padded], mode="edge",
                  pads=[0, 0, 1, 1, 0, 0, 1, 1])
        taps = np.array([0.25, 0.5, 0.25], dtype=np.float32)
        kernel = np.tile(np.outer(taps, taps), (channels, 1, 1, 1))
        self.node("Conv", [padded, self.initializer("w", kernel)], [base],
                  kernel_shape=[3, 3], group=channels)

    def convert(self):
        m = self.m
        if len(m.inputs) == 0 or len(m.outputs) == 0:
            self.fail("has no graph input or output")
        handlers = {
            tfl.DEQUANTIZE: self.op_dequantize,
            tfl.CONV_2D: self.op_conv_2d,
            tfl.DEPTHWISE_CONV_2D: self.op_depthwise_conv_2d,
            tfl.PRELU: self.op_prelu,
            tfl.ADD: lambda op: self.op_binary(op, "Add"),
            tfl.MUL: lambda op: self.op_binary(op, "Mul"),
            tfl.MAX_POOL_2D: lambda op: self.op_pool(op, "MaxPool"),
            tfl.AVERAGE_POOL_2D: lambda op: self.op_pool(op, "AveragePool"),
            tfl.PAD: self.op_pad,
            tfl.HARD_SWISH: self.op_hard_swish,
            tfl.LOGISTIC: lambda op: self.op_unary(op, "Sigmoid"),
            tfl.RELU: lambda op: self.op_unary(op, "Relu"),
            tfl.RELU6: self.op_relu6,
            tfl.RESIZE_BILINEAR: self.op_resize_bilinear,
        }
        produced = set(m.inputs)
        for op in m.operators:
            if op.code == tfl.CUSTOM and op.custom == TRANSPOSE_CONV_BIAS:
                handler = self.op_transpose_conv_bias
            else:
                handler = handlers.get(op.code)
            if handler is None:
                self.fail("operator %d (%s) is not supported"
                          % (op.index, op.name))
            for i in op.inputs:
                if i >= 0 and i not in produced and not self.is_constant(i):
                    self.fail("operator %d (%s) reads tensor %d before it is "
                              "written" % (op.index, op.name, i))
            for i in op.outputs:
                if i in produced or self.is_constant(i):
                    self.fail("operator %d (%s) writes tensor %d, which is "
                              "already set" % (op.index, op.name, i))
            handler(op)
            produced.update(op.outputs)
        for i in m.outputs:
            if i not in produced or i in self.const:
                self.fail("graph output tensor %d is not computed" % i)

        def value_info(index):
            t = m.tensors[index]
            if t.type != tfl.FLOAT32:
                self.fail("graph tensor %d has type %d, not float32"
                          % (index, t.type))
            return helper.make_tensor_value_info(
                self.name(index), TensorProto.FLOAT, nchw_shape(t.shape))

        graph = helper.make_graph(
            self.nodes, "tflite", [value_info(i) for i in m.inputs],
            [value_info(i) for i in m.outputs], self.initializers)
        model = helper.make_model(
            graph, producer_name=PRODUCER, producer_version=PRODUCER_VERSION,
            opset_imports=[helper.make_opsetid("", OPSET)])
        model.ir_version = IR_VERSION
        try:
            onnx.checker.check_model(model)
        except onnx.checker.ValidationError as e:
            self.fail("the converted graph fails the ONNX checker: %s"
                      % str(e).splitlines()[0])
        return model


def convert_file(src, dst):
    model = Converter(tfl.read_model(src)).convert()
    data = model.SerializeToString()
    folder = os.path.dirname(os.path.abspath(dst))
    tmp = os.path.join(folder, ".%s.tmp%d" % (os.path.basename(dst),
                                             os.getpid()))
    try:
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, dst)
    except OSError as e:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise ModelError("%s: cannot write: %s" % (dst, e.strerror))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: tflite2onnx.py IN.tflite OUT.onnx\n")
        return 1
    try:
        convert_file(argv[1], argv[2])
    except ModelError as e:
        sys.stderr.write("tflite2onnx: %s\n" % e)
        return 1
    except MemoryError:
        sys.stderr.write("tflite2onnx: %s: out of memory\n" % argv[1])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
