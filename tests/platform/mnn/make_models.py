#!/usr/bin/python3
"""Writes the small models the inference stand-in tests run: make_models.py OUTDIR

  small.onnx          inputs "in" [1,3,4,5] and "aux" [1,2]; outputs "conv" (a 1x1 Conv to six
                      channels, W[o][c] = (3o + c) % 5 - 2, B[o] = o - 3), "relu" (its Relu) and
                      "plus" (aux + [0.5, -2])
  small.lvcm          the same interface as a composite of two sub-graphs, glue "identity"
  unknown_glue.lvcm   the same with a glue name no function has
  short_raw.onnx      small.onnx whose weight states 18 floats and holds 17
  unknown_op.onnx     a well-formed graph of an operator OpenCV DNN does not have
"""

import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "models"))
import lvonnx  # noqa: E402


def weights():
    w = np.array([[(3 * o + c) % 5 - 2 for c in range(3)] for o in range(6)], np.float32)
    return w.reshape(6, 3, 1, 1), np.arange(6, dtype=np.float32) - 3


def model(nodes, inits, inputs, outputs):
    graph = helper.make_graph(
        nodes, "small", [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in inputs],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in outputs], inits)
    m = helper.make_model(graph, producer_name="lv_tests", opset_imports=[helper.make_opsetid("", 9)])
    m.ir_version = 4
    return m.SerializeToString()


def conv_part(w_tensor=None):
    w, b = weights()
    inits = [w_tensor if w_tensor is not None else numpy_helper.from_array(w, "w"),
             numpy_helper.from_array(b, "b")]
    nodes = [helper.make_node("Conv", ["in", "w", "b"], ["conv"], kernel_shape=[1, 1]),
             helper.make_node("Relu", ["conv"], ["relu"])]
    return nodes, inits


def plus_part():
    return ([helper.make_node("Add", ["aux", "c"], ["plus"])],
            [numpy_helper.from_array(np.array([[0.5, -2.0]], np.float32), "c")])


IN = [("in", [1, 3, 4, 5]), ("aux", [1, 2])]
OUT = [("conv", [1, 6, 4, 5]), ("relu", [1, 6, 4, 5]), ("plus", [1, 2])]


def main(out):
    os.makedirs(out, exist_ok=True)
    cn, ci = conv_part()
    pn, pi = plus_part()
    files = {"small.onnx": model(cn + pn, ci + pi, IN, OUT)}
    w, _ = weights()
    short = numpy_helper.from_array(w, "w")
    short.raw_data = short.raw_data[:-4]
    sn, si = conv_part(short)
    files["short_raw.onnx"] = model(sn + pn, si + pi, IN, OUT)

    files["unknown_op.onnx"] = model([helper.make_node("LvNoSuchOperator", ["aux"], ["plus"])], [],
                                     IN[1:], OUT[2:])

    a = model(cn, ci, IN[:1], OUT[:2])
    b = model(pn, pi, IN[1:], OUT[2:])
    io = lambda pairs: [{"name": n, "shape": s} for n, s in pairs]  # noqa: E731
    graphs = [("conv", a, io(IN[:1]), io(OUT[:2])), ("plus", b, io(IN[1:]), io(OUT[2:]))]
    files["small.lvcm"] = lvonnx.lvcm_pack("identity", {}, io(IN), io(OUT), graphs)
    files["unknown_glue.lvcm"] = lvonnx.lvcm_pack("no_such_glue", {}, io(IN), io(OUT), graphs)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
