#!/usr/bin/python3
"""Tests of tools/models/tflite2onnx.py.

The converted graphs run in OpenCV DNN (through the lv_onnx_run program) and
are compared with tflite_ref, a NumPy interpreter that runs the TFLite graph
in its own NHWC layout.

    test_tflite2onnx.py --runner RUN fixture
    test_tflite2onnx.py --runner RUN real MODEL_DIR PHOTO_DIR [--out DIR]

"fixture" needs no model file: it writes a small network through every
operator form the converter emits, and damaged copies of it. "real" converts
the cache's face_landmark.tflite and selfie_segmentation.tflite and checks
them on random input and on the Grace Hopper photo; it exits 77 (skipped)
when they are absent, unless LV_REQUIRE_REAL_MODELS is 1.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools", "models")
CONVERTER = os.path.join(TOOLS, "tflite2onnx.py")
PYTHON = "/usr/bin/python3"
SKIP = 77
sys.path[:0] = [TOOLS, HERE]

import onnx  # noqa: E402
from onnx import numpy_helper  # noqa: E402

import tflite2onnx  # noqa: E402
import tflite_fixture  # noqa: E402
import tflite_ref  # noqa: E402
import tflite_schema as tfl  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def convert_cli(src, dst):
    p = subprocess.run([PYTHON, CONVERTER, src, dst], capture_output=True,
                       text=True)
    return p.returncode, p.stderr


def run_onnx(runner, model, x, names, work):
    """Runs an ONNX file in OpenCV on the NCHW input x; {name: array}."""
    src = os.path.join(work, "input.bin")
    np.ascontiguousarray(x, dtype="<f4").tofile(src)
    out_dir = tempfile.mkdtemp(dir=work)
    p = subprocess.run([runner, model, src] + [str(d) for d in x.shape] +
                       [out_dir] + names, capture_output=True, text=True)
    if p.returncode != 0:
        check(False, "OpenCV run of %s failed: %s" % (model, p.stderr.strip()))
        return None
    shapes = {}
    for line in p.stdout.splitlines():
        fields = line.split()
        shapes[fields[0]] = [int(v) for v in fields[1:]]
    return {n: np.fromfile(os.path.join(out_dir, n + ".bin"), "<f4")
            .reshape(shapes[n]) for n in names}


def compare(runner, onnx_path, model, x_nchw, work, tolerance, label):
    """Runs both the reference and OpenCV on x; checks every graph output
    within tolerance * max(1, max |reference|); returns the OpenCV outputs by
    tensor index."""
    ref = tflite_ref.run(model, {model.inputs[0]: x_nchw.transpose(0, 2, 3, 1)})
    names = ["t%d" % i for i in model.outputs]
    got = run_onnx(runner, onnx_path, x_nchw, names, work)
    if got is None:
        return None
    out = {}
    for i, name in zip(model.outputs, names):
        r = ref[i]
        r = r.transpose(0, 3, 1, 2) if r.ndim == 4 else r
        g = got[name]
        if list(g.shape) != list(r.shape):
            check(False, "%s: %s has shape %s, reference %s"
                  % (label, name, list(g.shape), list(r.shape)))
            continue
        err = float(np.abs(g - r).max())
        bound = tolerance * max(1.0, float(np.abs(r).max()))
        print("%s: %s max |OpenCV - reference| = %.3g (bound %.3g)"
              % (label, name, err, bound))
        check(err <= bound, "%s: %s differs by %g, bound %g"
              % (label, name, err, bound))
        out[i] = g
    return out


def check_graph_form(onnx_path, model, label):
    """The emitted graph: checker, opset, names, NCHW shapes, fp32 weights."""
    g = onnx.load(onnx_path)
    try:
        onnx.checker.check_model(g)
    except onnx.checker.ValidationError as e:
        check(False, "%s fails the checker: %s" % (label, e))
    check(g.ir_version == 4, "%s ir_version %d" % (label, g.ir_version))
    check([(o.domain, o.version) for o in g.opset_import] == [("", 9)],
          "%s opset %s" % (label, g.opset_import))

    def io(values):
        return [(v.name, [d.dim_value for d in v.type.tensor_type.shape.dim])
                for v in values]

    def want(indices):
        return [("t%d" % i, tflite2onnx.nchw_shape(model.tensors[i].shape))
                for i in indices]

    check(io(g.graph.input) == want(model.inputs),
          "%s inputs %s" % (label, io(g.graph.input)))
    check(io(g.graph.output) == want(model.outputs),
          "%s outputs %s" % (label, io(g.graph.output)))
    kinds = {numpy_helper.to_array(t).dtype for t in g.graph.initializer}
    check(kinds <= {np.dtype("float32")},
          "%s initializer types %s" % (label, kinds))
    for n in g.graph.node:
        if n.op_type == "Upsample":
            mode = [a.s for a in n.attribute if a.name == "mode"]
            check(mode == [b"nearest"], "%s Upsample mode %s" % (label, mode))
    return g


# -- fixture ---------------------------------------------------------------

def test_fixture_conversion(runner, work):
    data, x_index, _ = tflite_fixture.fixture_network()
    src = os.path.join(work, "fixture.tflite")
    with open(src, "wb") as f:
        f.write(data)
    model = tfl.read_model(src)
    names = {op.name for op in model.operators}
    wanted = {"DEQUANTIZE", "CONV_2D", "DEPTHWISE_CONV_2D", "PRELU", "ADD",
              "MUL", "MAX_POOL_2D", "AVERAGE_POOL_2D", "PAD", "HARD_SWISH",
              "LOGISTIC", "RELU", "RELU6", "RESIZE_BILINEAR",
              "Convolution2DTransposeBias"}
    check(names == wanted, "fixture operators %s" % sorted(names))

    dst = os.path.join(work, "fixture.onnx")
    rc, err = convert_cli(src, dst)
    check(rc == 0 and err == "", "fixture conversion: %d %s" % (rc, err))
    if rc != 0:
        return
    check_graph_form(dst, model, "fixture")

    # Two inputs: the [0, 1] range of camera pixels, and a wide one that
    # drives every activation past its knees.
    rng = np.random.RandomState(11)
    for label, x in (("fixture [0, 1]", rng.uniform(0, 1, (1, 3, 16, 16))),
                     ("fixture [-4, 4]", rng.uniform(-4, 4, (1, 3, 16, 16)))):
        compare(runner, dst, model, x.astype(np.float32), work, 1e-5, label)

    again = os.path.join(work, "again.onnx")
    convert_cli(src, again)
    check(open(again, "rb").read() == open(dst, "rb").read(),
          "two conversions differ")
    left = [n for n in os.listdir(work) if ".tmp" in n]
    check(left == [], "temporary files left: %s" % left)


def _patch_u32(data, pos, value):
    b = bytearray(data)
    struct.pack_into("<I", b, pos, value & 0xFFFFFFFF)
    return bytes(b)


def _field_pos(data, table_pos, field):
    """Absolute position of a field of the table at table_pos."""
    vtable = table_pos - struct.unpack_from("<i", data, table_pos)[0]
    return table_pos + struct.unpack_from("<H", data, vtable + 4 + 2 * field)[0]


def _damaged_copies(data):
    """(label, bytes, words the error must contain) of broken fixtures."""
    root = struct.unpack_from("<I", data, 0)[0]
    subgraphs = _field_pos(data, root, 2)
    sg_vec = subgraphs + struct.unpack_from("<I", data, subgraphs)[0]
    sg = sg_vec + 4 + struct.unpack_from("<I", data, sg_vec + 4)[0]
    tensors = _field_pos(data, sg, 0)
    tensors_vec = tensors + struct.unpack_from("<I", data, tensors)[0]
    buffers = _field_pos(data, root, 4)
    return [
        ("truncated to half", data[:len(data) // 2], "past the end"),
        ("truncated to 6 bytes", data[:6], "too short"),
        ("empty", b"", "too short"),
        ("no identifier", data[:4] + b"XXXX" + data[8:], "TFL3"),
        ("root offset flipped", _patch_u32(data, 0, root ^ 0x40000000),
         "past the end"),
        ("subgraphs offset flipped",
         _patch_u32(data, subgraphs, 0xFFFFFFF0), "past the end"),
        ("tensor count huge", _patch_u32(data, tensors_vec, 0x3FFFFFFF),
         "past the end of the file"),
        ("buffers offset negative", _patch_u32(data, buffers, -8),
         "past the end"),
    ]


def _variant(**changes):
    """A fixture network with one operator's options changed."""
    w = tflite_fixture.Writer()
    x = w.tensor([1, 4, 4, 2])
    y = w.tensor(changes.get("out_shape", [1, 8, 8, 2]))
    w.inputs, w.outputs = [x], [y]
    w.op(changes.get("code", tfl.RESIZE_BILINEAR),
         [x, w.const(changes.get("size", [8, 8]), tfl.INT32)], [y], 15,
         [(2, "?", changes.get("align", False)),
          (3, "?", changes.get("half", True))])
    return w.finish()


