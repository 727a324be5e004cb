"""Writes the two-input echo graph of the third-form QNN session's run tests as ONNX: "input"
[1, 8, 8, 3] to "output" and "second" [1, 4, 4, 4] to "second_out", channel last."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "models"))
from vendor_pack import common  # noqa: E402

model = common.echo_graph([("input", "output", [1, 8, 8, 3]),
                           ("second", "second_out", [1, 4, 4, 4])])
common.write_atomic(sys.argv[1], common.onnx_bytes(model))