def _overwriting():
    """A network whose second operator writes the graph input again."""
    w = tflite_fixture.Writer()
    x = w.tensor([1, 4, 4, 2])
    y = w.tensor([1, 4, 4, 2])
    w.inputs, w.outputs = [x], [y]
    w.op(tfl.RELU, [x], [y])
    w.op(tfl.LOGISTIC, [y], [x])
    return w.finish()


def test_fixture_errors(work):
    data, _, _ = tflite_fixture.fixture_network()
    cases = _damaged_copies(data) + [
        ("unsupported operator", _variant(code=25), "is not supported"),
        ("align-corners resize", _variant(align=True, half=False),
         "form is not supported"),
        ("resize size mismatch", _variant(size=[6, 8]), "does not match"),
        ("graph input written again", _overwriting(), "already set"),
    ]
    check(len(cases) > 0, "no damaged cases")
    for label, blob, words in cases:
        src = os.path.join(work, "bad.tflite")
        dst = os.path.join(work, "bad.onnx")
        with open(src, "wb") as f:
            f.write(blob)
        rc, err = convert_cli(src, dst)
        lines = err.strip().splitlines()
        check(rc == 1, "%s: exit %d" % (label, rc))
        check(len(lines) == 1 and src in lines[0] and words in lines[0],
              "%s: stderr %r" % (label, err))
        check(not os.path.exists(dst), "%s: wrote %s" % (label, dst))

    rc, err = convert_cli(os.path.join(work, "missing.tflite"),
                          os.path.join(work, "x.onnx"))
    check(rc == 1 and "missing.tflite" in err and "Traceback" not in err,
          "missing input: %d %r" % (rc, err))
    rc, err = convert_cli("/dev/null", os.path.join(work, "x.onnx"))
    check(rc == 1 and "/dev/null: not a regular file" in err,
          "device as input: %d %r" % (rc, err))
    src = os.path.join(work, "good.tflite")
    with open(src, "wb") as f:
        f.write(data)
    out = os.path.join(work, "no-such-dir", "x.onnx")
    rc, err = convert_cli(src, out)
    check(rc == 1 and out in err and "Traceback" not in err,
          "unwritable output: %d %r" % (rc, err))


def test_fixture_sweep(work):
    """Every 4-byte word of the fixture set to hostile values, and every
    truncation: each read either converts or fails with ModelError."""
    data, _, _ = tflite_fixture.fixture_network()
    path = os.path.join(work, "sweep.tflite")
    copies = [data[:n] for n in range(0, len(data), 3)]
    for pos in range(0, len(data) - 3, 2):
        for value in (0xFFFFFFFF, 0x7FFFFFF0, 0x80000000, len(data) - 4):
            copies.append(_patch_u32(data, pos, value))
    check(len(copies) > 1000, "sweep holds %d copies" % len(copies))
    refused = 0
    for blob in copies:
        with open(path, "wb") as f:
            f.write(blob)
        try:
            tflite2onnx.Converter(tfl.read_model(path)).convert()
        except tfl.ModelError as e:
            refused += 1
            if path not in str(e):
                check(False, "error without the file name: %s" % e)
                return
        except Exception as e:  # noqa: BLE001 - anything else is the fault
            check(False, "damaged copy raised %s: %s" % (type(e).__name__, e))
            return
    print("sweep: %d damaged copies, %d refused" % (len(copies), refused))
    check(refused > len(copies) // 4, "only %d refused" % refused)


# -- real networks ---------------------------------------------------------

def face_crop(photo_dir, size):
    from PIL import Image
    im = Image.open(os.path.join(photo_dir, "grace_hopper_512x512.jpg"))
    # A square around the face with the margin the mesh network expects.
    crop = im.convert("RGB").crop((128, 96, 400, 368))
    crop = crop.resize((size, size), Image.BILINEAR)
    return crop, (np.asarray(crop, np.float32) / 255).transpose(2, 0, 1)[None]


def test_face_mesh(runner, model_dir, photo_dir, work, out_dir):
    src = os.path.join(model_dir, "face_landmark.tflite")
    dst = os.path.join(work, "face_landmark.onnx")
    rc, err = convert_cli(src, dst)
    check(rc == 0, "face mesh conversion: %s" % err)
    if rc != 0:
        return
    model = tfl.read_model(src)
    check([model.inputs, model.outputs] == [[0], [213, 210]],
          "mesh io %s %s" % (model.inputs, model.outputs))
    g = check_graph_form(dst, model, "face mesh")
    io = [(v.name, [d.dim_value for d in v.type.tensor_type.shape.dim])
          for v in list(g.graph.input) + list(g.graph.output)]
    check(io == [("t0", [1, 3, 192, 192]), ("t213", [1, 1404, 1, 1]),
                 ("t210", [1, 1, 1, 1])], "mesh graph io %s" % io)

    rng = np.random.RandomState(5)
    noise = rng.uniform(0, 1, (1, 3, 192, 192)).astype(np.float32)
    out = compare(runner, dst, model, noise, work, 5e-6, "mesh on noise")
    if out is not None:
        check(out[210].item() < 0, "noise has a face logit %g"
              % out[210].item())

    crop, x = face_crop(photo_dir, 192)
    out = compare(runner, dst, model, x, work, 5e-6, "mesh on Grace Hopper")
    if out is None:
        return
    pts = out[213].reshape(468, 3)
    check(out[210].item() > 5, "face logit %g" % out[210].item())
    mean = pts[:, :2].mean(axis=0)
    # The face spans about x 40..150, y 20..160 of the 192 crop.
    check(40 < mean[0] < 150 and 20 < mean[1] < 160,
          "mesh centre %s off the face" % mean)
    # Eye corners (33, 133 | 362, 263) above the mouth (13, 14, 61, 291),
    # the mouth above the chin (152), the forehead (10) above the eyes; the
    # subject's right eye on the image's left, the nose tip (1) between.
    eyes_y = pts[[33, 133, 362, 263], 1]
    mouth_y = pts[[13, 14, 61, 291], 1]
    check(eyes_y.max() + 20 < mouth_y.min() and mouth_y.max() < pts[152, 1]
          and pts[10, 1] < eyes_y.min(),
          "eyes %s mouth %s chin %g forehead %g" % (eyes_y, mouth_y,
                                                    pts[152, 1], pts[10, 1]))
    check(pts[133, 0] < pts[1, 0] < pts[362, 0] and pts[33, 0] < pts[133, 0]
          and pts[362, 0] < pts[263, 0], "eye and nose order %s"
          % pts[[33, 133, 1, 362, 263], 0])

    from PIL import ImageDraw
    big = crop.resize((384, 384))
    draw = ImageDraw.Draw(big)
    for px, py, _ in pts:
        draw.ellipse((2 * px - 1.5, 2 * py - 1.5, 2 * px + 1.5, 2 * py + 1.5),
                     fill=(0, 255, 0))
    overlay = os.path.join(out_dir, "tflite2onnx_mesh_overlay.png")
    big.save(overlay)
    print("mesh overlay: %s" % overlay)

    # A truncated copy and a flipped offset of the real file.
    blob = open(src, "rb").read()
    for label, bad in (("truncated", blob[:len(blob) - 1000]),
                       ("flipped offset", _patch_u32(blob, 0, 0xFFFFFF00))):
        path = os.path.join(work, "bad_mesh.tflite")
        with open(path, "wb") as f:
            f.write(bad)
        rc, err = convert_cli(path, os.path.join(work, "bad_mesh.onnx"))
        check(rc == 1 and path in err and len(err.strip().splitlines()) == 1,
              "%s mesh: %d %r" % (label, rc, err))


def test_selfie(runner, model_dir, photo_dir, work):
    src = os.path.join(model_dir, "selfie_segmentation.tflite")
    dst = os.path.join(work, "selfie_segmentation.onnx")
    rc, err = convert_cli(src, dst)
    check(rc == 0, "selfie conversion: %s" % err)
    if rc != 0:
        return
    model = tfl.read_model(src)
    g = check_graph_form(dst, model, "selfie")
    io = [(v.name, [d.dim_value for d in v.type.tensor_type.shape.dim])
          for v in list(g.graph.input) + list(g.graph.output)]
    check(io == [("t0", [1, 3, 256, 256]), ("t249", [1, 1, 256, 256])],
          "selfie graph io %s" % io)
    rng = np.random.RandomState(6)
    noise = rng.uniform(0, 1, (1, 3, 256, 256)).astype(np.float32)
    compare(runner, dst, model, noise, work, 5e-5, "selfie on noise")

    from PIL import Image
    im = Image.open(os.path.join(photo_dir, "grace_hopper_512x512.jpg"))
    im = im.convert("RGB").resize((256, 256), Image.BILINEAR)
    x = (np.asarray(im, np.float32) / 255).transpose(2, 0, 1)[None]
    out = compare(runner, dst, model, x, work, 5e-5, "selfie on Grace Hopper")
    if out is None:
        return
    mask = out[249].reshape(256, 256)
    face, flag = mask[70:160, 90:170].mean(), mask[:40, :40].mean()
    check(face > 0.9 and flag < 0.1,
          "person mask: face %g, flag corner %g" % (face, flag))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--out", default=os.getcwd())
    ap.add_argument("mode", choices=["fixture", "real"])
    ap.add_argument("dirs", nargs="*")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        if args.mode == "fixture":
            test_fixture_conversion(args.runner, work)
            test_fixture_errors(work)
            test_fixture_sweep(work)
        else:
            if len(args.dirs) != 2:
                ap.error("real needs MODEL_DIR PHOTO_DIR")
            model_dir, photo_dir = args.dirs
            needed = [os.path.join(model_dir, "face_landmark.tflite"),
                      os.path.join(model_dir, "selfie_segmentation.tflite"),
                      os.path.join(photo_dir, "grace_hopper_512x512.jpg")]
            missing = [p for p in needed if not os.path.isfile(p)]
            if missing:
                if os.environ.get("LV_REQUIRE_REAL_MODELS") == "1":
                    print("missing, and real models are required: %s"
                          % ", ".join(missing))
                    return 1
                print("skipped: missing %s" % ", ".join(missing))
                return SKIP
            test_face_mesh(args.runner, model_dir, photo_dir, work, args.out)
            test_selfie(args.runner, model_dir, photo_dir, work)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
